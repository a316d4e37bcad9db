// The geometry objgen builds with, free of parsing and file layout so that
// it can be tested alone.
//
// Outlines lie in the x-z plane, x right and z up as seen from the front
// (smaller y); "clockwise" is as seen from there. Faces are wound so that
// (b - a) x (c - a) points out of the solid.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "objgen/model.h"

namespace objgen {

// Twice the signed area of o, a, b: positive for a left turn at a.
long long cross(const Point& o, const Point& a, const Point& b);

// Twice the area, positive when the points run anticlockwise.
long long doubledArea(const std::vector<Point>& points);

bool onSegment(const Point& p, const Point& a, const Point& b);

// Closed segments that meet anywhere, touching included.
bool segmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d);

// Inside and not on an edge.
bool strictlyInside(const Point& p, const std::vector<Point>& polygon);

// Keeps the first point first and makes the turn direction the one asked for.
void orient(std::vector<Point>& points, bool clockwise);

// A corner of the ring a cap is cut from, with its vertex number.
struct RingPoint {
    int index = 0;
    Point p{};
};

// Joins the hole (vertex numbers after the outline's) to the outline by
// the shortest segment that meets no edge, giving one ring that visits
// both bridge ends twice. False when no such segment exists.
bool bridge(const std::vector<Point>& outer, const std::vector<Point>& hole, std::vector<RingPoint>& ring);

// Ear clipping of a clockwise ring, each time at the ear with the highest
// vertex number; triangles come out anticlockwise, so their normal points
// to -y, out of the front face. False when no ear is left to cut.
bool clipEars(std::vector<RingPoint> ring, std::vector<Face>& faces);

// Twice the area of a cap triangle over the flat points, positive when
// anticlockwise.
long long triangleDoubledArea(const std::vector<Point>& flat, const Face& f);

// Every edge met exactly once each way: a closed surface wound one way round.
bool closedOneWay(const std::vector<Face>& faces);

using Vector = std::array<double, 3>;

// (b - a) x (c - a); zero for a face with no area.
Vector faceNormal(const Vertex& a, const Vertex& b, const Vertex& c);

// Six times the signed volume of the tetrahedron (origin, a, b, c). Summed
// over a closed surface: positive when its faces are wound outwards.
double volumeTerm(const Vertex& a, const Vertex& b, const Vertex& c);

// Per vertex, the sum of the unit normals of the faces meeting there;
// nothing when a face has no area.
std::optional<std::vector<Vector>> normalSums(std::span<const Vertex> vertices, const std::vector<Face>& faces);

// A vertex normal as the file stores it: scaled to length 127, as x, z,
// -y; a flipped solid negates the last two. Nothing when it cancels out.
std::optional<std::array<std::int8_t, 3>> storedNormal(const Vector& sum, bool flip);

}  // namespace objgen

// What objgen reads and builds: solids described in objects.txt and the
// vertices and faces made of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tool_common.h"

namespace objgen {

inline constexpr int nameLength = 13;
inline constexpr int headerBytes = 16;
inline constexpr int objectCount = 2;
// Room in the program's shared tables, for both objects together.
inline constexpr int vertexCapacity = 500;
inline constexpr int faceCapacity = 642;

// A point of an outline, in the plane of a solid's front face.
struct Point {
    long long x = 0;
    long long z = 0;
    bool operator==(const Point&) const = default;
};

// A flat outline (with an optional hole) extruded along y from y0 to y1.
struct Solid {
    std::string label;
    int line = 0;
    long long y0 = 0;
    long long y1 = 0;
    bool flip = false;
    std::vector<Point> outline;
    std::vector<Point> hole;
};

struct Object {
    int line = 0;
    std::string name;
    bool haveHeader = false;
    std::array<std::uint8_t, headerBytes> header{};
    std::vector<Solid> solids;
};

struct Vertex {
    long long x = 0, y = 0, z = 0;
    std::array<std::int8_t, 3> normal{};
};

// Corners of a triangle, as vertex numbers.
struct Face {
    int a = 0, b = 0, c = 0;
};

// The vertices and faces of one object.
struct Built {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
};

using Error = tool::LineError;

}  // namespace objgen

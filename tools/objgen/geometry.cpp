/*
 * Supplies the plane tests, the triangle cutting and the surface checks that the builder runs in
 * turn. Nearly all the plane work rests on the sign of cross, with x to the right and z upwards:
 * positive is a left turn, negative a right turn. Rings reach bridge and clipEars with the outline
 * clockwise and the hole anticlockwise, while the triangles come out anticlockwise. The later
 * functions work on vertices in space and take face indices local to one solid.
 */
#include "objgen/geometry.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace objgen {

namespace {

// Reduces a cross product to -1, 0 or 1, so segmentsMeet can multiply two of them without
// overflow.
int sign(long long v) {
    return (v > 0) - (v < 0);
}

bool inTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    // Clockwise triangle: inside or on an edge when no turn is to the left.
    return cross(a, b, p) <= 0 && cross(b, c, p) <= 0 && cross(c, a, p) <= 0;
}

}  // namespace

// Twice the signed area of the triangle o, a, b. For (0,0), (4,0), (0,3) it is 4*3 - 0*0 = 12, a
// left turn.
long long cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Sums one cross term per edge, wrapping at the end. The clockwise square (0,0), (0,2), (2,2),
// (2,0) gives -8, twice its area of 4.
long long doubledArea(const std::vector<Point>& points) {
    long long sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % points.size()];
        sum += p.x * q.z - q.x * p.z;
    }
    return sum;
}

bool onSegment(const Point& p, const Point& a, const Point& b) {
    return cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.z, b.z) <= p.z && p.z <= std::max(a.z, b.z);
}

// A true crossing puts each segment's ends on strictly opposite sides of the other. Touching ends
// and overlaps on one line give a zero sign instead, so the onSegment tests must catch them.
bool segmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d) {
    int d1 = sign(cross(a, b, c)), d2 = sign(cross(a, b, d));
    int d3 = sign(cross(c, d, a)), d4 = sign(cross(c, d, b));
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return onSegment(c, a, b) || onSegment(d, a, b) || onSegment(a, c, d) || onSegment(b, c, d);
}

bool strictlyInside(const Point& p, const std::vector<Point>& polygon) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if (onSegment(p, a, b)) return false;
        // Counts the edges to the right of p; an odd number means inside. Using > for both ends
        // counts a corner level with p once where the outline passes through, and skips level
        // edges.
        if ((a.z > p.z) != (b.z > p.z)) {
            // x of the edge at p.z, compared without division.
            long long lhs = (p.x - a.x) * (b.z - a.z);
            long long rhs = (b.x - a.x) * (p.z - a.z);
            // Multiplying by a negative height turns the comparison round, hence the two forms.
            if ((b.z - a.z > 0) ? lhs < rhs : lhs > rhs) inside = !inside;
        }
    }
    return inside;
}

// The first point stays in place, which the vertex numbering relies on: 0,1,2,3 becomes 0,3,2,1.
// The list must not be empty.
void orient(std::vector<Point>& points, bool clockwise) {
    if ((doubledArea(points) < 0) != clockwise) std::reverse(points.begin() + 1, points.end());
}

// Tries each pair of outline and hole corners and keeps the shortest link that no edge blocks. On
// a tie the first pair found stays, so the result is repeatable.
bool bridge(const std::vector<Point>& outer, const std::vector<Point>& hole, std::vector<RingPoint>& ring) {
    const int n = static_cast<int>(outer.size());
    const int m = static_cast<int>(hole.size());
    long long best = -1;
    int bestO = 0, bestH = 0;
    for (int o = 0; o < n; ++o)
        for (int h = 0; h < m; ++h) {
            const Point& a = outer[static_cast<std::size_t>(o)];
            const Point& b = hole[static_cast<std::size_t>(h)];
            bool clear = true;
            auto blocks = [&](const std::vector<Point>& poly, int skip) {
                const int k = static_cast<int>(poly.size());
                for (int e = 0; e < k && clear; ++e) {
                    int f = (e + 1) % k;
                    if (e == skip || f == skip) continue; // edges at the bridge end
                    if (segmentsMeet(a, b, poly[static_cast<std::size_t>(e)], poly[static_cast<std::size_t>(f)]))
                        clear = false;
                }
            };
            blocks(outer, o);
            blocks(hole, h);
            if (!clear) continue;
            long long dx = a.x - b.x, dz = a.z - b.z;
            long long length = dx * dx + dz * dz;
            if (best < 0 || length < best) {
                best = length;
                bestO = o;
                bestH = h;
            }
        }
    if (best < 0) return false;
    // The link is walked both ways, so both its corners appear twice. With n = 4, m = 4, bestO = 1
    // and bestH = 2 the indices are 0,1,6,7,4,5,6,1,2,3.
    ring.clear();
    for (int i = 0; i <= bestO; ++i) ring.push_back({i, outer[static_cast<std::size_t>(i)]});
    for (int k = 0; k <= m; ++k) {
        int h = (bestH + k) % m;
        ring.push_back({n + h, hole[static_cast<std::size_t>(h)]});
    }
    ring.push_back({bestO, outer[static_cast<std::size_t>(bestO)]});
    for (int i = bestO + 1; i < n; ++i) ring.push_back({i, outer[static_cast<std::size_t>(i)]});
    return true;
}


// Cuts off one convex corner at a time, as long as no other ring point lies in or on its triangle.
// The ring is a copy because corners are erased from it.
bool clipEars(std::vector<RingPoint> ring, std::vector<Face>& faces) {
    while (ring.size() >= 3) {
        const std::size_t n = ring.size();
        int chosen = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const RingPoint& prev = ring[(i + n - 1) % n];
            const RingPoint& cur = ring[i];
            const RingPoint& next = ring[(i + 1) % n];
            // The ear with the highest index wins, which fixes the order of the faces. A clockwise
            // square 0,1,2,3 gives 0,3,2 and then 0,2,1.
            if (chosen >= 0 && cur.index <= ring[static_cast<std::size_t>(chosen)].index) continue;
            if (cross(prev.p, cur.p, next.p) >= 0) continue; // reflex or flat
            bool empty = true;
            for (const RingPoint& other : ring) {
                // Compared by index, not position: the second copy of a bridge corner lies on the
                // triangle's own corner and would otherwise block it.
                if (other.index == prev.index || other.index == cur.index || other.index == next.index) continue;
                if (inTriangle(other.p, prev.p, cur.p, next.p)) {
                    empty = false;
                    break;
                }
            }
            if (empty) chosen = static_cast<int>(i);
        }
        if (chosen < 0) return false;
        const std::size_t i = static_cast<std::size_t>(chosen);
        // Listed from next back to prev, which turns the clockwise corner into an anticlockwise
        // triangle.
        faces.push_back({ring[(i + 1) % n].index, ring[i].index, ring[(i + n - 1) % n].index});
        ring.erase(ring.begin() + chosen);
        if (n == 3) break;
    }
    return true;
}

long long triangleDoubledArea(const std::vector<Point>& flat, const Face& f) {
    // Anticlockwise triangles have positive area.
    return cross(flat[static_cast<std::size_t>(f.a)], flat[static_cast<std::size_t>(f.b)],
                 flat[static_cast<std::size_t>(f.c)]);
}

// Each directed edge must occur once, and its reverse once. A gap, a third face on an edge or a
// face turned the wrong way breaks this.
bool closedOneWay(const std::vector<Face>& faces) {
    std::map<std::pair<int, int>, int> edges;
    for (const Face& f : faces) {
        ++edges[{f.a, f.b}];
        ++edges[{f.b, f.c}];
        ++edges[{f.c, f.a}];
    }
    for (const auto& [edge, count] : edges)
        if (count != 1 || edges.count({edge.second, edge.first}) == 0 || edges.at({edge.second, edge.first}) != 1)
            return false;
    return true;
}

Vector faceNormal(const Vertex& a, const Vertex& b, const Vertex& c) {
    double ux = double(b.x - a.x), uy = double(b.y - a.y), uz = double(b.z - a.z);
    double wx = double(c.x - a.x), wy = double(c.y - a.y), wz = double(c.z - a.z);
    return {uy * wz - uz * wy, uz * wx - ux * wz, ux * wy - uy * wx};
}

// Six times the signed volume of the tetrahedron from the origin to the face. The sum means
// something only for a closed surface, so closedOneWay comes first.
double volumeTerm(const Vertex& a, const Vertex& b, const Vertex& c) {
    return double(a.x) * (double(b.y) * double(c.z) - double(b.z) * double(c.y)) -
           double(a.y) * (double(b.x) * double(c.z) - double(b.z) * double(c.x)) +
           double(a.z) * (double(b.x) * double(c.y) - double(b.y) * double(c.x));
}

std::optional<std::vector<Vector>> normalSums(std::span<const Vertex> vertices, const std::vector<Face>& faces) {
    std::vector<Vector> sums(vertices.size(), {0, 0, 0});
    for (const Face& f : faces) {
        const Vector n = faceNormal(vertices[static_cast<std::size_t>(f.a)], vertices[static_cast<std::size_t>(f.b)],
                                    vertices[static_cast<std::size_t>(f.c)]);
        double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length == 0) return std::nullopt;
        for (int corner : {f.a, f.b, f.c}) {
            auto& s = sums[static_cast<std::size_t>(corner)];
            // Dividing by length gives each triangle equal weight whatever its area, though a flat
            // side split into two triangles at a corner counts twice there.
            s[0] += n[0] / length;
            s[1] += n[1] / length;
            s[2] += n[2] / length;
        }
    }
    return sums;
}

std::optional<std::array<std::int8_t, 3>> storedNormal(const Vector& sum, bool flip) {
    double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Opposing face normals can cancel out, leaving no direction to scale.
    if (length < 1e-9) return std::nullopt;
    auto scaled = [&](double c) { return static_cast<std::int8_t>(std::lround(c / length * 127.0)); };
    std::int8_t x = scaled(sum[0]), z = scaled(sum[2]), minusY = scaled(-sum[1]);
    // The stored order is x, z, minus y. Flipping negates the last two: a sum of (0,-2,0) gives
    // 0,0,127, or 0,0,-127 when flipped.
    if (flip) return std::array<std::int8_t, 3>{x, static_cast<std::int8_t>(-z), static_cast<std::int8_t>(-minusY)};
    return std::array<std::int8_t, 3>{x, z, minusY};
}

}  // namespace objgen

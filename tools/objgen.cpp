// objgen OBJECTS.txt OUT.bin: builds the two object files from their
// description and writes them one after the other. Each solid is a flat
// outline (with an optional hole) extruded along y; boxes are outlines of
// four points. The generator triangulates the faces, winds them so that
// (b - a) x (c - a) points out of the solid, and stores per vertex the
// normalised sum of the unit normals of the faces meeting there.
//
// Numbering, which fixes the first records of each file: a solid's front
// face (smaller y) takes the vertices 0..N-1 (outline from its first
// point, clockwise seen from the front, then the hole), the back face
// N..2N-1. Faces: the front cap, the back cap, then the sides. Caps are
// cut by clipping, each time, the ear at the highest vertex number; each
// side quad is split along the diagonal from its front-start corner to
// its back-end corner.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tool_common.h"

namespace {

// Shorter names are padded with spaces to this width when written, and the parser refuses longer
// ones, so the padding step never cuts a name.
constexpr int nameLength = 13;
constexpr int headerBytes = 16;
constexpr int objectCount = 2;
// Room in the program's shared tables, for both objects together.
constexpr int vertexCapacity = 500;
// The error text in buildObjects spells out 500 and 642 as literals, so a change to either
// capacity has to be made there too.
constexpr int faceCapacity = 642;

// Coordinates fit 16 bits, but they are held in 64 because differences reach 65535 and a cross
// product of two such differences reaches about 8.6e9, beyond 32 bits.
struct Point {
    long long x = 0;
    long long z = 0;
    bool operator==(const Point&) const = default;
};

// The rings hold the points in the order of the description; buildSolid turns its own copy to the
// directions it needs. The line number is that of the shape or box line and is what every geometry
// error reports.
struct Solid {
    std::string label;
    int line = 0;
    long long y0 = 0;
    long long y1 = 0;
    // Changes only the stored normals; positions and face winding stay the same.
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
    // Kept in file order, which is x, z, -y and not the x, y, z order of the position.
    std::array<std::int8_t, 3> normal{};
};

// Indexes count from the solid's first vertex while it is being built, and from the object's first
// vertex once they are in Built.
struct Face {
    int a = 0, b = 0, c = 0;
};

using Error = tool::LineError;

// A coordinate that fits the file's int16 fields.
bool parseInt(const std::string& text, long long& value) {
    // The value is left untouched when the text is refused.
    const std::optional<long long> parsed = tool::parseInteger(text, -32768, 32767);
    if (parsed) value = *parsed;
    return parsed.has_value();
}

// "a,b" or "a,b,c" as coordinates that fit the file's int16 fields.
bool parseTuple(const std::string& text, std::size_t count, std::vector<long long>& values) {
    values.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        long long value = 0;
        if (!parseInt(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), value))
            return false;
        values.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The count is tested only after every piece is read, so "1,2,3" fills three values and still
    // fails when two are wanted. Use the values only when the result is true.
    return values.size() == count;
}

// Looks for a comma and nothing else, so a malformed point such as "4,x" still goes to parsePoints
// and gets its message about points, not the one about an unknown word.
bool isPointToken(const std::string& token) {
    return token.find(',') != std::string::npos;
}

std::vector<std::string> tokensOf(const std::string& line) {
    // Without a '#', find gives npos and substr keeps the whole line.
    std::string text = line.substr(0, line.find('#'));
    std::vector<std::string> tokens;
    std::istringstream in(text);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// Reads the description line by line. Two pieces of state link the lines: continuing_ says which
// ring bare points extend, and shapeOpen_ says whether an outline or hole line is allowed. Every
// keyword that starts something new has to update them.
class Parser {
public:
    // Stops at the first bad line. Objects read before it stay in the list, and error is set only
    // when the result is false.
    bool parse(const std::vector<std::string>& lines, std::vector<Object>& objects, Error& error) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            line_ = static_cast<int>(i) + 1;
            if (!parseLine(lines[i], objects)) {
                error = error_;
                return false;
            }
        }
        return true;
    }

private:
    bool fail(std::string reason) {
        error_ = {line_, std::move(reason)};
        return false;
    }

    bool parsePoints(const std::vector<std::string>& tokens, std::size_t from, std::vector<Point>& points) {
        std::vector<long long> values;
        for (std::size_t i = from; i < tokens.size(); ++i) {
            if (!parseTuple(tokens[i], 2, values))
                return fail("'" + tokens[i] + "' is not a point x,z of whole numbers in -32768..32767");
            points.push_back({values[0], values[1]});
        }
        return true;
    }

    bool parseLine(const std::string& raw, std::vector<Object>& objects) {
        std::vector<std::string> tokens = tokensOf(raw);
        // Blank and comment lines leave continuing_ alone, so a long outline may have them between
        // its rows of points.
        if (tokens.empty()) return true;
        const std::string& word = tokens[0];

        if (word == "object") {
            // The name is taken from the raw line because it may contain spaces, which splitting
            // into tokens would lose. The comment is cut first, so a '#' inside the quotes removes
            // the closing quote and the line is refused.
            std::string text = raw.substr(0, raw.find('#'));
            std::size_t open = text.find('"');
            // With no opening quote, close becomes npos as well, so the test below covers both
            // missing quotes.
            std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
            if (close == std::string::npos || text.find_first_not_of(" \t", close + 1) != std::string::npos)
                return fail("expected object \"NAME\"");
            std::string name = text.substr(open + 1, close - open - 1);
            if (name.empty() || name.size() > nameLength)
                return fail("object name must have 1 to 13 characters");
            for (char c : name)
                if (c < 0x20 || c > 0x7E) return fail("object name must be printable ASCII");
            objects.push_back({});
            objects.back().line = line_;
            objects.back().name = name;
            continuing_ = nullptr;
            return true;
        }
        if (objects.empty()) return fail("'" + word + "' before the first object");
        Object& object = objects.back();

        if (word == "header") {
            if (object.haveHeader) return fail("second header in this object");
            // The extra token is the word "header" itself.
            if (tokens.size() != headerBytes + 1) return fail("header needs exactly 16 bytes");
            for (int i = 0; i < headerBytes; ++i) {
                const std::string& hex = tokens[static_cast<std::size_t>(i) + 1];
                unsigned value = 0;
                if (hex.size() != 2) return fail("header byte '" + hex + "' is not two hex digits");
                for (char c : hex) {
                    int digit = c >= '0' && c <= '9'   ? c - '0'
                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                       : -1;
                    if (digit < 0) return fail("header byte '" + hex + "' is not two hex digits");
                    // The first digit is the high one: "B3" gives 11, then 11 * 16 + 3 = 179.
                    value = value * 16 + static_cast<unsigned>(digit);
                }
                object.header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
            }
            object.haveHeader = true;
            // Bare points may not follow a header, but shapeOpen_ is kept, so a header may stand
            // between a shape line and its outline.
            continuing_ = nullptr;
            return true;
        }
        if (word == "shape" || word == "box") {
            Solid solid;
            solid.line = line_;
            std::size_t end = tokens.size();
            // Taking "flip" off the end first lets the length tests below be the same with and
            // without it: "shape A y 0 10 flip" has six tokens and leaves end at 5.
            if (end > 1 && tokens[end - 1] == "flip") {
                solid.flip = true;
                --end;
            }
            if (word == "shape") {
                long long y0 = 0, y1 = 0;
                // The length is tested first, which keeps the indexes after it in range.
                if (end != 5 || tokens[2] != "y" || !parseInt(tokens[3], y0) || !parseInt(tokens[4], y1))
                    return fail("expected shape LABEL y Y0 Y1 [flip]");
                // buildSolid puts the front cap at Y0 and the back cap at Y1 and winds the faces
                // for that order; equal values would give sides without area.
                if (y0 >= y1) return fail("shape " + tokens[1] + ": Y0 must be below Y1");
                solid.label = tokens[1];
                solid.y0 = y0;
                solid.y1 = y1;
                // The solid is stored before it has any outline; buildSolid reports one that never
                // gets it.
                object.solids.push_back(solid);
                // Growing the solids vector can move its elements, so a pointer to an earlier
                // solid's ring must not outlive this point.
                continuing_ = nullptr;
                shapeOpen_ = true;
                return true;
            }
            std::vector<long long> low, high;
            if (end != 4 || !parseTuple(tokens[2], 3, low) || !parseTuple(tokens[3], 3, high))
                return fail("expected box LABEL X0,Y0,Z0 X1,Y1,Z1 [flip] (whole numbers in -32768..32767)");
            // The strict order on x and z makes the four points below run clockwise around a real
            // area.
            if (low[0] >= high[0] || low[1] >= high[1] || low[2] >= high[2])
                return fail("box " + tokens[1] + ": the first corner must be below the second on every axis");
            solid.label = tokens[1];
            solid.y0 = low[1];
            solid.y1 = high[1];
            // Top-left, clockwise from the front, like a letter's outline.
            solid.outline = {{low[0], high[2]}, {high[0], high[2]}, {high[0], low[2]}, {low[0], low[2]}};
            object.solids.push_back(solid);
            continuing_ = nullptr;
            // A box already has its full outline, so outline and hole lines after it are refused.
            shapeOpen_ = false;
            return true;
        }
        if (word == "outline" || word == "hole") {
            // Both tests are needed: an object line does not clear shapeOpen_, so it can still be
            // true while the new object has no solids.
            if (object.solids.empty() || !shapeOpen_) return fail("'" + word + "' outside a shape");
            Solid& solid = object.solids.back();
            std::vector<Point>& points = word == "outline" ? solid.outline : solid.hole;
            // A ring with points counts as already given. This works because a line without points
            // is refused below and so can't leave an empty ring behind.
            if (!points.empty()) return fail("second " + word + " in shape " + solid.label);
            if (word == "hole" && solid.outline.empty()) return fail("hole before the outline of shape " + solid.label);
            if (tokens.size() < 2) return fail(word + " without points");
            continuing_ = &points;
            return parsePoints(tokens, 1, points);
        }
        if (isPointToken(word)) {
            if (continuing_ == nullptr) return fail("points without an outline or hole line above");
            return parsePoints(tokens, 0, *continuing_);
        }
        return fail("unknown word '" + word + "'");
    }

    int line_ = 0;
    Error error_{};
    // Points into the last solid of the last object, or is null when bare points are not allowed.
    std::vector<Point>* continuing_ = nullptr;
    bool shapeOpen_ = false;
};

// Positive when o, a, b turn left with x right and z up, negative when they turn right, zero when
// they lie on one line. For (0,0), (1,0), (0,1) it gives 1.
long long cross(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Twice the area, positive when the points run anticlockwise (x right, z up).
long long doubledArea(const std::vector<Point>& points) {
    // Shoelace sum. The clockwise square (0,10), (10,10), (10,0), (0,0) gives -100 - 100 + 0 + 0 =
    // -200, twice its area of 100 with the sign of its direction.
    long long sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % points.size()];
        sum += p.x * q.z - q.x * p.z;
    }
    return sum;
}

// The zero cross product puts p on the line through a and b, and the box test then limits it to
// the segment, ends included.
bool onSegment(const Point& p, const Point& a, const Point& b) {
    return cross(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.z, b.z) <= p.z && p.z <= std::max(a.z, b.z);
}

// Reducing to -1, 0 or 1 lets segmentsMeet multiply two results; the raw cross products could
// overflow 64 bits when multiplied.
int sign(long long v) {
    return (v > 0) - (v < 0);
}

// Closed segments that meet anywhere, touching included.
bool segmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d) {
    int d1 = sign(cross(a, b, c)), d2 = sign(cross(a, b, d));
    int d3 = sign(cross(c, d, a)), d4 = sign(cross(c, d, b));
    // The ends of each segment lie strictly on opposite sides of the other. Touching and
    // overlapping segments give a zero somewhere and are left to the end point tests below.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    return onSegment(c, a, b) || onSegment(d, a, b) || onSegment(a, c, d) || onSegment(b, c, d);
}

// Even-odd test: counts the edges to the right of p, and an odd count means inside. A point on the
// boundary counts as outside.
bool strictlyInside(const Point& p, const std::vector<Point>& polygon) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if (onSegment(p, a, b)) return false;
        // One end counts as above and the other as not, so a vertex level with p is not counted
        // twice, horizontal edges drop out, and the z difference used below is never zero.
        if ((a.z > p.z) != (b.z > p.z)) {
            // x of the edge at p.z, compared without division.
            long long lhs = (p.x - a.x) * (b.z - a.z);
            long long rhs = (b.x - a.x) * (p.z - a.z);
            // Multiplying by a negative z difference turns the comparison round.
            if ((b.z - a.z > 0) ? lhs < rhs : lhs > rhs) inside = !inside;
        }
    }
    return inside;
}

std::string pointText(const Point& p) {
    return std::to_string(p.x) + "," + std::to_string(p.z);
}

// Keeps the first point first and makes the turn direction the one asked for.
void orient(std::vector<Point>& points, bool clockwise) {
    // The ring must not be empty. A, B, C, D becomes A, D, C, B, so the numbering still starts at
    // the point the description gives first.
    if ((doubledArea(points) < 0) != clockwise) std::reverse(points.begin() + 1, points.end());
}

// Accepts only a simple ring with a real turn at each corner, in either direction. The later steps
// rely on this.
bool checkRing(const Solid& solid, const std::vector<Point>& points, const char* what, Error& error) {
    const std::size_t n = points.size();
    auto fail = [&](std::string reason) {
        error = {solid.line, solid.label + ": " + what + " " + reason};
        return false;
    };
    if (n < 3) return fail("needs at least 3 points");
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting keeps the unsigned index from wrapping at i = 0.
        const Point& prev = points[(i + n - 1) % n];
        const Point& next = points[(i + 1) % n];
        if (points[i] == next) return fail("repeats the point " + pointText(next));
        if (cross(prev, points[i], next) == 0)
            return fail("has a straight or doubled-back corner at " + pointText(points[i]));
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            // Neighbouring edges share a point and would be reported as meeting; the first and
            // last edges are neighbours through the wrap.
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            if (segmentsMeet(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n]))
                return fail("crosses itself near " + pointText(points[i]));
        }
    return true;
}

// Once no hole edge meets an outline edge, the whole hole lies on one side of the outline, so
// testing a single hole point is enough. Both rings must have passed checkRing.
bool checkHole(const Solid& solid, Error& error) {
    auto fail = [&](std::string reason) {
        error = {solid.line, solid.label + ": hole " + reason};
        return false;
    };
    const auto& outer = solid.outline;
    const auto& hole = solid.hole;
    for (std::size_t i = 0; i < hole.size(); ++i) {
        for (std::size_t j = 0; j < outer.size(); ++j)
            if (segmentsMeet(hole[i], hole[(i + 1) % hole.size()], outer[j], outer[(j + 1) % outer.size()]))
                return fail("touches the outline");
    }
    if (!strictlyInside(hole[0], outer)) return fail("is not inside the outline");
    return true;
}

// The index is the vertex number in the front cap, outline first and then hole. Both copies of a
// bridge end carry the same index, which clipEars uses to recognise them.
struct RingPoint {
    int index = 0;
    Point p{};
};

// Joins the hole to the outline by the shortest segment that meets no edge,
// giving one ring that visits both bridge ends twice.
bool bridge(const std::vector<Point>& outer, const std::vector<Point>& hole, std::vector<RingPoint>& ring) {
    const int n = static_cast<int>(outer.size());
    const int m = static_cast<int>(hole.size());
    // Negative means that no free segment has been found yet.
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
                    // These edges contain an end of the bridge and would count as meeting it.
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
            // Strictly shorter, so among equal lengths the lowest outline point wins, then the
            // lowest hole point. The choice decides the cap triangles and with them the output
            // bytes.
            if (best < 0 || length < best) {
                best = length;
                bestO = o;
                bestH = h;
            }
        }
    if (best < 0) return false;
    ring.clear();
    for (int i = 0; i <= bestO; ++i) ring.push_back({i, outer[static_cast<std::size_t>(i)]});
    // Runs one step past the full circle so the hole closes on its starting point. With 4 outline
    // and 4 hole points, bestO = 1 and bestH = 2, the ring is 0 1, 6 7 4 5 6, 1 2 3.
    for (int k = 0; k <= m; ++k) {
        int h = (bestH + k) % m;
        ring.push_back({n + h, hole[static_cast<std::size_t>(h)]});
    }
    ring.push_back({bestO, outer[static_cast<std::size_t>(bestO)]});
    for (int i = bestO + 1; i < n; ++i) ring.push_back({i, outer[static_cast<std::size_t>(i)]});
    return true;
}

bool inTriangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    // Clockwise triangle: inside or on an edge when no turn is to the left.
    return cross(a, b, p) <= 0 && cross(b, c, p) <= 0 && cross(c, a, p) <= 0;
}

// Ear clipping of a clockwise ring; triangles come out anticlockwise (x
// right, z up), so their normal points to -y, out of the front face.
bool clipEars(std::vector<RingPoint> ring, std::vector<Face>& faces) {
    // Each pass cuts one triangle and drops one ring point, so a ring of n entries gives n - 2
    // triangles: 10 entries for a square with a square hole give 8.
    while (ring.size() >= 3) {
        const std::size_t n = ring.size();
        int chosen = -1;
        for (std::size_t i = 0; i < n; ++i) {
            const RingPoint& prev = ring[(i + n - 1) % n];
            const RingPoint& cur = ring[i];
            const RingPoint& next = ring[(i + 1) % n];
            // Only a higher vertex number can replace the ear found so far; of two ring entries
            // with the same number, the first usable one is kept.
            if (chosen >= 0 && cur.index <= ring[static_cast<std::size_t>(chosen)].index) continue;
            if (cross(prev.p, cur.p, next.p) >= 0) continue; // reflex or flat
            bool empty = true;
            for (const RingPoint& other : ring) {
                // Compared by vertex number, not ring position: the second copy of a bridge end
                // lies exactly on a corner of the triangle and would otherwise block the ear.
                if (other.index == prev.index || other.index == cur.index || other.index == next.index) continue;
                if (inTriangle(other.p, prev.p, cur.p, next.p)) {
                    empty = false;
                    break;
                }
            }
            if (empty) chosen = static_cast<int>(i);
        }
        // Without an ear the ring can't shrink, so the loop has to end here.
        if (chosen < 0) return false;
        const std::size_t i = static_cast<std::size_t>(chosen);
        // Next, current, previous reverses the clockwise ring and makes the triangle
        // anticlockwise.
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

struct Built {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
};

// Takes the solid by value because the rings may be reversed. Vertices and faces are appended to
// what earlier solids of the object left in built; after a failure built may hold part of this
// solid.
bool buildSolid(Solid solid, Built& built, Error& error) {
    auto fail = [&](std::string reason) {
        error = {solid.line, solid.label + ": " + reason};
        return false;
    };
    if (solid.outline.empty()) return fail("shape has no outline");
    if (!checkRing(solid, solid.outline, "outline", error)) return false;
    if (!solid.hole.empty()) {
        if (!checkRing(solid, solid.hole, "hole", error)) return false;
        if (!checkHole(solid, error)) return false;
    }
    // With the outline clockwise and the hole anticlockwise, the material lies on the right of
    // both, so one winding rule serves the outer walls and the walls of the hole.
    orient(solid.outline, true);
    if (!solid.hole.empty()) orient(solid.hole, false);

    // A point's position here is its vertex number in the front cap, matching the indexes that
    // bridge gives.
    std::vector<Point> flat = solid.outline;
    flat.insert(flat.end(), solid.hole.begin(), solid.hole.end());
    const int n = static_cast<int>(flat.size());
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (flat[static_cast<std::size_t>(i)] == flat[static_cast<std::size_t>(j)])
                return fail("the point " + pointText(flat[static_cast<std::size_t>(i)]) + " is used twice");

    std::vector<RingPoint> ring;
    if (solid.hole.empty()) {
        for (int i = 0; i < n; ++i) ring.push_back({i, flat[static_cast<std::size_t>(i)]});
    } else if (!bridge(solid.outline, solid.hole, ring)) {
        return fail("cannot join the hole to the outline");
    }
    std::vector<Face> cap;
    if (!clipEars(ring, cap)) return fail("cannot cut the outline into triangles");
    long long covered = 0;
    for (const Face& f : cap) {
        long long area = triangleDoubledArea(flat, f);
        if (area <= 0) return fail("cutting the outline gave a flat or turned triangle");
        covered += area;
    }
    // The clockwise outline has a negative area and the hole a positive one. A 10 by 10 square
    // with a 4 by 4 hole expects 200 - 32 = 168.
    long long expected = -doubledArea(solid.outline) - (solid.hole.empty() ? 0 : doubledArea(solid.hole));
    if (covered != expected) return fail("the triangles do not cover the outline exactly");

    // Taken before the vertices are added, so it is the object-wide number of this solid's vertex
    // 0.
    const int base = static_cast<int>(built.vertices.size());
    for (int side = 0; side < 2; ++side)
        for (const Point& p : flat) built.vertices.push_back({p.x, side == 0 ? solid.y0 : solid.y1, p.z, {}});

    // Indexes start at 0 for this solid, and the back twin of front vertex i is i + n. A box has 8
    // vertices and 2 + 2 + 8 = 12 faces.
    std::vector<Face> faces;
    for (const Face& f : cap) faces.push_back(f);
    for (const Face& f : cap) faces.push_back({f.a + n, f.c + n, f.b + n}); // back face, turned
    auto sides = [&](int first, int count) {
        for (int k = 0; k < count; ++k) {
            // The wrap stays within the ring being walked, so the last wall returns to that ring's
            // own first point. For the first wall of a box the faces are 0, 1, 5 and 0, 5, 4.
            int i = first + k, j = first + (k + 1) % count;
            faces.push_back({i, j, j + n});
            faces.push_back({i, j + n, i + n});
        }
    };
    const int outlineCount = static_cast<int>(solid.outline.size());
    sides(0, outlineCount);
    if (!solid.hole.empty()) sides(outlineCount, n - outlineCount);

    // Every edge must be met once each way: closed, wound one way round.
    std::map<std::pair<int, int>, int> edges;
    for (const Face& f : faces) {
        ++edges[{f.a, f.b}];
        ++edges[{f.b, f.c}];
        ++edges[{f.c, f.a}];
    }
    // Two faces that share an edge run along it in opposite directions. A count of 2 means a
    // neighbour is turned over or the edge is shared too often, and a missing reverse means a gap.
    for (const auto& [edge, count] : edges)
        if (count != 1 || edges.count({edge.second, edge.first}) == 0 || edges.at({edge.second, edge.first}) != 1)
            return fail("the surface is not closed");

    // Taken after the last vertex was appended, since growing the vector would leave it dangling.
    const Vertex* v = built.vertices.data() + base;
    // Sums a . (b x c), six times the signed volume. Only the sign matters: it is positive when
    // the faces point outwards.
    double volume = 0;
    std::vector<std::array<double, 3>> sums(static_cast<std::size_t>(2 * n), {0, 0, 0});
    for (const Face& f : faces) {
        const Vertex& a = v[f.a];
        const Vertex& b = v[f.b];
        const Vertex& c = v[f.c];
        double ux = double(b.x - a.x), uy = double(b.y - a.y), uz = double(b.z - a.z);
        double wx = double(c.x - a.x), wy = double(c.y - a.y), wz = double(c.z - a.z);
        double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length == 0) return fail("a face has no area");
        volume += double(a.x) * (double(b.y) * double(c.z) - double(b.z) * double(c.y)) -
                  double(a.y) * (double(b.x) * double(c.z) - double(b.z) * double(c.x)) +
                  double(a.z) * (double(b.x) * double(c.y) - double(b.y) * double(c.x));
        for (int corner : {f.a, f.b, f.c}) {
            auto& s = sums[static_cast<std::size_t>(corner)];
            // Dividing by the length gives each triangle the same weight whatever its size, so a
            // flat side counts twice at a corner where both of its triangles meet.
            s[0] += nx / length;
            s[1] += ny / length;
            s[2] += nz / length;
        }
    }
    if (volume <= 0) return fail("the faces are wound inwards");

    for (int i = 0; i < 2 * n; ++i) {
        const auto& s = sums[static_cast<std::size_t>(i)];
        double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        if (length < 1e-9) return fail("a vertex normal cancels out");
        // The results lie in -127..127, so the negations for a flipped solid still fit int8. At
        // vertex 0 of a box the sum is (-1, -2, 2) with length 3, which is stored as -42, 85, 85,
        // or flipped as -42, -85, -85.
        auto scaled = [&](double c) { return static_cast<std::int8_t>(std::lround(c / length * 127.0)); };
        // Stored as x, z, -y; a flipped solid negates the last two.
        std::int8_t x = scaled(s[0]), z = scaled(s[2]), minusY = scaled(-s[1]);
        built.vertices[static_cast<std::size_t>(base + i)].normal =
            solid.flip ? std::array<std::int8_t, 3>{x, static_cast<std::int8_t>(-z), static_cast<std::int8_t>(-minusY)}
                       : std::array<std::int8_t, 3>{x, z, minusY};
    }
    for (const Face& f : faces) built.faces.push_back({f.a + base, f.b + base, f.c + base});
    return true;
}

// Low byte first. A negative value becomes its two's complement form, so -2 is written as FE FF.
void put16(std::vector<std::uint8_t>& out, long long value) {
    auto word = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

bool buildObjects(const std::vector<Object>& objects, int lastLine, std::vector<std::uint8_t>& out, Error& error) {
    if (objects.size() != objectCount) {
        error = {lastLine, "the scene needs exactly 2 objects, found " + std::to_string(objects.size())};
        return false;
    }
    long long totalVertices = 0, totalFaces = 0;
    for (const Object& object : objects) {
        if (!object.haveHeader) {
            error = {object.line, "object \"" + object.name + "\" has no header line"};
            return false;
        }
        if (object.solids.empty()) {
            error = {object.line, "object \"" + object.name + "\" has no shape or box"};
            return false;
        }
        // Fresh for each object, so face indexes restart at 0 there and run on across all its
        // solids.
        Built built;
        for (const Solid& solid : object.solids)
            if (!buildSolid(solid, built, error)) return false;
        // The totals run over both objects and are tested before this object's bytes are added.
        totalVertices += static_cast<long long>(built.vertices.size());
        totalFaces += static_cast<long long>(built.faces.size());
        if (totalVertices > vertexCapacity || totalFaces > faceCapacity) {
            error = {object.line, "the objects need " + std::to_string(totalVertices) + " vertices and " +
                                      std::to_string(totalFaces) + " faces; the program has room for 500 and 642"};
            return false;
        }

        // An object starts with 13 + 1 + 7 + 16 + 4 = 41 bytes, followed by 9 bytes per vertex and
        // 7 per face; a single box takes 41 + 72 + 84 = 197.
        std::string tag = object.name;
        tag.resize(nameLength, ' ');
        for (char c : tag) out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0xB3);
        for (char c : std::string("3d file")) out.push_back(static_cast<std::uint8_t>(c));
        out.insert(out.end(), object.header.begin(), object.header.end());
        // Both counts are stored less one, as the highest index: a single box writes 7 and 11. At
        // least one solid has been built here, so neither goes below zero.
        put16(out, static_cast<long long>(built.vertices.size()) - 1);
        put16(out, static_cast<long long>(built.faces.size()) - 1);
        for (const Vertex& v : built.vertices) {
            put16(out, v.x);
            put16(out, v.y);
            put16(out, v.z);
            for (std::int8_t b : v.normal) out.push_back(static_cast<std::uint8_t>(b));
        }
        for (const Face& f : built.faces) {
            put16(out, f.a);
            put16(out, f.b);
            put16(out, f.c);
            out.push_back(1); // spare byte, 1 in every face
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    tool::start(argc, 2, "objgen OBJECTS.txt OUT.bin");
    const std::vector<std::string> lines = tool::readLines(argv[1]);

    std::vector<Object> objects;
    std::vector<std::uint8_t> bytes;
    Error error{};
    Parser parser;
    // Building starts only if parsing succeeded, and whichever step fails has filled error. The
    // line count doubles as the number of the last line, used when the number of objects is wrong.
    if (!parser.parse(lines, objects, error) ||
        !buildObjects(objects, static_cast<int>(lines.size()), bytes, error))
        tool::failAt(argv[1], error.line, error.reason);
    tool::writeFile(argv[2], bytes);
    return 0;
}

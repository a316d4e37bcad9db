/*
 * Turns flat outlines in x and z, each with an optional hole, into prisms of triangles, one mesh
 * per object. For each solid, buildObjects calls buildSolid, which checks the rings, fixes their
 * directions, cuts the front into triangles, copies it to the back and adds side walls. The whole
 * surface is then tested before normals and faces are stored. The first failure ends the work,
 * with a line and a reason in error.
 */
#include "objgen/builder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "objgen/geometry.h"

namespace objgen {

namespace {

std::string pointText(const Point& p) {
    return std::to_string(p.x) + "," + std::to_string(p.z);
}

// Accepts a ring only with a real turn at each corner and no contact between edges that are not
// neighbours. Either direction passes, since orient runs later.
bool checkRing(const Solid& solid, const std::vector<Point>& points, const char* what, Error& error) {
    const std::size_t n = points.size();
    auto fail = [&](std::string reason) {
        error = {solid.line, solid.label + ": " + what + " " + reason};
        return false;
    };
    if (n < 3) return fail("needs at least 3 points");
    for (std::size_t i = 0; i < n; ++i) {
        const Point& prev = points[(i + n - 1) % n];
        const Point& next = points[(i + 1) % n];
        if (points[i] == next) return fail("repeats the point " + pointText(next));
        // Zero means three points on one line: (0,0), (2,0), (5,0) gives 2*0 - 0*5. This also
        // stops an edge folding back over its neighbour, which the loop below skips.
        if (cross(prev, points[i], next) == 0)
            return fail("has a straight or doubled-back corner at " + pointText(points[i]));
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            // Neighbouring edges share a corner, so segmentsMeet would report them in a good ring
            // too.
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            if (segmentsMeet(points[i], points[(i + 1) % n], points[j], points[(j + 1) % n]))
                return fail("crosses itself near " + pointText(points[i]));
        }
    return true;
}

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
    // No edges meet by now, so the hole lies wholly on one side of the outline and a single corner
    // settles which. The caller ensures hole is not empty.
    if (!strictlyInside(hole[0], outer)) return fail("is not inside the outline");
    return true;
}

}  // namespace

// Numbering, which fixes the first records of each file: the front face
// (smaller y) takes the vertices 0..N-1 (outline from its first point,
// clockwise seen from the front, then the hole), the back face N..2N-1.
// Faces: the front cap, the back cap, then the sides; each side quad is
// split along the diagonal from its front-start corner to its back-end
// corner.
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
    // The rings must run opposite ways, so that bridge can merge them into one clockwise ring and
    // sides can wind both walls outwards.
    orient(solid.outline, true);
    if (!solid.hole.empty()) orient(solid.hole, false);

    // A point's position in flat is its vertex number, so this order must match the n + h that
    // bridge gives hole points.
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
    // The clockwise outline has a negative doubled area, the hole a positive one. A 10 by 10
    // outline with a 2 by 2 hole gives 200 - 8 = 192.
    long long expected = -doubledArea(solid.outline) - (solid.hole.empty() ? 0 : doubledArea(solid.hole));
    if (covered != expected) return fail("the triangles do not cover the outline exactly");

    // Earlier solids of the object keep their numbers, so base shifts this one's faces at the end.
    // A failure from here on leaves the new vertices in built without faces.
    const int base = static_cast<int>(built.vertices.size());
    for (int side = 0; side < 2; ++side)
        for (const Point& p : flat) built.vertices.push_back({p.x, side == 0 ? solid.y0 : solid.y1, p.z, {}});

    std::vector<Face> faces;
    for (const Face& f : cap) faces.push_back(f);
    for (const Face& f : cap) faces.push_back({f.a + n, f.c + n, f.b + n}); // back face, turned
    // Each wall runs i to j against the front cap's edge, as closedOneWay requires. With n = 4,
    // edge 0 to 1 gives triangles 0,1,5 and 0,5,4.
    auto sides = [&](int first, int count) {
        for (int k = 0; k < count; ++k) {
            int i = first + k, j = first + (k + 1) % count;
            faces.push_back({i, j, j + n});
            faces.push_back({i, j + n, i + n});
        }
    };
    const int outlineCount = static_cast<int>(solid.outline.size());
    sides(0, outlineCount);
    if (!solid.hole.empty()) sides(outlineCount, n - outlineCount);

    if (!closedOneWay(faces)) return fail("the surface is not closed");

    // This view stays valid because no vertex is added to built after it is taken.
    const std::span<const Vertex> own(built.vertices.data() + base, static_cast<std::size_t>(2 * n));
    const std::optional<std::vector<Vector>> sums = normalSums(own, faces);
    if (!sums) return fail("a face has no area");
    double volume = 0;
    for (const Face& f : faces)
        volume += volumeTerm(own[static_cast<std::size_t>(f.a)], own[static_cast<std::size_t>(f.b)],
                             own[static_cast<std::size_t>(f.c)]);
    // A closed surface can still be inside out: y0 greater than y1 mirrors the prism and makes the
    // sum negative. Equal values fail earlier, as the side triangles have no area.
    if (volume <= 0) return fail("the faces are wound inwards");

    for (int i = 0; i < 2 * n; ++i) {
        const std::optional<std::array<std::int8_t, 3>> normal = storedNormal((*sums)[static_cast<std::size_t>(i)], solid.flip);
        if (!normal) return fail("a vertex normal cancels out");
        built.vertices[static_cast<std::size_t>(base + i)].normal = *normal;
    }
    for (const Face& f : faces) built.faces.push_back({f.a + base, f.b + base, f.c + base});
    return true;
}

bool buildObjects(const std::vector<Object>& objects, int lastLine, std::vector<Built>& built, Error& error) {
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
        Built& one = built.emplace_back();
        for (const Solid& solid : object.solids)
            if (!buildSolid(solid, one, error)) return false;
        totalVertices += static_cast<long long>(one.vertices.size());
        totalFaces += static_cast<long long>(one.faces.size());
        // Totals run across objects, so the error names the one that went over. The limits in the
        // message are fixed text and must change with the constants.
        if (totalVertices > vertexCapacity || totalFaces > faceCapacity) {
            error = {object.line, "the objects need " + std::to_string(totalVertices) + " vertices and " +
                                      std::to_string(totalFaces) + " faces; the program has room for 500 and 642"};
            return false;
        }
    }
    return true;
}

}  // namespace objgen

/*
 * Serialises a built object by pushing bytes in file order and patching nothing afterwards, so the
 * vertex and face lists must be final before the call.
 */
#include "objgen/writer.h"

#include <string>

namespace objgen {

namespace {

// Negative values wrap to two's complement: -2 becomes FFFEh and goes out as FEh, FFh.
void put16(std::vector<std::uint8_t>& out, long long value) {
    auto word = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

void writeObjectFile(const Object& object, const Built& built, std::vector<std::uint8_t>& out) {
    std::string tag = object.name;
    // Pads a short name with spaces; a longer one would be cut to keep the field's width.
    tag.resize(nameLength, ' ');
    for (char c : tag) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0xB3);
    for (char c : std::string("3d file")) out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), object.header.begin(), object.header.end());
    // The last index, not the count: 8 vertices are stored as 7.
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

}  // namespace objgen

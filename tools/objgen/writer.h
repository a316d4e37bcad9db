// The object file layout: a 13-character name, B3h, "3d file", the 16
// header bytes, the last vertex and face numbers, then the vertices (x, y,
// z as int16, the normal as three int8) and the faces (three uint16
// corners and a spare byte). All words little-endian.
#pragma once

#include <cstdint>
#include <vector>

#include "objgen/model.h"

namespace objgen {

// One object file, appended to out.
void writeObjectFile(const Object& object, const Built& built, std::vector<std::uint8_t>& out);

}  // namespace objgen

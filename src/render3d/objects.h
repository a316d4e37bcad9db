// Object records as they lie in the object files and the three shared
// tables (little-endian, no padding). References are 16-bit byte offsets
// within their table's segment.
#pragma once
#include <cstdint>
#include <cstring>
#include "platform/memory.h"

#pragma pack(push, 1)
struct ObjectVertex {
    int16_t x = 0, y = 0, z = 0;  // model units
    int8_t normal[3] = {};        // unit normal * 127: x, z, -y of the position axes
};
struct ObjectFace {
    uint16_t corner[3] = {};  // in a file: vertex numbers; in faceTable: projectedTable offsets
    uint8_t spare = 0;
};
struct ProjectedVertex {
    int16_t depth = 0;  // view z, more negative is farther
    int16_t x = 0, y = 0;
    uint8_t row = 0, column = 0;  // texture coordinates
};
#pragma pack(pop)
static_assert(sizeof(ObjectVertex) == 9 && sizeof(ObjectFace) == 7 && sizeof(ProjectedVertex) == 8);

struct ObjectDescriptor {
    uint16_t vertexCount = 0;
    uint16_t faceCount = 0;
    uint16_t projected = 0;  // first ProjectedVertex in projectedTable
    uint16_t vertices = 0;   // first ObjectVertex in vertexTable
    uint16_t faces = 0;      // first ObjectFace in faceTable
};

inline constexpr uint16_t objectTableSize = 4500;
inline constexpr uint16_t objectHeaderSize = 41;

extern uint16_t vertexTable;     // segment, 4,500 bytes: 500 ObjectVertex
extern uint16_t faceTable;       // segment, 4,500 bytes: 642 ObjectFace
extern uint16_t projectedTable;  // segment, 4,500 bytes: 562 ProjectedVertex
extern ObjectDescriptor objectDescriptors[2];

// Copies one object file's records into the tables and fills its descriptor.
// An object that does not fit the room left, names a corner it does not
// have, or an index other than 0 and 1 loads nothing and returns false.
bool loadObject(uint16_t index, const uint8_t* data);
// Puts the three fill positions back to the start of their tables.
void resetObjectTables();

// Record access in a table segment; memcpy keeps it free of alignment and
// aliasing traps and compiles to plain loads and stores.
template <typename Record>
inline Record readRecord(uint16_t segment, uint16_t offset) {
    Record r;
    std::memcpy(&r, pc::seg(segment) + offset, sizeof r);
    return r;
}
template <typename Record>
inline void writeRecord(uint16_t segment, uint16_t offset, const Record& r) {
    std::memcpy(pc::seg(segment) + offset, &r, sizeof r);
}

/*
 * Appends object records to three shared tables and notes in a descriptor where each object's
 * records begin. Sizes and corner numbers are checked before the first write, so a refused object
 * leaves tables, descriptors and fill positions as they were. The table segments must be set
 * before a load.
 */
#include "render3d/objects.h"

uint16_t vertexTable;
uint16_t faceTable;
uint16_t projectedTable;
ObjectDescriptor objectDescriptors[2];

namespace {
uint16_t vertexFill;
uint16_t faceFill;
uint16_t projectedFill;

uint16_t readWord(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
} // namespace

// Table bytes stay; the next loads overwrite them from offset 0.
void resetObjectTables() { vertexFill = faceFill = projectedFill = 0; }

bool loadObject(uint16_t index, const uint8_t* data) {
    if (index > 1) return false;
    // Counts are stored less one: a word of 0 means one vertex.
    const uint32_t vertices = uint32_t(readWord(data + 37)) + 1;
    const uint32_t faces = uint32_t(readWord(data + 39)) + 1;
    // The original trusted its data; a too-large object would have written
    // over the next heap block, so refuse it whole instead.
    if (vertexFill + vertices * sizeof(ObjectVertex) > objectTableSize ||
        projectedFill + vertices * sizeof(ProjectedVertex) > objectTableSize ||
        faceFill + faces * sizeof(ObjectFace) > objectTableSize)
        return false;
    const uint8_t* vertexData = data + objectHeaderSize;
    const uint8_t* faceData = vertexData + vertices * sizeof(ObjectVertex);
    for (uint32_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k)
            if (readWord(faceData + f * sizeof(ObjectFace) + 2 * k) >= vertices) return false;

    std::memcpy(pc::seg(vertexTable) + vertexFill, vertexData, vertices * sizeof(ObjectVertex));
    std::memcpy(pc::seg(faceTable) + faceFill, faceData, faces * sizeof(ObjectFace));
    for (uint32_t f = 0; f < faces; ++f) {
        const uint16_t at = uint16_t(faceFill + f * sizeof(ObjectFace));
        ObjectFace face = readRecord<ObjectFace>(faceTable, at);
        // Vertex number to byte offset of its 8-byte projected record: with 800 bytes already
        // filled, corner 3 becomes 3 * 8 + 800 = 824.
        for (uint16_t& corner : face.corner) corner = uint16_t(corner * 8u + projectedFill);
        writeRecord(faceTable, at, face);
    }
    // Must precede the advances below, which move the fill positions past this object.
    objectDescriptors[index] = {uint16_t(vertices), uint16_t(faces), projectedFill, vertexFill, faceFill};
    vertexFill = uint16_t(vertexFill + vertices * sizeof(ObjectVertex));
    projectedFill = uint16_t(projectedFill + vertices * sizeof(ProjectedVertex));
    faceFill = uint16_t(faceFill + faces * sizeof(ObjectFace));
    return true;
}

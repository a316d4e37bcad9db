// objgen OBJECTS.txt OUT.bin: builds the two object files from their
// description and writes them one after the other. Each solid is a flat
// outline (with an optional hole) extruded along y; boxes are outlines of
// four points. The generator triangulates the faces, winds them so that
// (b - a) x (c - a) points out of the solid, and stores per vertex the
// normalised sum of the unit normals of the faces meeting there.
#include <cstdint>
#include <string>
#include <vector>

#include "objgen/builder.h"
#include "objgen/parser.h"
#include "objgen/writer.h"
#include "tool_common.h"

int main(int argc, char** argv) {
    tool::start(argc, 2, "objgen OBJECTS.txt OUT.bin");
    const std::vector<std::string> lines = tool::readLines(argv[1]);

    std::vector<objgen::Object> objects;
    std::vector<objgen::Built> built;
    objgen::Error error{};
    if (!objgen::parseObjects(lines, objects, error) ||
        !objgen::buildObjects(objects, static_cast<int>(lines.size()), built, error))
        tool::failAt(argv[1], error.line, error.reason);

    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < objects.size(); ++i) objgen::writeObjectFile(objects[i], built[i], bytes);
    tool::writeFile(argv[2], bytes);
    return 0;
}

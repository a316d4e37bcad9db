// embed INPUT OUTPUT.cpp SYMBOL: writes INPUT's bytes as a C++ array.
#include <string>
#include <vector>

#include "tool_common.h"

// Formats the input as C++ source in memory and writes it once, as a declared and aligned byte
// array plus its size.
int main(int argc, char** argv) {
    tool::start(argc, 3, "embed INPUT OUTPUT.cpp SYMBOL");
    const std::vector<unsigned char> bytes = tool::readBytes(argv[1]);
    const std::string symbol = argv[3];
    std::string text = "#include <cstddef>\nextern const unsigned char " + symbol + "[];\nextern const std::size_t " +
                       symbol + "_size;\n";
    text += "alignas(16) const unsigned char " + symbol + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) text += '\n';
        text += std::to_string(bytes[i]) + ',';
    }
    // An array cannot have zero elements, so empty input gets one placeholder byte while the size
    // constant stays 0.
    if (bytes.empty()) text += '0';
    text += "\n};\nconst std::size_t " + symbol + "_size = " + std::to_string(bytes.size()) + ";\n";
    tool::writeFile(argv[2], text);
    return 0;
}

// embed INPUT OUTPUT.cpp SYMBOL: writes INPUT's bytes as a C++ array.
#include <cstdio>
#include <vector>

#include "tool_common.h"

int main(int argc, char** argv) {
    tool::start(argc, 3, "embed INPUT OUTPUT.cpp SYMBOL");
    const std::vector<unsigned char> bytes = tool::readBytes(argv[1]);
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "embed: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "#include <cstddef>\nextern const unsigned char %s[];\nextern const std::size_t %s_size;\n",
                 argv[3], argv[3]);
    std::fprintf(out, "alignas(16) const unsigned char %s[] = {", argv[3]);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
    if (bytes.empty()) std::fprintf(out, "0");
    std::fprintf(out, "\n};\nconst std::size_t %s_size = %zu;\n", argv[3], bytes.size());
    return std::fclose(out) == 0 ? 0 : 1;
}

// A length-counted string of at most 255 bytes; byte 0 holds the length
// and the characters are at positions 1 to 255. Appending beyond 255
// drops the excess.
#pragma once
#include <cstdint>
#include <string_view>

struct PString {
    uint8_t bytes[256] = {};
    uint8_t length() const { return bytes[0]; }
    void append(uint8_t c) {
        if (bytes[0] < 255) bytes[++bytes[0]] = c;
    }
    static PString from(std::string_view text) {
        PString s;
        for (char c : text) s.append(uint8_t(c));
        return s;
    }
};

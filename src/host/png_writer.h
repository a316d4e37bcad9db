// A 320 x 200 mode 13h screen as an RGB PNG, through a 6-bit palette.
#pragma once
#include <cstdint>
#include <string>

namespace host {

bool writeScreenPng(const std::string& path, const uint8_t* pixels, const uint8_t* palette, int width = 320,
                    int height = 200);
// The first name "inviteNNN.png" not yet taken in the current directory.
std::string nextScreenshotName();

} // namespace host

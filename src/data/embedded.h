// The data compiled into the program, each in the format its user reads.
#pragma once
#include <cstddef>

extern const unsigned char fontData[];          // 68 cells of 11 x 8 bytes, then 68 widths
extern const std::size_t fontData_size;
extern const unsigned char documentText[];      // the invitation, lines ended by CR LF
extern const std::size_t documentText_size;
extern const unsigned char basePalette[];       // 256 x (red, green, blue), 6-bit levels
extern const std::size_t basePalette_size;
extern const unsigned char backgroundPicture[]; // width, height, then 320 x 200 indices
extern const std::size_t backgroundPicture_size;
extern const unsigned char textureImage[];      // width, height, then 128 x 128 indices
extern const std::size_t textureImage_size;
extern const unsigned char objectFiles[];       // object 0, then object 1 right after it
extern const std::size_t objectFiles_size;
extern const unsigned char inviteHelp[];        // the text of invite --help, from its manual page
extern const std::size_t inviteHelp_size;

inline constexpr std::size_t objectFile0Size = 1521;
inline const unsigned char* objectFile0() { return objectFiles; }
inline const unsigned char* objectFile1() { return objectFiles + objectFile0Size; }

/*
 * Checks the small PNG codec from four sides: the golden images against a second reader, a
 * hand-kept fixture against a pixel formula, raw zlib streams against known text, and the encoder
 * by reading its files back. The fixture also feeds the refusal test, where single bytes are
 * changed or the end is cut off and the reader's error text is compared. Where the second reader
 * is the codec itself, comparisons with it are skipped, since they would prove nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "support/golden.h"
#include "support/png_lite.h"
#include "support/temp_folder.h"

namespace {

// The libpng reader beside ours, where the build has it (in the
// WebAssembly build golden::readPng is ours).
#if defined(__EMSCRIPTEN__)
constexpr bool libpngThere = false;
#else
constexpr bool libpngThere = true;
#endif

// Stream-buffer iterators take raw bytes without skipping whitespace. A file that cannot be opened
// gives an empty vector, which the decoder refuses as "not a PNG".
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CRC-32 that PNG chunks carry, taken bit by bit from the low end: the register starts as all
// ones and is inverted at the end. Over the four bytes "IEND" it gives AE426082h, the last four
// bytes of the fixture.
uint32_t crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// A 9 x 6 greyscale PNG made by another encoder: its rows use every filter
// (Paeth first, with no row above), its data split over two IDAT chunks,
// with a text chunk between.
const std::vector<uint8_t> filtered = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x09, 0x00, 0x00, 0x00, 0x06, 0x08, 0x00, 0x00, 0x00, 0x00, 0x34, 0xac, 0xeb, 0x19, 0x00, 0x00, 0x00,
    0x0f, 0x74, 0x45, 0x58, 0x74, 0x43, 0x6f, 0x6d, 0x6d, 0x65, 0x6e, 0x74, 0x00, 0x66, 0x69, 0x6c, 0x74, 0x65,
    0x72, 0x73, 0xea, 0x9d, 0xe1, 0x3b, 0x00, 0x00, 0x00, 0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x61,
    0x50, 0x85, 0x02, 0xc6, 0x54, 0x23, 0x28, 0x60, 0x4a, 0x2d, 0xaa, 0xef, 0x99, 0xb9, 0x6c, 0xf3, 0x9b, 0xb0,
    0xb6, 0x03, 0x00, 0x00, 0x00, 0x26, 0x49, 0x44, 0x41, 0x54, 0x81, 0xb3, 0xcc, 0xa7, 0xe2, 0xd3, 0x72, 0x3e,
    0x57, 0x36, 0xb4, 0xf1, 0xb2, 0xa4, 0x46, 0x46, 0xf6, 0x44, 0x46, 0xfe, 0x3f, 0x20, 0xc9, 0xf0, 0x33, 0xfe,
    0xa8, 0xf6, 0xc4, 0xef, 0xb1, 0x87, 0x35, 0x01, 0x1e, 0xd0, 0x16, 0x4d, 0xb5, 0x0d, 0x79, 0xfd, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The value the fixture holds at x, y, modulo 256: at 8, 5 the sum is 296 + 505 + 520 = 1321, so
// the pixel is 41.
uint8_t filteredPixel(int x, int y) { return uint8_t(x * 37 + y * 101 + x * y * 13); }

TEST(PngLite, ReadsTheGoldensAsLibpngDoes) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(INVITE_SOURCE_DIR) + "/tests/golden")) {
        if (entry.path().extension() != ".png") continue;
        ++files;
        // Directory order is unspecified, so the trace names the file a failure belongs to.
        SCOPED_TRACE(entry.path().filename().string());
        int w = 0, h = 0;
        std::vector<uint8_t> pixels;
        std::string error;
        ASSERT_TRUE(pnglite::decode(fileBytes(entry.path()), w, h, pixels, error)) << error;
        EXPECT_EQ(pixels.size(), size_t(w) * size_t(h));
        if (!libpngThere) continue;
        golden::Image reference;
        ASSERT_TRUE(golden::readPng(entry.path().string(), reference, &error)) << error;
        EXPECT_EQ(w, reference.width);
        EXPECT_EQ(h, reference.height);
        EXPECT_TRUE(pixels == reference.pixels);
    }
    // Without this, a folder holding no PNGs would pass with nothing compared.
    EXPECT_GT(files, 0);
}

TEST(PngLite, UndoesEveryRowFilter) {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    std::string error;
    ASSERT_TRUE(pnglite::decode(filtered, w, h, pixels, error)) << error;
    // The size must stop the test when wrong, because the loop below indexes the pixels by it.
    ASSERT_EQ(w, 9);
    ASSERT_EQ(h, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(pixels[size_t(y * w + x)], filteredPixel(x, y)) << x << ", " << y;
}

TEST(PngLite, InflatesStoredAndFixedBlocks) {
    const std::string text = "abracadabra, abracadabra; abracadabra, abracadabra; abracadabra, abracadabra; the end";
    // A zlib header, then one final stored block: its length 0055h (85, the text's size) low byte
    // first, and that length's complement FFAAh. The four bytes added after the text are its
    // Adler-32, the same as ends the compressed stream below.
    std::vector<uint8_t> stored = {0x78, 0x01, 0x01, 0x55, 0x00, 0xaa, 0xff};
    stored.insert(stored.end(), text.begin(), text.end());
    stored.insert(stored.end(), {0x2b, 0x95, 0x1e, 0x86});
    const std::vector<uint8_t> fixed = {0x78, 0x01, 0x4b, 0x4c, 0x2a, 0x4a, 0x4c, 0x4e, 0x4c, 0x49, 0x04, 0x52,
                                        0x3a, 0x0a, 0x89, 0x08, 0x8e, 0x35, 0x32, 0x87, 0x68, 0x99, 0x92, 0x8c,
                                        0x54, 0x85, 0xd4, 0xbc, 0x14, 0x00, 0x2b, 0x95, 0x1e, 0x86};
    // as_const gives both pointers one type, which the braced list needs to be deduced.
    for (const std::vector<uint8_t>* stream : {&std::as_const(stored), &fixed}) {
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(pnglite::inflateZlib(stream->data(), stream->size(), out, error)) << error;
        EXPECT_EQ(std::string(out.begin(), out.end()), text);
        // Every shorter stream fails cleanly, without reading past its end.
        for (size_t n = 0; n < stream->size(); ++n) {
            // A copy of exactly n bytes, so that a read past the cut leaves the allocation, where
            // a memory checker can see it.
            std::vector<uint8_t> cut(stream->begin(), stream->begin() + long(n));
            EXPECT_FALSE(pnglite::inflateZlib(cut.data(), cut.size(), out, error)) << n;
        }
    }
}

TEST(PngLite, WritesWhatBothReadersReadBack) {
    testing_support::TempFolder folder;
    // Larger than one stored block.
    const int w = 320, h = 250;
    // 80000 pixels, while a stored block holds at most 65535 bytes, so the writer must split the
    // data.
    std::vector<uint8_t> pixels(size_t(w * h)), palette(768);
    // Steps of 7 run through all 256 values within a row, and each row starts 193 further on (2240
    // + 1, modulo 256), so a shifted or repeated row shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / 320);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(255 - i);
    for (const uint8_t* pal : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(palette.data())}) {
        SCOPED_TRACE(pal ? "palette" : "greyscale");
        const std::vector<uint8_t> file = pnglite::encode(w, h, pixels.data(), pal);
        int rw = 0, rh = 0;
        std::vector<uint8_t> back;
        std::string error;
        ASSERT_TRUE(pnglite::decode(file, rw, rh, back, error)) << error;
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        EXPECT_TRUE(back == pixels);
        if (!libpngThere) continue;
        // Goes to the current directory, which the folder object above has made a temporary one;
        // the palette pass overwrites the greyscale file.
        testing_support::TempFolder::write("lite.png", file);
        golden::Image reference;
        ASSERT_TRUE(golden::readPng("lite.png", reference, &error)) << error;
        EXPECT_TRUE(reference.pixels == pixels);
    }
}

TEST(PngLite, RefusesDamagedOrOtherFiles) {
    // The fixture with one byte changed, the CRC of its chunk made good
    // again. Offsets: the header's fields from 16, the text chunk's type at
    // 37, the second IDAT's data from 100 (its zlib checksum ends at 137).
    auto patched = [](size_t at, uint8_t value) {
        std::vector<uint8_t> f = filtered;
        f[at] = value;
        for (size_t pos = 8; pos + 12 <= f.size();) {
            const size_t length = size_t(f[pos]) << 24 | size_t(f[pos + 1]) << 16 | size_t(f[pos + 2]) << 8 | f[pos + 3];
            // The first chunk whose end lies beyond the changed byte holds it. For offset 19 that
            // is the header at 8, 13 bytes long and ending at 33.
            if (at < pos + 12 + length) {
                // The CRC covers the chunk's type and data but not its length field, and is stored
                // high byte first right after the data.
                const uint32_t c = crc(f.data() + pos + 4, length + 4);
                for (size_t i = 0; i < 4; ++i) f[pos + 8 + length + i] = uint8_t(c >> (24 - 8 * i));
                break;
            }
            pos += 12 + length;
        }
        return f;
    };
    // Leaves the chunk's CRC stale, unlike patched, so the reader must stop at the CRC itself.
    auto flipped = [](size_t at) {
        std::vector<uint8_t> f = filtered;
        f[at] ^= 0x10;
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    };
    // Each patched case gets past the CRC check to reach a later one. Height 7 asks for 70 bytes
    // of filtered rows where the data unpacks to 60; the capital T clears the bit that marks a
    // chunk as ancillary, so it may no longer be skipped.
    const std::vector<Case> cases = {
        {"empty", {}, "not a PNG"},
        {"signature", flipped(1), "not a PNG"},
        {"cut in the header", std::vector<uint8_t>(filtered.begin(), filtered.begin() + 20), "ends inside a chunk"},
        {"cut in the data", std::vector<uint8_t>(filtered.begin(), filtered.begin() + 100), "ends inside a chunk"},
        {"no IEND", std::vector<uint8_t>(filtered.begin(), filtered.end() - 12), "ends inside a chunk"},
        {"header CRC", flipped(20), "CRC"},
        {"data CRC", flipped(80), "CRC"},
        {"zero width", patched(19, 0), "size out of range"},
        {"16-bit", patched(24, 16), "8-bit greyscale or palette"},
        {"RGB", patched(25, 2), "8-bit greyscale or palette"},
        {"interlaced", patched(28, 1), "interlaced"},
        {"taller than its data", patched(23, 7), "not the header's size"},
        {"unknown critical chunk", patched(37, 'T'), "unknown critical chunk TEXt"},
        {"zlib checksum", patched(137, 0x02), "checksum"},
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        std::vector<uint8_t> pixels;
        std::string error;
        EXPECT_FALSE(pnglite::decode(c.file, w, h, pixels, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // A refused file must leave the caller's width as it was.
        EXPECT_EQ(w, -1) << c.what;
    }
}

} // namespace

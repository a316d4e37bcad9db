// The desktop icon sets the logo's stacked letters two to a row in reading
// order, so a four-letter name reads as the word, the year centred below
// where it is large enough to read.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgba {
    int size = 0;
    std::vector<unsigned char> pixels;  // 4 bytes a pixel, row by row
};

bool readRgba(const fs::path& path, Rgba& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    image.size = int(png.width);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    const bool ok = png.width == png.height && png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr);
    png_image_free(&png);
    return ok;
}

struct Centre {
    double x = 0, y = 0;
    int pixels = 0;
};

TEST(Icon, SetsTheLogosPartsTwoToARowInReadingOrder) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path folder = fs::path(INVITE_BINARY_DIR) / "test_scratch" / (std::string(test->test_suite_name()) + "." + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder);

    // A logo strip of five parts, one colour each, parted by empty rows:
    // four letters of 20 rows and a year of 10.
    constexpr int width = 320, height = 200, stripX = 4, stripW = 56;
    const std::array<std::array<int, 2>, 5> rows = {{{10, 30}, {34, 54}, {58, 78}, {82, 102}, {106, 116}}};
    const std::array<std::array<unsigned char, 3>, 5> colours = {
        {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}, {63, 0, 63}}};
    std::vector<unsigned char> picture = {width & 0xFF, width >> 8, height, 0};
    picture.resize(4 + width * height, 0);
    for (int part = 0; part < 5; ++part)
        for (int y = rows[size_t(part)][0]; y < rows[size_t(part)][1]; ++y)
            for (int x = stripX; x < stripX + stripW; ++x) picture[4 + size_t(y) * width + size_t(x)] = uint8_t(part + 1);
    std::vector<unsigned char> palette(768, 0);
    for (int part = 0; part < 5; ++part)
        for (int c = 0; c < 3; ++c) palette[size_t(part + 1) * 3 + size_t(c)] = colours[size_t(part)][size_t(c)];
    std::ofstream(folder / "picture.bin", std::ios::binary).write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    std::ofstream(folder / "palette.bin", std::ios::binary).write(reinterpret_cast<const char*>(palette.data()), std::streamsize(palette.size()));

    // Where each part landed in the icon of SIZE: the pixels wholly of its colour.
    const auto draw = [&](int size, std::array<Centre, 5>& at) {
        const std::string command = "cd '" + folder.string() + "' && '" +
                                    (fs::path(INVITE_BINARY_DIR) / "icongen").string() +
                                    "' picture.bin palette.bin " + std::to_string(size) + " icon.png";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        Rgba icon;
        ASSERT_TRUE(readRgba(folder / "icon.png", icon));
        ASSERT_EQ(icon.size, size);
        for (int y = 0; y < icon.size; ++y)
            for (int x = 0; x < icon.size; ++x) {
                const unsigned char* p = icon.pixels.data() + (size_t(y) * size_t(icon.size) + size_t(x)) * 4;
                for (size_t part = 0; part < 5; ++part)
                    if (p[3] == 255 && p[0] == colours[part][0] * 255 / 63 && p[1] == colours[part][1] * 255 / 63 &&
                        p[2] == colours[part][2] * 255 / 63) {
                        at[part].x += x;
                        at[part].y += y;
                        ++at[part].pixels;
                    }
            }
    };
    // Where the year would be under 5 rows high, it is left out, the
    // letters kept: at 64 px it is 4.4 rows, at 96 px 6.7.
    std::array<Centre, 5> small{}, large{};
    draw(64, small);
    draw(96, large);
    EXPECT_EQ(small[4].pixels, 0) << "the year is drawn where it cannot be read";
    for (size_t part = 0; part < 4; ++part) EXPECT_GT(small[part].pixels, 0) << "part " << part + 1 << " is missing";

    const Rgba icon{96, {}};
    std::array<Centre, 5>& at = large;
    for (size_t part = 0; part < 5; ++part) {
        ASSERT_GT(at[part].pixels, 0) << "part " << part + 1 << " is missing";
        at[part].x /= at[part].pixels;
        at[part].y /= at[part].pixels;
    }
    const auto where = [&](size_t part) {
        return testing::Message() << "part " << part + 1 << " at (" << at[part].x << ", " << at[part].y << ")";
    };
    for (size_t row : {0u, 2u}) {  // first and second, then third and fourth, side by side
        EXPECT_NEAR(at[row].y, at[row + 1].y, 1.0) << where(row) << ", " << where(row + 1);
        EXPECT_GT(at[row + 1].x, at[row].x + 16) << where(row) << ", " << where(row + 1);
    }
    for (size_t column : {0u, 1u}) {  // the second row under the first, column by column
        EXPECT_NEAR(at[column].x, at[column + 2].x, 1.0) << where(column) << ", " << where(column + 2);
        EXPECT_GT(at[column + 2].y, at[column].y + 8) << where(column) << ", " << where(column + 2);
    }
    EXPECT_NEAR(at[4].x, (icon.size - 1) / 2.0, 1.0) << "the year is centred: " << where(4);
    EXPECT_GT(at[4].y, at[2].y + 8) << "the year comes last: " << where(4);
}

}  // namespace

/*
 * Pins the sine tables, the fixed-point divisions and the multiply-accumulate helpers to exact
 * integers, limits included. The tables hold 256 for 1.0 and are read only after buildSineTables
 * has filled them. The accumulators are globals, so the tests set a known start value before
 * adding products and then compare the total.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "render3d/fixed_point.h"

namespace {

TEST(SineTables, TellingEntries) {
    buildSineTables();
    struct Case {
        int n;
        int16_t cos, sin;
    };
    for (const Case& c : {Case{0, 256, -2}, Case{1, 256, -3}, Case{255, 0, -256}, Case{256, -2, -256},
                          Case{511, -256, 0}, Case{767, 0, 256}, Case{1023, 256, 0}}) {
        EXPECT_EQ(cosTable[c.n], c.cos) << "n = " << c.n;
        EXPECT_EQ(sinTable[c.n], c.sin) << "n = " << c.n;
    }
}

TEST(SineTables, IndexStandsForMinusOneMoreStep) {
    buildSineTables();
    for (int n = 0; n < 1024; ++n) {
        // Entry n belongs to the angle n + 1 steps on: index 255 is 256 steps, a quarter turn,
        // hence cosine 0 and stored sine -256.
        const double a = 2 * std::numbers::pi * (n + 1) / 1024;
        EXPECT_EQ(cosTable[n], std::lround(256 * std::cos(a))) << n;
        EXPECT_EQ(sinTable[n], -std::lround(256 * std::sin(a))) << n;
        EXPECT_LE(std::abs(cosTable[n]), 256);
        EXPECT_LE(std::abs(sinTable[n]), 256);
    }
}

TEST(FixedDiv16, Cases) {
    struct Case {
        int32_t a, b, result;
    };
    // The low 16 bits of a, taken as signed, are shifted up by 16 and divided, cutting toward
    // zero: -65536 / 3 gives -21845, not -21846. A zero divisor gives 268435456 whatever a is.
    for (const Case& c : {
             Case{12345, 0, 268435456}, Case{-7, 0, 268435456},
             Case{-1, 3, -21845},
             Case{70000, 1, 292552704},      // only 4,464 takes part
             Case{0x12340005, 1, 5 << 16},   // bits above 15 play no part
             Case{10, -4, -163840}, Case{-10, 20, -32768},
             Case{-32768, -1, 2147483647},   // no 32-bit quotient: saturates
         })
        EXPECT_EQ(fixedDiv16(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(FixedDiv7, Cases) {
    struct Case {
        int16_t a, b, result;
    };
    // The quotient has 7 fraction bits and is cut toward zero: -255 x 128 / 200 is -163.2, kept as
    // -163. For 600 the product 76,800 wraps to 11,264, and a seventh of that is 1609.
    for (const Case& c : {Case{99, 0, 0}, Case{-1, 3, -42}, Case{255, 1, 32640}, Case{-255, 1, -32640},
                          Case{-255, 200, -163}, Case{511, 2, 32704},
                          Case{600, 7, 1609},  // beyond 511 only the low 16 bits of a * 128 remain
                          Case{511, 1, 32767}, Case{-512, 1, -32768}}) // no 16-bit quotient: saturates
        EXPECT_EQ(fixedDiv7(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(MulAccum, ProductsShiftBeforeTheyAdd) {
    struct Case16 {
        int16_t a, b, adds;
    };
    // The product is shifted right by 8, rounding down, so -1 x 1 adds -1 while 255 x 1 adds 0.
    // 32767 squared is 3FFF0001h, whose bits 8 to 23 are FF00h, or -256.
    for (const Case16& c : {Case16{-1, 1, -1}, Case16{256, 300, 300}, Case16{0, 1234, 0}, Case16{1234, 0, 0},
                            Case16{-256, -256, 256}, Case16{255, 1, 0},
                            Case16{32767, 32767, int16_t(0xFF00)}}) {  // bits 8..23 only
        // Starting from 100 shows that the product is added and doesn't replace the old value.
        vertexAccumulator = 100;
        mulAccum16(c.a, c.b);
        EXPECT_EQ(vertexAccumulator, int16_t(100 + c.adds)) << c.a << " * " << c.b;
    }
    vertexAccumulator = 32767;
    mulAccum16(256, 1);
    EXPECT_EQ(vertexAccumulator, -32768) << "the sum wraps in 16 bits";

    struct Case32 {
        int32_t a, b, adds;
    };
    for (const Case32& c : {Case32{256, -25600, -25600}, Case32{-1, 1, -1}, Case32{0, 5, 0}, Case32{5, 0, 0},
                            Case32{65536, 65536, 0},             // low 32 bits of the product are 0
                            Case32{0x10000, 0x8000, -8388608}}) { // 80000000h as a signed product
        matrixAccumulator = 7;
        mulAccum32(c.a, c.b);
        EXPECT_EQ(matrixAccumulator, 7 + c.adds) << c.a << " * " << c.b;
    }
    // Three truncations, not one: 3 x (-1 >> 8) is -3 where (-3) >> 8 would be -1.
    matrixAccumulator = 0;
    for (int i = 0; i < 3; ++i) mulAccum32(-1, 1);
    EXPECT_EQ(matrixAccumulator, -3);
}

} // namespace

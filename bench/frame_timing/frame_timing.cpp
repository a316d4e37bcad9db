// The frame of the lower half (the invite_bench BM_Frame work: matrices,
// scene, present, restore) timed by a plain main, so that the native build
// and the wasm one in a browser are measured by the same code. Each run
// draws every spin once; the least time per frame over the runs is the
// figure, the others being the machine's noise. A digest of what one more
// spin presents shows that both builds drew the same pictures.
//
// usage: frame_timing [RUNS [SPIN_ROUNDS]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backdrop/backdrop.h"
#include "data/embedded.h"
#include "platform/memory.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/render_state.h"
#include "render3d/scene.h"
#include "support/fixed_blocks.h"

namespace {

constexpr int spins = 1024;  // clocks 0..1023 give every spin once

void setUp() {
    testing_support::placeRendererBlocks();
    loadObject(0, objectFile0());
    loadObject(1, objectFile1());
    cameraPosition[0] = cameraPosition[1] = 0;
    cameraPosition[2] = 1000;
    for (int i = 0; i < 64000; ++i) pc::seg(backdropBuffer)[i] = uint8_t(i % 4);  // stands in for the pattern
    loadTexture();
    std::memcpy(pc::seg(workBuffer), pc::seg(backdropBuffer), 64000);
}

// 8,000 moves of 32 bits, as the program's present and restore.
void copyLowerHalf(uint8_t* __restrict to, const uint8_t* __restrict from) {
    for (int i = 32000; i < 64000; i += 4) {
        uint32_t v;
        std::memcpy(&v, from + i, 4);
        std::memcpy(to + i, &v, 4);
    }
}

// FNV-1a over the presented lower half, on from h.
uint32_t digest(const uint8_t* screen, uint32_t h) {
    for (int i = 32000; i < 64000; ++i) h = (h ^ screen[i]) * 16777619u;
    return h;
}

int count(const char* text, int fallback, int most) {
    if (!text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || n < 1 || n > most) return -1;
    return int(n);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = count(argc > 1 ? argv[1] : nullptr, 20, 1000);
    const int rounds = count(argc > 2 ? argv[2] : nullptr, 4, 100);
    if (argc > 3 || runs < 0 || rounds < 0) {
        std::fprintf(stderr, "usage: frame_timing [RUNS (1-1000, default 20) [SPIN_ROUNDS (1-100, default 4)]]\n");
        return 2;
    }
    setUp();
    uint8_t* screen = pc::seg(pc::graphicsSegment);
    auto frame = [&](int clock) {
        composeFrameMatrices(uint16_t(clock));
        drawScene();
        copyLowerHalf(screen, pc::seg(workBuffer));                   // present
        copyLowerHalf(pc::seg(workBuffer), pc::seg(backdropBuffer));  // restore
        asm volatile("" : : : "memory");  // the copies are the work: keep them
    };
    const int frames = spins * rounds;
    double least = 0, total = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) frame(i % spins);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || seconds < least) least = seconds;
        total += seconds;
    }
    // Untimed: every spin once more, each presented picture into the digest.
    uint32_t check = 2166136261u;
    for (int clock = 0; clock < spins; ++clock) {
        frame(clock);
        check = digest(screen, check);
    }
    std::printf("frame_timing least_us=%.3f mean_us=%.3f runs=%d frames=%d digest=%08x\n", least / frames * 1e6,
                total / (double(runs) * frames) * 1e6, runs, frames, unsigned(check));
    return 0;
}

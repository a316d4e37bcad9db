// One frame of the lower half against the least work any renderer of the
// same frame must do: present and restore 32,000 bytes each and write every
// drawn pixel once. The ratio of the two is reported on the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "data/embedded.h"
#include "platform/memory.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/scene.h"
#include "render3d/transform.h"
#include "backdrop/backdrop.h"
#include "pager/pager.h"
#include "render3d/render_state.h"
#include "shell/shell_state.h"
#include "support/fixed_blocks.h"

namespace {

constexpr int spins = 1024;  // clocks 0..1023 give every spin once
std::vector<int> drawnPixels;  // distinct pixels each clock's frame covers
double frameSeconds = 0;

void setUp() {
    testing_support::placeRendererBlocks();
    loadObject(0, objectFile0());
    loadObject(1, objectFile1());
    cameraPosition[0] = cameraPosition[1] = 0;
    cameraPosition[2] = 1000;
    for (int i = 0; i < 64000; ++i) pc::seg(backdropBuffer)[i] = uint8_t(i % 4);  // stands in for the pattern

    // Coverage: every texel non-zero, drawn over a zeroed buffer.
    std::memset(pc::seg(textureBank), 1, 65536);
    drawnPixels.assign(spins, 0);
    for (int clock = 0; clock < spins; ++clock) {
        std::memset(pc::seg(workBuffer), 0, 64000);
        composeFrameMatrices(uint16_t(clock));
        drawScene();
        for (int i = 32000; i < 64000; ++i) drawnPixels[clock] += pc::seg(workBuffer)[i] != 0;
    }
    loadTexture();
    std::memcpy(pc::seg(workBuffer), pc::seg(backdropBuffer), 64000);
}

// 8,000 moves of 32 bits.
void copyLowerHalf(uint8_t* __restrict to, const uint8_t* __restrict from) {
    for (int i = 32000; i < 64000; i += 4) {
        uint32_t v;
        std::memcpy(&v, from + i, 4);
        std::memcpy(to + i, &v, 4);
    }
}

template <typename Body>
double timed(benchmark::State& state, Body body) {
    const auto start = std::chrono::steady_clock::now();
    uint16_t clock = 0;
    for (auto _ : state) {
        body(clock);
        clock = uint16_t((clock + 1) % spins);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return seconds / double(state.iterations());
}

void BM_Frame(benchmark::State& state) {
    setUp();
    uint8_t* screen = pc::seg(pc::graphicsSegment);
    frameSeconds = timed(state, [&](uint16_t clock) {
        composeFrameMatrices(clock);
        drawScene();
        copyLowerHalf(screen, pc::seg(workBuffer));                // present
        copyLowerHalf(pc::seg(workBuffer), pc::seg(backdropBuffer));  // restore
        benchmark::ClobberMemory();
    });
    state.counters["frames_per_s"] = 1.0 / frameSeconds;
}

void BM_LeastWork(benchmark::State& state) {
    setUp();
    uint8_t* screen = pc::seg(pc::graphicsSegment);
    uint8_t* work = pc::seg(workBuffer);
    const double least = timed(state, [&](uint16_t clock) {
        std::memset(work + 32000, 0xC0, size_t(drawnPixels[clock]));
        std::memcpy(screen + 32000, work + 32000, 32000);
        std::memcpy(work + 32000, pc::seg(backdropBuffer) + 32000, 32000);
        benchmark::ClobberMemory();
    });
    double average = 0;
    for (int n : drawnPixels) average += n;
    state.counters["drawn_pixels"] = average / spins;
    if (frameSeconds > 0) state.counters["frame_over_least"] = frameSeconds / least;
}

// The frame stopped after each of its stages in turn, drawScene's steps
// spelled out: the differences between neighbours are the stages' costs,
// a profile that needs no hardware counters. Stage 3 is the whole frame.
enum Stage : int64_t { matricesAndCopies, transformed, depthOrdered, drawn };
void BM_FrameUpTo(benchmark::State& state) {
    setUp();
    const auto last = Stage(state.range(0));
    uint8_t* screen = pc::seg(pc::graphicsSegment);
    timed(state, [&](uint16_t clock) {
        composeFrameMatrices(clock);
        clearSortTable();
        for (const ObjectDescriptor& d : objectDescriptors) {
            if (last >= transformed) transformObject(modelMatrix, normalMatrix, d.vertices, d.projected, d.vertexCount);
            if (last >= depthOrdered) cullFaces(d.faces, d.faceCount);
        }
        if (last >= depthOrdered) linkSortTable();
        if (last >= drawn) drawSortedFaces();
        copyLowerHalf(screen, pc::seg(workBuffer));
        copyLowerHalf(pc::seg(workBuffer), pc::seg(backdropBuffer));
        benchmark::ClobberMemory();
    });
}

} // namespace

BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeastWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameUpTo)->ArgName("stage")->DenseRange(matricesAndCopies, drawn)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

// The runtime heap's free list: neighbours that are free merge, a free
// block at the top lowers the top, and the largest block is what maxAvail says.
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include "platform/memory.h"
#include "platform/runtime.h"
#include "support/vpc_fixture.h"

namespace {

class HeapFreeList : public VpcTest {
protected:
    static constexpr int blocks = 5;
    static constexpr uint32_t blockBytes = 16;
    uint32_t origin = 0;
    std::array<pc::FarPtr, blocks> block{};

    // A heap exactly as big as five blocks of 16 bytes, all handed out.
    void fill() {
        pc::powerOn(host);
        origin = rt::heapPointer();
        rt::setHeapEnd(origin + blocks * blockBytes);
        for (int i = 0; i < blocks; ++i) block[size_t(i)] = rt::getMem(blockBytes);
    }
};

TEST_F(HeapFreeList, BlocksLieSideBySide) {
    fill();
    for (int i = 0; i < blocks; ++i) EXPECT_EQ(pc::linear(block[size_t(i)]), origin + uint32_t(i) * blockBytes);
    EXPECT_EQ(rt::maxAvail(), 0u);
}

// Every order of freeing: after each step the largest block is the longest
// run of free neighbours, and the top sits just above the last block in use.
TEST_F(HeapFreeList, AnyOrderOfFreeingMergesNeighboursAndLowersTheTop) {
    std::array<int, blocks> order{};
    std::iota(order.begin(), order.end(), 0);
    int orders = 0;
    do {
        fill();
        std::array<bool, blocks> freed{};
        for (int step = 0; step < blocks; ++step) {
            int i = order[size_t(step)];
            rt::freeMem(block[size_t(i)], blockBytes);
            freed[size_t(i)] = true;
            int longest = 0, run = 0, highestInUse = -1;
            for (int j = 0; j < blocks; ++j) {
                run = freed[size_t(j)] ? run + 1 : 0;
                longest = std::max(longest, run);
                if (!freed[size_t(j)]) highestInUse = j;
            }
            ASSERT_EQ(rt::maxAvail(), uint32_t(longest) * blockBytes) << "order " << orders << " step " << step;
            ASSERT_EQ(rt::heapPointer(), origin + uint32_t(highestInUse + 1) * blockBytes)
                << "order " << orders << " step " << step;
        }
        // All free: one block of everything, from the start.
        ASSERT_EQ(pc::linear(rt::getMem(blocks * blockBytes)), origin) << "order " << orders;
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 120);
}

TEST_F(HeapFreeList, MergedHoleIsReusedFirstAndSplit) {
    fill();
    rt::freeMem(block[2], blockBytes);
    rt::freeMem(block[1], blockBytes);  // merges with the block after it
    EXPECT_EQ(rt::maxAvail(), 32u);
    pc::FarPtr small = rt::getMem(8);   // taken from the front of the hole
    EXPECT_EQ(pc::linear(small), pc::linear(block[1]));
    EXPECT_EQ(rt::maxAvail(), 24u);
    pc::FarPtr rest = rt::getMem(24);
    EXPECT_EQ(pc::linear(rest), pc::linear(block[1]) + 8);
    EXPECT_EQ(rt::maxAvail(), 0u);
    EXPECT_EQ(rt::heapPointer(), origin + blocks * blockBytes);
}

} // namespace

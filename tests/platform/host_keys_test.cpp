// Keys as the pipe and the terminal type them, and the pipe's pacing.
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "host/common/keys.h"
#include "host/desktop/pipe_typist.h"

namespace {
using host::PcKey;

// Checks how bytes from a pipe or terminal become PC keys, and when the typist hands them over.
// The decoders return a key with the number of bytes it used, or use none while a sequence may
// still be incomplete. PipeTypist pulls bytes from an attached source and releases a key once the
// program has polled in vain often enough and the gap since the last key has passed. After the
// program ends, it tells whether a leftover key or the end of input finishes the wait.
TEST(PipeKeys, DecodesTheProtocol) {
    struct Case {
        const char* bytes;
        size_t length;
        bool more;
        PcKey key;
        size_t used;
    } cases[] = {
        {"\x1b[A", 3, false, host::keyUp, 3},    {"\x1bOA", 3, false, host::keyUp, 3},
        {"\x1b[B", 3, false, host::keyDown, 3},  {"\x1bOB", 3, false, host::keyDown, 3},
        {"\r", 1, false, host::keyEnter, 1},     {"\n", 1, false, host::keyEnter, 1},
        {"\x08", 1, false, host::keyBackspace, 1}, {"\x7f", 1, false, host::keyBackspace, 1},
        {"\x1b", 1, false, host::keyEsc, 1},     {"\x1bx", 2, false, host::keyEsc, 1},
        {"\x1b[C", 3, false, host::keyEsc, 1},   {"a", 1, false, {0x1E, 'a'}, 1},
        {"Q", 1, false, {0x10, 'Q'}, 1},         {" ", 1, false, {0x39, ' '}, 1},
    };
    for (const Case& c : cases) {
        host::Decoded d = host::decodePipeKey({c.bytes, c.length}, c.more);
        // The key is optional, so its presence is asserted before it is looked into.
        ASSERT_TRUE(d.key) << c.bytes;
        EXPECT_EQ(*d.key, c.key) << c.bytes;
        EXPECT_EQ(d.used, c.used) << c.bytes;
    }
    // An ESC at the end of what has come so far waits for what follows.
    EXPECT_EQ(host::decodePipeKey("\x1b", true).used, 0u);
    // With more input possible, "ESC [" may yet become an arrow key, so no byte is used. Once
    // nothing more can come, an unknown sequence such as "ESC [ C" gives Esc for its first byte
    // and leaves the rest.
    EXPECT_EQ(host::decodePipeKey("\x1b[", true).used, 0u);
}

TEST(TerminalKeys, DecodesCursorAndFunctionKeys) {
    EXPECT_EQ(*host::decodeTerminalKey("\x1b[C", false).key, host::keyRight);
    EXPECT_EQ(*host::decodeTerminalKey("\x1bOP", false).key, (PcKey{0x3B, 0}));
    host::Decoded f5 = host::decodeTerminalKey("\x1b[15~x", false);
    EXPECT_EQ(*f5.key, (PcKey{0x3F, 0}));
    // The sequence is five bytes long; the x behind it is left for the next call.
    EXPECT_EQ(f5.used, 5u);
    EXPECT_TRUE(host::decodeTerminalKey("\x03", false).breakKey);
}

// Bytes in, keys out: only after two empty polls, 150 ms apart, and none at the end.
TEST(PipeTypist, TypesOnlyWhileTheProgramWaits) {
    host::PipeTypist typist;
    // The source reports its end together with its bytes, so the typist must still type both keys
    // after it has learned of the end.
    typist.attach([sent = false](bool& end) mutable {
        end = true;
        if (sent) return std::string();
        sent = true;
        return std::string("\x1b[Bq");
    });
    const uint64_t gap = host::PipeTypist::gapClocks;
    EXPECT_FALSE(typist.onPoll(true, 0));             // one empty poll is not enough
    auto first = typist.onPoll(true, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, host::keyDown);
    EXPECT_FALSE(typist.onPoll(false, 10));           // a key waits: the streak starts over
    EXPECT_FALSE(typist.onPoll(true, 10));
    // This is the second empty poll in a row, but the last key was typed at 0 and the gap is one
    // clock short.
    EXPECT_FALSE(typist.onPoll(true, gap - 1));       // too soon after the last key
    auto second = typist.onPoll(true, gap);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->ascii, 'q');
    EXPECT_FALSE(typist.onPoll(true, 10 * gap));
    EXPECT_FALSE(typist.onPoll(true, 11 * gap));
    // The typist counts as finished once the end is known and no key is left, and then has no time
    // for a next one.
    EXPECT_TRUE(typist.finished());
    EXPECT_FALSE(typist.nextKeyTime());
}

TEST(PipeTypist, AfterTheProgramAKeyLeftOrTheEndEndsTheWait) {
    // A step sets what the source holds before the typist is asked, so a case can play out over
    // several looks.
    struct Step {
        const char* arrives;  // bytes that came since the last look
        bool ended;           // the input has ended by then
        bool endsWait;
    };
    struct Case {
        const char* what;
        // Decides what a bare end of input means: a pipe's end finishes the wait, while a file or
        // /dev/null that ends without a leftover key does not.
        bool isPipe;
        std::vector<Step> steps;
    } cases[] = {
        {"a key left in the pipe", true, {{"q", false, true}}},
        {"an arrow left", true, {{"\x1b[A", false, true}}},
        {"the pipe's end", true, {{"", false, false}, {"", true, true}}},
        {"an open pipe with nothing in it", true, {{"", false, false}, {"", false, false}}},
        {"a lone ESC waits for what follows, then is a key", true, {{"\x1b", false, false}, {"", true, true}}},
        {"/dev/null's end is no key", false, {{"", true, false}, {"", true, false}}},
        {"a file's end after its keys", false, {{"\x1b", false, false}, {"", true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pending;
        bool ended = false;
        host::PipeTypist typist;
        // The source reads two locals by reference, so the loop below can change them between
        // looks. std::exchange empties the pending text as it hands it over, so no byte arrives
        // twice.
        typist.attach(
            [&](bool& end) {
                end = ended;
                return std::exchange(pending, std::string());
            },
            c.isPipe);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            pending += c.steps[i].arrives;
            ended = c.steps[i].ended;
            // A lone ESC shows the order: at step 0 more may follow and the wait goes on; at step
            // 1 the input has ended, so the ESC counts as a key.
            EXPECT_EQ(typist.endsWaitAfterProgram(), c.steps[i].endsWait) << "at step " << i;
        }
    }
}

} // namespace

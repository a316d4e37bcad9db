// The program's PSP and DOS environment, and the cards a host's BLASTER
// and ULTRASND describe.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/cpu.h"
#include "platform/runtime.h"
#include "support/vpc_fixture.h"

namespace {

// Checks what a program can learn about its machine: its environment strings and path, the limits
// of its heap, and the sound cards derived from the host's variables. readEnvironment asks DOS for
// the PSP, follows the segment stored there to the environment block and unpacks it into an
// Environment. It leaves the PSP's segment in BX, which a later check relies on. The tests with
// their own configuration call powerOn before they look at anything.
struct Environment {
    std::vector<std::string> strings;
    std::string program;
};

// Read back as a program does: the PSP from DOS, the block from PSP:002Ch.
Environment readEnvironment(uint8_t function) {
    pc::cpu.setAh(function);
    pc::interrupt(0x21);
    uint16_t psp = pc::cpu.bx();
    const uint8_t* at = pc::seg(pc::peek16(uint32_t(psp) * 16 + 0x2C));
    Environment env;
    // The strings lie one after another, each closed by a zero, and an empty string ends the list.
    while (*at) {
        std::string s(reinterpret_cast<const char*>(at));
        at += s.size() + 1;
        env.strings.push_back(s);
    }
    ++at;
    // Behind the list comes a 16-bit count, low byte first, which must be 1, and then the
    // program's full path.
    EXPECT_EQ(at[0] | at[1] << 8, 1);
    env.program = reinterpret_cast<const char*>(at + 2);
    return env;
}

TEST_F(VpcTest, EnvironmentDescribesTheCards) {
    pc::MachineConfig config;
    config.soundBlaster = pc::SoundBlasterConfig{0x240, 7, 3, 7, 6};
    config.ultraSound = pc::UltraSoundConfig{};
    config.ultraSound->variable = "250,1,1,11,5";
    config.environment = {"PROMPT=$P$G"};
    powerOn(config);
    // Functions 62h and 51h both return the PSP's segment in BX, so they must lead to the same
    // block.
    for (uint8_t function : {0x62, 0x51}) {
        Environment env = readEnvironment(function);
        EXPECT_EQ(env.strings, (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\",
                                                         "BLASTER=A240 I7 D3 H7 T6", "ULTRASND=250,1,1,11,5",
                                                         "PROMPT=$P$G"}));
        EXPECT_EQ(env.program, "C:\\INVITE.EXE");
    }
    // BX still holds the segment from the last call in the loop; CDh is the opcode of INT.
    EXPECT_EQ(pc::seg(pc::cpu.bx())[0], 0xCD);  // INT 20h at PSP:0000
}

TEST_F(VpcTest, EnvironmentWithoutCards) {
    EXPECT_EQ(readEnvironment(0x62).strings, (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"}));
}

TEST_F(VpcTest, ConventionalEndBoundsTheHeap) {
    pc::MachineConfig config;
    config.conventionalEnd = 0x50000;
    powerOn(config);
    EXPECT_EQ(rt::heapEnd(), 0x50000u);
    // Nothing is allocated yet, so the largest block is the whole stretch from the heap's origin
    // to its end.
    EXPECT_EQ(rt::maxAvail(), 0x50000u - rt::heapOrigin());
}

TEST(HostCards, ReadFromBlasterAndUltrasnd) {
    // A field that is absent or malformed keeps its default of port 220h, IRQ 5, DMA 1, high DMA 5
    // and type 6, without spoiling its neighbours: "A260 I7" changes the port and the IRQ alone.
    // Ports are read as hexadecimal, the other values as decimal, so "i10" is IRQ 10.
    struct Case {
        const char* blaster;
        const char* ultrasnd;
        pc::SoundBlasterConfig sb;
        int gusPort;  // -1: none
    } cases[] = {
        {nullptr, nullptr, {0x220, 5, 1, 5, 6}, -1},
        {"", "", {0x220, 5, 1, 5, 6}, -1},
        {"A240 I7 D3 H6 T4", nullptr, {0x240, 7, 3, 6, 4}, -1},
        {"a230 i10 d0 h7 t6", nullptr, {0x230, 10, 0, 7, 6}, -1},
        {"A220 I5 D1 H5 P330 T6 E620", nullptr, {0x220, 5, 1, 5, 6}, -1},  // unknown fields
        {"  A260\tI7   ", nullptr, {0x260, 7, 1, 5, 6}, -1},
        {"AZZZ I99 Dx H D9 T", nullptr, {0x220, 5, 1, 5, 6}, -1},  // malformed values
        {"A2 I-1 D1x H4", nullptr, {0x220, 5, 1, 5, 6}, -1},
        {"H1", nullptr, {0x220, 5, 1, 1, 6}, -1},  // 16-bit transfers on an 8-bit channel
        {nullptr, "240,1,1,11,5", {0x220, 5, 1, 5, 6}, 0x240},
        {nullptr, "26C", {0x220, 5, 1, 5, 6}, 0x26C},
        {nullptr, "2x0,1,1,11,5", {0x220, 5, 1, 5, 6}, -1},
        {nullptr, "24", {0x220, 5, 1, 5, 6}, -1},
    };
    for (const Case& c : cases) {
        pc::MachineConfig config = pc::MachineConfig::withHostCards(c.blaster, c.ultrasnd);
        // A null pointer must not be made into a std::string, so an unset variable gets a label of
        // its own.
        std::string what = std::string(c.blaster ? c.blaster : "(none)") + " / " + (c.ultrasnd ? c.ultrasnd : "(none)");
        // Stops the test here if there is no card, because the lines below look inside the
        // optional.
        ASSERT_TRUE(config.soundBlaster) << what;
        EXPECT_EQ(config.soundBlaster->port, c.sb.port) << what;
        EXPECT_EQ(config.soundBlaster->irq, c.sb.irq) << what;
        EXPECT_EQ(config.soundBlaster->dma, c.sb.dma) << what;
        EXPECT_EQ(config.soundBlaster->highDma, c.sb.highDma) << what;
        EXPECT_EQ(config.soundBlaster->type, c.sb.type) << what;
        EXPECT_EQ(config.ultraSound.has_value(), c.gusPort >= 0) << what;
        if (config.ultraSound) {
            EXPECT_EQ(config.ultraSound->port, c.gusPort) << what;
            // The host's text is kept whole, while the port is taken from its first field.
            EXPECT_EQ(config.ultraSound->variable, c.ultrasnd) << what;
        }
    }
}

} // namespace

// The PC the host powers on: its cards and its memory from the environment.
#include <gtest/gtest.h>
#include <map>
#include <string>
#include "host/common/machine_settings.h"

namespace {

// Builds a pc::MachineConfig through host::machineForHost, with a map answering for the
// environment, and checks the sound cards and memory sizes in it. The first test shows that the
// audio flag decides whether there are cards at all. The second sets one size at a time and
// compares all three, so a value that is refused, or meant for another size, is seen to leave the
// rest at their defaults.
pc::MachineConfig machineFor(bool audio, const std::map<std::string, std::string>& environment,
                             std::vector<std::string>& warnings) {
    return host::machineForHost(
        audio,
        [&](const char* name) -> const char* {
            auto it = environment.find(name);
            // Null stands for an unset name; an empty value is a different case, which the memory
            // table expects to draw a warning.
            return it == environment.end() ? nullptr : it->second.c_str();
        },
        warnings);
}

TEST(MachineSettings, CardsOnlyWhereTheHostCanBeHeard) {
    std::vector<std::string> warnings;
    // Both card variables are set, yet without audio neither card may appear.
    pc::MachineConfig silent = machineFor(false, {{"BLASTER", "A220 I5 D1"}, {"ULTRASND", "240,1,1,11,5"}}, warnings);
    EXPECT_FALSE(silent.soundBlaster);
    EXPECT_FALSE(silent.ultraSound);
    // BLASTER is left out, and a Sound Blaster at 0x220 is still expected. The UltraSound's port
    // is the first ULTRASND number read as hexadecimal: "240" gives 0x240.
    pc::MachineConfig heard = machineFor(true, {{"ULTRASND", "240,1,1,11,5"}}, warnings);
    ASSERT_TRUE(heard.soundBlaster);
    EXPECT_EQ(heard.soundBlaster->port, 0x220);
    ASSERT_TRUE(heard.ultraSound);
    EXPECT_EQ(heard.ultraSound->port, 0x240);
    EXPECT_TRUE(warnings.empty());
}

TEST(MachineSettings, MemorySizesAndTheirBounds) {
    struct Case {
        const char* name;
        const char* value;
        bool warns;
        // Expected sizes in bytes, though the variables are in KiB: "256" becomes 256 * 1024 =
        // 262144. A row that warns expects the defaults of 640 KiB, 4 MiB and 1 MiB. For EMS, 0 is
        // a good value and gives none, while the twenty-digit number is too large for 64 bits.
        uint32_t memory, ems, gus;
    } cases[] = {
        {"INVITE_PC_MEMORY_KB", "256", false, 256 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_MEMORY_KB", "80", false, 80 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_MEMORY_KB", "79", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_MEMORY_KB", "641", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_MEMORY_KB", "", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_MEMORY_KB", "12k", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_EMS_KB", "0", false, 640 * 1024, 0, 1u << 20},
        {"INVITE_PC_EMS_KB", "64", false, 640 * 1024, 64 * 1024, 1u << 20},
        {"INVITE_PC_EMS_KB", "-1", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_EMS_KB", "99999999999999999999", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "256", false, 640 * 1024, 4u << 20, 256 * 1024},
        {"INVITE_PC_GUS_KB", "512", false, 640 * 1024, 4u << 20, 512 * 1024},
        {"INVITE_PC_GUS_KB", "768", false, 640 * 1024, 4u << 20, 768 * 1024},
        {"INVITE_PC_GUS_KB", "1024", false, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "2048", true, 640 * 1024, 4u << 20, 1u << 20},
        // The card's memory is whole banks of 256 KiB; the kit counts banks.
        {"INVITE_PC_GUS_KB", "300", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "257", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "1000", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "255", true, 640 * 1024, 4u << 20, 1u << 20},
        {"INVITE_PC_GUS_KB", "0", true, 640 * 1024, 4u << 20, 1u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        std::vector<std::string> warnings;
        // ULTRASND is set in every row so that there is a card whose memory can be read below.
        pc::MachineConfig config = machineFor(true, {{c.name, c.value}, {"ULTRASND", "240"}}, warnings);
        // Must stop the row on a mismatch, because warnings[0] is read next.
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        // The warning names what would have been taken.
        if (c.warns && std::string(c.name) == "INVITE_PC_GUS_KB") {
            EXPECT_EQ(warnings[0], std::string("INVITE_PC_GUS_KB=") + c.value +
                                       " is not 256, 512, 768 or 1024 KiB; ignoring it");
        }
        EXPECT_EQ(config.conventionalEnd, c.memory);
        EXPECT_EQ(config.emsBytes, c.ems);
        ASSERT_TRUE(config.ultraSound);
        EXPECT_EQ(config.ultraSound->memoryBytes, c.gus);
    }
}

} // namespace

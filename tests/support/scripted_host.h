// A host for tests: no window, a clock the test advances, keys the test
// types, console output collected in a string.
#pragma once
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/pc_keys.h"

namespace testing_support {

using Key = pc::PcKey;
using pc::keyDown, pc::keyEnter, pc::keyEsc, pc::keyF1, pc::keyUp;

class ScriptedHost : public pc::Host {
public:
    std::string console;
    std::vector<uint8_t> modes;  // every mode set, in order
    std::deque<Key> pending;     // typed when the program blocks on an empty keyboard
    pc::TimeOfDay time{12, 34, 56, 78};
    int polls = 0, emptyPolls = 0;
    // Called on every keyboard poll; a test can type or advance the clock here.
    std::function<void()> onPoll;

    void videoModeChanged(uint8_t mode) override { modes.push_back(mode); }
    void consoleWrite(std::string_view text) override { console.append(text); }
    void keyboardPolled(bool empty) override {
        ++polls;
        if (empty) ++emptyPolls;
        if (onPoll) onPoll();
    }
    void waitForKey() override {
        if (pending.empty()) throw std::logic_error("the program waits for a key and none is scripted");
        pc::keyboardPush(pending.front().scanCode, pending.front().ascii);
        pending.pop_front();
    }
    pc::TimeOfDay timeOfDay() override { return time; }

    // What each card played: the formats it opened, in order, and its bytes.
    struct CardAudio {
        std::vector<pc::AudioFormat> formats;
        std::vector<uint8_t> bytes;
        int closes = 0;
    };
    std::map<pc::AudioCard, CardAudio> audio;
    bool audioOpen(pc::AudioCard card, const pc::AudioFormat& format) override {
        audio[card].formats.push_back(format);
        return true;
    }
    void audioWrite(pc::AudioCard card, const uint8_t* bytes, size_t count) override {
        audio[card].bytes.insert(audio[card].bytes.end(), bytes, bytes + count);
    }
    void audioClose(pc::AudioCard card) override { ++audio[card].closes; }
};

} // namespace testing_support

// libopenmpt plays the module from the bytes the kit keeps: from order 0 at
// speed 6 and 125 BPM, following the song's own position jumps for ever,
// back to order 0 where the song ends (the header's restart byte is not
// used), channels panned as on the Amiga.
// Render settings, on purpose: no interpolation for the software-mixed
// cards (the mixers of the time took the nearest sample), linear for the
// UltraSound (the GF1 interpolates); full stereo separation, so the Amiga
// panning is hard left and right.
#include "sound/kit_player.h"
#include <algorithm>
#include <cstring>
#include <exception>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <sstream>
#include <vector>
#include "sound/kit_devices.h"
#include "sound/kit_driver.h"
#include "sound/kit_module.h"

namespace {
std::unique_ptr<openmpt::module> player;
KitModule* adopted = nullptr;
bool channelsOpen = false;
std::vector<int16_t> scratch;

void silence(uint8_t* to, uint32_t frames, uint8_t mode) {
    std::memset(to, mode & mode16Bit ? 0 : 0x80, size_t(frames) * frameBytes(mode));
}

// libopenmpt goes on at the header's restart byte where a song ends, when
// the byte names one of the song's positions: the copy it plays has 0 there.
// A byte past the song is left as it is, since libopenmpt also reads it as a
// hint of the tracker that wrote the module (7Fh).
void withoutRestart(std::vector<uint8_t>& bytes) {
    constexpr size_t songLengthAt = 950, restartAt = 951, orderAt = 952;
    unsigned length = bytes[songLengthAt];
    if (length > 128) length = 128;
    if (length == 0)  // counted from the order table, as libopenmpt does
        for (length = 128; length > 1 && bytes[orderAt + length - 1] == 0;) --length;
    if (bytes[restartAt] < length) bytes[restartAt] = 0;
}

// Reads frames; should the player stop all the same, it starts again at order 0.
uint32_t readFrames(int16_t* to, uint32_t frames, uint32_t rate, bool stereo) {
    uint32_t done = 0;
    int restarts = 0;
    while (done < frames) {
        size_t want = frames - done, got;
        if (stereo) got = player->read_interleaved_stereo(int32_t(rate), want, to + done * 2);
        else got = player->read(int32_t(rate), want, to + done);
        if (got == 0) {
            if (++restarts > 1) break;  // nothing to play even from the start
            player->set_position_order_row(0, 0);
            continue;
        }
        restarts = 0;
        done += uint32_t(got);
    }
    return done;
}
} // namespace

// The player mixes the module's channels itself: opening them only marks the stage.
KitError kitOpenChannels(uint16_t) {
    channelsOpen = true;
    return KitError::ok;
}

KitError kitCloseChannels() {
    channelsOpen = false;
    return KitError::ok;
}

KitError kitStartPlayer(KitModule* module) {
    if (!channelsOpen) return KitError::channelsNotOpen;
    std::vector<uint8_t> bytes = kitModuleBytes(module);
    withoutRestart(bytes);
    try {
        std::ostringstream log;
        // No dither: it draws on a random source, and the same run must give the same samples.
        std::map<std::string, std::string> ctls{{"play.at_end", "continue"}, {"dither", "0"}};
        auto m = std::make_unique<openmpt::module>(bytes, log, ctls);
        m->set_repeat_count(-1);  // a jump back is the song's own loop
        m->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
        m->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, module->samplesOnCard ? 2 : 1);
        m->set_position_order_row(0, 0);
        player = std::move(m);
    } catch (const std::exception&) {
        return KitError::invalidModule;
    }
    return KitError::ok;
}

KitError kitStopPlayer() {
    player.reset();
    return KitError::ok;
}

void kitAdoptModule(KitModule* module) { adopted = module; }

void kitForgetModule() {
    delete adopted;
    adopted = nullptr;
}

KitError kitFreeModule() {
    if (!adopted) return KitError::ok;
    // Deleted however this ends: an end of the program at the calls below
    // (a break during the exit) unwinds through here.
    std::unique_ptr<KitModule> m(adopted);
    adopted = nullptr;
    KitError result = KitError::ok;
    if (m->patternData.allocated && kitEmsFree(m->patternData) != KitError::ok) result = KitError::emmFailure;
    if (m->sampleData.allocated && kitEmsFree(m->sampleData) != KitError::ok) result = KitError::emmFailure;
    if (m->header != pc::FarPtr{}) kitMemFree(m->header, 1084);
    return result;
}

void kitRenderFrames(uint8_t* to, uint32_t frames) {
    DeviceOutput out = kitDeviceOutput();
    if (!player || out.rate_hz == 0) return silence(to, frames, out.mode);
    bool stereo = out.mode & modeStereo;
    scratch.resize(size_t(frames) * (stereo ? 2 : 1));
    uint32_t got = 0;
    try {
        got = readFrames(scratch.data(), frames, out.rate_hz, stereo);
    } catch (const std::exception&) {
        player.reset();  // the music stops; the program runs on
    }
    std::fill(scratch.begin() + ptrdiff_t(got) * (stereo ? 2 : 1), scratch.end(), int16_t(0));
    if (out.mode & mode16Bit) {
        std::memcpy(to, scratch.data(), scratch.size() * 2);
    } else {
        for (size_t i = 0; i < scratch.size(); ++i) to[i] = uint8_t((scratch[i] >> 8) + 128);
    }
}

PlayerPosition kitPlayerPosition() {
    if (!player) return {};
    return {player->get_current_order(), player->get_current_row(), true};
}

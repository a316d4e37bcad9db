// Reading a ProTracker module: the 1084-byte header (title, 31 instrument
// headers of 30 bytes, song length, restart byte, 128 order entries, the
// signature at 1080), the patterns (64 rows of 4 bytes a channel, as many
// as the highest order entry + 1) and the sample data, in that order.
#include "sound/kit_module.h"
#include <algorithm>
#include <cstring>
#include "sound/kit_driver.h"
#include "sound/kit_files.h"
#include "sound/kit_player.h"

// Loads a module file into a KitModule and gets it ready to play. kitReadModule works out the
// pattern and sample sizes from the header, then streams the rest of the file forward into
// expanded memory, or the samples into card memory where the driver reports some free. Since the
// file is read in order, the patterns must be stored before the samples. kitStartPlayback then
// opens the channels and starts the player, which calls kitModuleBytes to join the stored parts
// into one image again.
const ModulePlayer modPlayer{"ProTracker"};

namespace {
constexpr uint32_t headerBytes = 1084, signatureAt = 1080, orderAt = 952, instrumentsAt = 20;
// Upper bound for the heap buffer, well inside the 16-bit size that kitMemAlloc takes.
constexpr uint16_t transferBytes = 4096;

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

struct Signature {
    const char* text;  // '#' stands for a decimal digit
    uint16_t channels; // 0: from the digits
};
// Tried in order; every byte must match.
constexpr Signature signatures[] = {{"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"OCTA", 8},
                                    {"#CHN", 0}, {"##CH", 0}, {"TDZ#", 0}};

const DeviceDriver& driver() { return currentDriver(); }

// Reads `count` bytes of the file through one small heap buffer, handing
// each piece to `store` with its offset: expanded memory or card memory.
template <typename Store> KitError readThrough(KitFile& file, uint32_t count, Store store) {
    // Leaves before the buffer is asked for: kitMemAlloc refuses a size of 0, so an empty part
    // would end as an error.
    if (count == 0) return KitError::ok;
    uint16_t size = uint16_t(std::min<uint32_t>(count, transferBytes));
    pc::FarPtr buffer;
    if (KitError e = kitMemAlloc(size, buffer); e != KitError::ok) return e;
    KitError result = KitError::ok;
    for (uint32_t done = 0; done < count && result == KitError::ok;) {
        // The last piece is cut to what is left: 9216 bytes go as 4096, 4096 and 1024.
        uint32_t n = std::min<uint32_t>(count - done, size);
        result = kitFileRead(file, buffer, n);
        if (result == KitError::ok) result = store(done, pc::at(buffer), n);
        done += n;
    }
    // Reached after a failed read or store too, so the buffer goes back either way. The result of
    // the free is dropped to keep the first error.
    kitMemFree(buffer, size);
    return result;
}

KitError readIntoEms(KitFile& file, EmsBlock& block, uint32_t count) {
    return readThrough(file, count, [&](uint32_t offset, const uint8_t* bytes, uint32_t n) {
        return kitEmsWrite(block, offset, bytes, n);
    });
}

KitError readIntoCard(KitFile& file, uint32_t address, uint32_t count) {
    // Offsets from readThrough start at 0 for the sample data, so the card address is added to
    // each.
    return readThrough(file, count, [&](uint32_t offset, const uint8_t* bytes, uint32_t n) {
        return driver().cardWrite(address + offset, bytes, n);
    });
}

void failReading(KitFile& file, KitError code) {
    // The close must come first, because kitFatalError ends the program. Its own result is
    // ignored, so the caller's code is the one reported.
    if (file.record != pc::FarPtr{}) kitFileClose(file);
    kitFatalError(code);
}
} // namespace

uint16_t moduleChannels(const uint8_t signature[4]) {
    for (const Signature& row : signatures) {
        uint16_t value = 0;
        bool match = true;
        for (int i = 0; i < 4 && match; ++i) {
            if (row.text[i] == '#') {
                match = digit(signature[i]);
                // Digits add up from the left, and value starts at 0 again for each row: "6CHN"
                // gives 6, "12CH" fails the "#CHN" row at its second character and gives 12 on the
                // next. After a character that is no digit the value is nonsense, but match is
                // false and the row is dropped.
                value = uint16_t(value * 10 + (signature[i] - '0'));
            } else {
                match = signature[i] == uint8_t(row.text[i]);
            }
        }
        if (!match) continue;
        uint16_t channels = row.channels ? row.channels : value;
        return channels;  // a count of 0 is refused by the caller, as a signature that fits nothing
    }
    return 0;
}

KitModule* kitReadModule(const char* fileName, const ModulePlayer* player, InstrumentHook hook) {
    auto* m = new KitModule;
    m->player = player;
    // Adopted while still empty, so kitFreeModule can find it if a later step ends the program;
    // that function frees only blocks marked allocated and a header that is not null.
    kitAdoptModule(m);
    kitStageDone(KitStage::module);

    KitFile file;
    if (KitError e = kitMemAlloc(headerBytes, m->header); e != KitError::ok) kitFatalError(e);
    if (KitError e = kitFileOpen(fileName, KitFileMode::read, file); e != KitError::ok) kitFatalError(e);
    if (KitError e = kitFileRead(file, m->header, headerBytes); e != KitError::ok) failReading(file, e);

    const uint8_t* header = pc::at(m->header);
    m->channels = moduleChannels(header + signatureAt);
    if (m->channels == 0) failReading(file, KitError::invalidModule);
    uint8_t highest = 0;
    // The song length plays no part: a pattern named only in an entry past the end still takes
    // room in the file, and leaving it out would put the start of the samples in the wrong place.
    for (uint32_t i = 0; i < 128; ++i) highest = std::max(highest, header[orderAt + i]);
    m->patterns = uint16_t(highest + 1);
    // With 4 channels a pattern takes 1024 bytes, so a highest entry of 11 means 12 patterns and
    // 12288 bytes.
    m->patternBytes = uint32_t(m->patterns) * 64 * m->channels * 4;
    m->sampleLengths.resize(31);
    m->sampleBytes = 0;
    for (uint32_t i = 0; i < 31; ++i) {
        const uint8_t* instrument = header + instrumentsAt + i * 30;
        // The length is a big-endian count of 16-bit words: bytes 12h 34h give 1234h = 4660 words,
        // or 9320 bytes.
        m->sampleLengths[i] = uint32_t(instrument[22] << 8 | instrument[23]) * 2;
        m->sampleBytes += m->sampleLengths[i];
    }

    if (KitError e = kitEmsAlloc(m->patternBytes, m->patternData); e != KitError::ok) failReading(file, e);
    if (KitError e = readIntoEms(file, m->patternData, m->patternBytes); e != KitError::ok) failReading(file, e);

    uint32_t onCard = driver().cardMemoryFree();
    if (onCard > 0) {
        // Compared before the first sample byte is read, so a set that is too large never reaches
        // the card in part.
        if (m->sampleBytes > onCard) failReading(file, KitError::outOfCardMemory);
        m->samplesOnCard = true;
        m->cardAddress = 0;
        if (KitError e = readIntoCard(file, m->cardAddress, m->sampleBytes); e != KitError::ok) failReading(file, e);
    } else if (m->sampleBytes > 0) {
        if (KitError e = kitEmsAlloc(m->sampleBytes, m->sampleData); e != KitError::ok) failReading(file, e);
        if (KitError e = readIntoEms(file, m->sampleData, m->sampleBytes); e != KitError::ok) failReading(file, e);
    }
    // Called with 0 to 30 once all sample data is in place, also for instruments of length 0.
    if (hook)
        for (uint16_t i = 0; i < 31; ++i) hook(i);
    // Not through failReading, which would try to close the same file a second time.
    if (KitError e = kitFileClose(file); e != KitError::ok) kitFatalError(e);
    return m;
}

void kitStartPlayback(KitModule* module, uint16_t extraChannels) {
    // Must come before kitStartPlayer, which returns channelsNotOpen otherwise.
    kitCheck(kitOpenChannels(uint16_t(module->channels + extraChannels)));
    kitStageDone(KitStage::channels);
    kitCheck(kitStartPlayer(module));
    kitStageDone(KitStage::player);
}

std::vector<uint8_t> kitModuleBytes(KitModule* m) {
    std::vector<uint8_t> bytes(headerBytes + m->patternBytes + m->sampleBytes);
    std::memcpy(bytes.data(), pc::at(m->header), headerBytes);
    uint8_t* patterns = bytes.data() + headerBytes;
    uint8_t* samples = patterns + m->patternBytes;
    kitCheck(kitEmsRead(m->patternData, 0, patterns, m->patternBytes));
    // Reads back from wherever kitReadModule put the samples; with no sample data off the card,
    // sampleData was never allocated and must not be read.
    if (m->samplesOnCard) kitCheck(driver().cardRead(m->cardAddress, samples, m->sampleBytes));
    else if (m->sampleBytes > 0) kitCheck(kitEmsRead(m->sampleData, 0, samples, m->sampleBytes));
    return bytes;
}

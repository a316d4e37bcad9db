#include "machine/memory_services.h"
#include <string>
#include "machine/timer_service.h"
#include "platform/cpu.h"
#include "platform/ports.h"
#include "platform/runtime.h"

void setGraphicsMode() {
    pc::cpu.setAx(0x0013);
    pc::interrupt(0x10);
}

void setTextMode() {
    pc::cpu.setAx(0x0003);
    pc::interrupt(0x10);
}

void setDacEntry(uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
    pc::out8(0x3C8, uint8_t(index));
    pc::out8(0x3C9, uint8_t(red));
    pc::out8(0x3C9, uint8_t(green));
    pc::out8(0x3C9, uint8_t(blue));
}

pc::FarPtr allocSegment(uint16_t size) {
    pc::FarPtr p = rt::getMem(size);
    while (p.offset != 0) {
        rt::freeMem(p, size);
        rt::getMem(1);  // a filler that moves the heap past the misaligned spot; never released
        p = rt::getMem(size);
    }
    return p;
}

[[noreturn]] void fatalExit(pc::FarPtr message) {
    if (timerServiceRunning()) timerStop();
    setTextMode();
    std::string text;
    for (uint32_t at = pc::linear(message); pc::memory[at] != 0 && text.size() < 0xFFFF; ++at) text += char(pc::memory[at]);
    rt::writeLine(text);
    // A failure, so the shell or script that started the program can tell.
    rt::halt(1);
}

void errorTrace(uint16_t, uint16_t) {}

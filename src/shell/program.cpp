/*
 * Runs the intro from start-up through a polled frame loop to the credits in text mode. Start-up
 * attaches the timer first, then allocates buffers, loads the data and draws the first screen,
 * hooking up the animation tick only near the end. Each loop pass takes at most one key press,
 * builds matrices from the tick-driven clock, renders into the work buffer, copies half of it to
 * the screen and restores that half from the backdrop. An exit procedure backs up the normal exit
 * path.
 */
#include "shell/program.h"
#include <cstring>
#include "backdrop/backdrop.h"
#include "data/embedded.h"
#include "machine/memory_services.h"
#include "machine/timer_service.h"
#include "pager/pager.h"
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/pc_keys.h"
#include "platform/runtime.h"
#include "render3d/depth_sort.h"
#include "render3d/fixed_point.h"
#include "render3d/matrices.h"
#include "render3d/objects.h"
#include "render3d/rasterizer.h"
#include "render3d/render_state.h"
#include "render3d/scene.h"
#include "shell/shell_state.h"
#include "sound/sound.h"

volatile uint16_t animClock;
uint16_t pageIndex;
uint8_t quitRequested;

namespace {

// Copies in 32-bit moves, as the frame loop always did.
void moveDwords(uint8_t* to, const uint8_t* from, int count) {
    // The count is in 4-byte units: 8000 moves copy 32000 bytes. Going through memcpy keeps
    // unaligned pointers legal.
    for (int i = 0; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, from + i * 4, 4);
        std::memcpy(to + i * 4, &v, 4);
    }
}

// Every end of the program passes here: the interrupt handlers live in the
// program's memory and must be off the vectors before it goes.
void shellExitProc() {
    // After exitSequence has stopped the timer there is nothing left to undo, and the credits stay
    // on the screen.
    if (!timerServiceRunning()) return;
    soundStop();
    timerStop();
    if (pc::videoMode() != 0x03) setTextMode();
}

// Ctrl-Break, a closed window or a signal: the orderly way out that Esc takes.
void breakHandler() { exitSequence(); }
} // namespace

// Runs inside the timer interrupt, so it saves the registers and loads the program's own data
// segment before touching its data. The 16-bit clock wraps: 65535 + 3 gives 2.
void animationTick() {
    pc::Registers saved = pc::cpu;
    pc::cpu.ds = rt::dataSegment;
    animClock = uint16_t(animClock + 3);
    pc::cpu = saved;
}

void resetProgramState() {
    animClock = 0;
    pageIndex = 0;
    quitRequested = 0;
    resetPagerState();
    resetBackdropState();
    resetRendererState();
    resetTimerService();
}

void startUp() {
    timerAttach();
    soundKitInitialise();
    rt::addExitProc(shellExitProc);
    // DOS raises interrupt 23h on Ctrl-Break.
    rt::setIntVec(0x23, pc::installRoutine(pc::programCodeSegment, breakHandler, "breakHandler"));

    loadFont(fontData);
    textTarget = {0, pc::graphicsSegment};
    allocSortTable();
    workBuffer = allocSegment(65535).segment;
    vertexTable = allocSegment(4500).segment;
    faceTable = allocSegment(4500).segment;
    projectedTable = allocSegment(4500).segment;
    textureBank = allocSegment(65535).segment;
    loadTexture();
    buildSineTables();
    animClock = 0;
    std::memset(cameraAngles, 0, sizeof cameraAngles);
    cameraPosition[0] = cameraPosition[1] = 0;
    cameraPosition[2] = 1000;
    loadObject(0, objectFile0());
    loadObject(1, objectFile1());
    std::memset(pc::seg(workBuffer), 0, 64000);
    timerStart();
    soundSetup();
    soundPlayModule("skyg1az.mod");
    setGraphicsMode();
    // Hooked up after the slow loading, so the clock still stands at 0 when the first frames are
    // near.
    timerSetCallback(pc::installRoutine(pc::programCodeSegment, animationTick, "animationTick"));
    composeStaticScreen(workBuffer);
    showPage(pageIndex);
}

void frameLoopPass() {
    if (rt::keyPressed()) {
        uint8_t code = rt::readKey();
        // Extended keys arrive as 0 followed by a scan code. The second read must happen even for
        // keys not used here, or the next pass would take the scan code for a character.
        if (code == 0) {
            uint8_t scan = rt::readKey();
            if (scan == pc::scanUp && pageIndex > 0) {
                --pageIndex;
                showPage(pageIndex);
            } else if (scan == pc::scanDown && pageIndex < lastPageIndex) {
                ++pageIndex;
                showPage(pageIndex);
            }
        } else if (code == pc::charEscape) {
            quitRequested = 1;
        }
    }
    // The clock is read once for the matrices, so a tick during the call cannot mix two times in
    // them.
    composeFrameMatrices(animClock);
    drawScene();
    // Offsets 32000 to 63999 are the lower half of the 64000-byte screen. The frame must be shown
    // before the next line wipes it from the work buffer.
    moveDwords(pc::seg(pc::graphicsSegment) + 32000, pc::seg(workBuffer) + 32000, 8000);
    moveDwords(pc::seg(workBuffer) + 32000, pc::seg(backdropBuffer) + 32000, 8000);
}

void composePageScreen(uint16_t page, uint16_t clock) {
    pageIndex = page;
    showPage(pageIndex);
    animClock = clock;
    frameLoopPass();
}

std::vector<std::string> creditsLines() {
    auto person = [](const char* label, const char* first, const char* initials, const char* surname) {
        char line[96];
        // Fixed columns: the dash follows 13 characters of label, the first name starts at offset
        // 15, the initials at 22 and the surname at 28.
        std::snprintf(line, sizeof line, "%-13s- %-7s%-6s%s", label, first, initials, surname);
        return std::string(line);
    };
    char soundLine[96];
    std::snprintf(soundLine, sizeof soundLine, "%-13s- %s", "Sound System",
                  "LETO sound kit and libopenmpt, by their authors");
    return {" LETO 1996 invitation intro, released in July 1996.",
            " All rights in this work belong to their respective authors:",
            "",
            person("Music", "Ivar", "J.", "Lindqvel"),
            person("Background", "Petra", "S.", "Havmoor"),
            person("Logo", "Aldo", "K.", "Verhaast"),
            person("Code", "Tomas", "E.", "Brekkum"),
            person("Add. Code", "Nils", "O.", "Fjerdal"),
            person("Design", "Lene", "M.", "Rosvik"),
            soundLine,
            "",
            " - Copy and spread it freely - ",
            "",
            "Please do respect the opening hours!",
            ""};
}

[[noreturn]] void exitSequence() {
    soundStop();
    if (timerServiceRunning()) timerStop();
    setTextMode();
    for (const std::string& line : creditsLines()) rt::writeLine(line);
    rt::halt(0);
}

[[noreturn]] void programMain() {
    startUp();
    // The test comes after the pass, so the pass that reads Esc still draws its frame.
    do frameLoopPass();
    while (!quitRequested);
    exitSequence();
}

// The program: start-up, the frame loop, the exit sequence and credits.
#pragma once
#include <string>
#include <vector>

// Runs the program to its end; returns only by ProgramExit.
[[noreturn]] void programMain();

// The parts of programMain, for tests and offline tools.
void startUp();
void frameLoopPass();     // one pass: key, matrices, scene, present, restore
[[noreturn]] void exitSequence();
std::vector<std::string> creditsLines();
void animationTick();
void resetProgramState();  // every global back to zero, as at program start
// After startUp: the screen as it stands with `page` shown and one frame
// drawn at animation clock `clock` (what screenshots and golden images show).
void composePageScreen(uint16_t page, uint16_t clock);

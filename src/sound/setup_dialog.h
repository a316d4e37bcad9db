// The kit's first-run setup dialog in 80 x 25 text mode: the card and its
// resources chosen from lists, drawn through the BIOS, keys read through
// the runtime.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The device kitDetectDevice found when the dialog opened.
extern int16_t detectedDevice;

// 1 when every question asked was answered, 0 after Esc in a list or a
// break (Ctrl-Break, a closed window, a signal) anywhere in the dialog. The
// settings and the current device change as the user answers.
int16_t kitRunSetupDialog();

// A titled list of which up to 14 rows show at a time; the current row
// starts at `first` and is always in view. Up and Down move it, Enter picks
// it (its index), Esc gives -1.
int16_t chooseFromList(const char* title, const std::vector<std::string>& rows, int16_t first);

// A one-line entry of at most `limit` characters under its prompt, empty at
// the start; Enter gives the text, Esc nothing. The cursor is hidden again
// when it ends.
std::optional<std::string> enterText(const char* prompt, uint8_t limit);

// Colours of the dialog, for tests that read the screen.
inline constexpr uint8_t dialogAttribute = 0x1F;     // bright white on blue
inline constexpr uint8_t highlightAttribute = 0x70;  // black on grey

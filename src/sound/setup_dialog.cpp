// The setup dialog. The screen: the title on row 0, the help line on row
// 23, and between them one double-framed window at a time for the
// question being asked. Everything is drawn through INT 10h: 00h mode,
// 01h cursor shape, 02h cursor position, 06h clear a box, 09h character
// and attribute; keys come through the runtime's console reads.
#include "sound/setup_dialog.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include "platform/bios.h"
#include "platform/cpu.h"
#include "platform/pc_keys.h"
#include "platform/runtime.h"
#include "sound/kit_devices.h"

// Asks for the sound settings on a text screen and writes the answers into soundSettings.
// kitRunSetupDialog takes over INT 23h, draws the screen, detects the device and runs the
// questions, the card first because its device entry decides which others follow. Lists go through
// chooseFromList and typed numbers through enterText; both open a window and read keys until Enter
// or Esc. Esc in a list ends the setup, while Esc at a typed number keeps the earlier value and
// goes on. Answers are stored as they are given, so a cancelled run can leave the first ones
// changed.
int16_t detectedDevice = -1;

namespace {
constexpr const char* dialogTitle = "MIDAS Sound System v0.40a configuration";
constexpr const char* helpLine = "Use arrows to select, Enter to confirm or Esc to cancel";
constexpr uint8_t titleAttribute = 0x30, helpAttribute = 0x1E, entryAttribute = 0x30, markAttribute = 0x1E;
constexpr uint8_t titleRow = 0, helpRow = 23, areaTop = 2, areaBottom = 21;
// Fourteen rows plus title, separator and two frame lines make a window 18 high, which fits the 20
// rows from areaTop to areaBottom.
constexpr int screenColumns = 80, visibleRows = 14;
// Start line in the high byte, end line in the low byte; bit 5 of the start line turns the cursor
// off.
constexpr uint16_t cursorHidden = 0x2000, cursorUnderline = 0x0607;
using pc::scanDown, pc::scanUp;
constexpr uint8_t keyEnter = pc::charEnter, keyEscape = pc::charEscape, keyBackspace = pc::charBackspace;
// Code page 437 double-line frame.
constexpr uint8_t frameTopLeft = 0xC9, frameTopRight = 0xBB, frameBottomLeft = 0xC8, frameBottomRight = 0xBC,
                  frameHorizontal = 0xCD, frameVertical = 0xBA, frameTeeLeft = 0xCC, frameTeeRight = 0xB9,
                  arrowUp = 0x18, arrowDown = 0x19;

// Loads all four registers on each call, so nothing left by an earlier interrupt reaches the BIOS.
// BH stays 0 for the cursor and character calls, which selects page 0.
void video(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
    pc::cpu.setAh(ah);
    pc::cpu.setAl(al);
    pc::cpu.setBx(bx);
    pc::cpu.setCx(cx);
    pc::cpu.setDx(dx);
    pc::interrupt(0x10);
}

void setMode3() { video(0x00, 0x03, 0, 0, 0); }
void cursorShape(uint16_t shape) { video(0x01, 0, 0, shape, 0); }
void moveCursor(int row, int column) { video(0x02, 0, 0, 0, uint16_t(row << 8 | column)); }
// AL = 0 makes function 06h blank the whole box instead of scrolling it; the attribute for the
// blanks goes in BH, hence the shift.
void clearBox(int top, int left, int bottom, int right, uint8_t attribute) {
    video(0x06, 0, uint16_t(attribute << 8), uint16_t(top << 8 | left), uint16_t(bottom << 8 | right));
}
void putChars(int row, int column, uint8_t ch, uint8_t attribute, int count) {
    // A negative count would become a huge one in the 16-bit CX.
    if (count <= 0) return;
    // Function 09h writes at the cursor and leaves it there, so the position has to be set for
    // each call.
    moveCursor(row, column);
    video(0x09, ch, attribute, uint16_t(count), 0);
}
void putText(int row, int column, std::string_view text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) putChars(row, column + int(i), uint8_t(text[i]), attribute, 1);
}
// A width of 20 in a span of 30 from column 25 starts at 30. Text wider than the span starts at
// its left edge.
int centredColumn(int width, int left = 0, int span = screenColumns) { return left + std::max(0, (span - width) / 2); }

struct Box {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// A framed window of the given inside size, centred between the title and
// the help line, on an otherwise cleared area.
Box openWindow(int innerWidth, int innerHeight) {
    int width = std::min(innerWidth + 2, screenColumns), height = innerHeight + 2;
    Box b;
    b.left = (screenColumns - width) / 2;
    b.right = b.left + width - 1;
    // A height of 18 gives top 2 + (20 - 18) / 2 = 3 and bottom 20. A window taller than the area
    // would start at areaTop and run past its end, so callers limit the height.
    b.top = areaTop + std::max(0, (areaBottom - areaTop + 1 - height) / 2);
    b.bottom = b.top + height - 1;
    // Clears rows 1 to 22 at full width, which removes the previous window whatever its size and
    // spares the title and help rows.
    clearBox(areaTop - 1, 0, areaBottom + 1, screenColumns - 1, dialogAttribute);
    putChars(b.top, b.left, frameTopLeft, dialogAttribute, 1);
    putChars(b.top, b.left + 1, frameHorizontal, dialogAttribute, width - 2);
    putChars(b.top, b.right, frameTopRight, dialogAttribute, 1);
    for (int row = b.top + 1; row < b.bottom; ++row) {
        putChars(row, b.left, frameVertical, dialogAttribute, 1);
        putChars(row, b.right, frameVertical, dialogAttribute, 1);
    }
    putChars(b.bottom, b.left, frameBottomLeft, dialogAttribute, 1);
    putChars(b.bottom, b.left + 1, frameHorizontal, dialogAttribute, width - 2);
    putChars(b.bottom, b.right, frameBottomRight, dialogAttribute, 1);
    return b;
}

// Draws over the side frame on that row, so it has to follow openWindow.
void separator(const Box& b, int row) {
    putChars(row, b.left, frameTeeLeft, dialogAttribute, 1);
    putChars(row, b.left + 1, frameHorizontal, dialogAttribute, b.right - b.left - 1);
    putChars(row, b.right, frameTeeRight, dialogAttribute, 1);
}

void openScreen() {
    setMode3();
    // After the mode set, since that brings the cursor back.
    cursorShape(cursorHidden);
    clearBox(0, 0, 24, screenColumns - 1, dialogAttribute);
    putChars(titleRow, 0, ' ', titleAttribute, screenColumns);
    putText(titleRow, centredColumn(int(std::strlen(dialogTitle))), dialogTitle, titleAttribute);
    putText(helpRow, centredColumn(int(std::strlen(helpLine))), helpLine, helpAttribute);
}

// The lines written after the dialog start on a plain screen, as DOS left it.
void closeScreen() { setMode3(); }

// Ctrl-Break, a closed window or a signal while the dialog asks is Esc:
// the setup is cancelled, rather than the program's own break handler
// ending an intro that never ran, with its credits.
bool breakInDialog = false;
void dialogBreakHandler() {
    // Set before the key is pushed, so the read that this key ends already finds the flag.
    breakInDialog = true;
    pc::keyboardPush(pc::scanEsc, keyEscape);  // ends a key read waiting for it
}

// Esc for good once a break came.
uint8_t readDialogKey() {
    // Catches a break that came between two reads, such as during drawing; the test after the read
    // catches one that came while it waited.
    if (breakInDialog) return keyEscape;
    uint8_t key = rt::readKey();
    return breakInDialog ? keyEscape : key;
}

// An entry read as a number; empty is 0. Nothing when a character is no
// digit of the base or the value is above `maximum`.
std::optional<uint32_t> parseNumber(const std::string& text, uint32_t base, uint32_t maximum) {
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
        else return std::nullopt;
        // Letters are turned into values whatever the base, so this is what refuses "A" in a
        // decimal entry.
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // Tested after each digit, so value stays small enough for the next multiplication. With a
        // maximum of 65535, "70000" passes as 7000 and is refused at its last digit.
        if (value > maximum) return std::nullopt;
    }
    return value;
}

// Asks until the entry reads as a number in range; Esc leaves `setting` as it was.
template <typename T> void enterNumber(const char* prompt, uint8_t limit, uint32_t base, uint32_t maximum, T& setting) {
    // A refused entry opens the window again with an empty field. The maximum must fit T, as the
    // cast below would cut a larger value.
    while (std::optional<std::string> text = enterText(prompt, limit))
        if (std::optional<uint32_t> value = parseNumber(*text, base, maximum)) {
            setting = T(*value);
            return;
        }
}

// What a list row stands for: device counts from 0, cardType from 1.
struct CardRow {
    int16_t device = 0, cardType = 0;
};

// Puts the cards of all devices in one list. rows and cards grow together, so the picked index
// fits both: with two cards on device 0 and one on device 1, row 2 is device 1, card 1.
bool chooseCard() {
    std::vector<std::string> rows;
    std::vector<CardRow> cards;
    int16_t first = 0;
    for (int16_t d = 0; d < deviceCount; ++d)
        for (int16_t c = 1; c <= soundDevices[d].cardCount; ++c) {
            // The last card that matches what detection found.
            if (d == detectedDevice && c == soundDevices[d].cardType) first = int16_t(rows.size());
            rows.emplace_back(soundDevices[d].cardNames[c - 1]);
            cards.push_back({d, c});
        }
    int16_t pick = chooseFromList("Select Sound Card", rows, first);
    if (pick < 0) return false;
    soundSettings.deviceNumber = cards[size_t(pick)].device;
    soundSettings.cardType = cards[size_t(pick)].cardType;
    // The later questions look up their device entry through currentDevice, so it must be set
    // before they run.
    currentDevice = cards[size_t(pick)].device;
    return true;
}

bool choosePort() {
    // A device picked by hand has detection run for it before its entry is read below.
    if (currentDevice != detectedDevice) detectDevice(currentDevice);
    const SoundDeviceEntry& entry = soundDevices[currentDevice];
    std::vector<std::string> rows;
    int16_t first = 0;
    for (uint8_t i = 0; i < entry.usualPortCount; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%03Xh", unsigned(entry.usualPorts[i]));
        if (entry.usualPorts[i] == uint16_t(entry.ioPort)) first = int16_t(i);
        rows.emplace_back(text);
    }
    // Its index equals usualPortCount, which is how the pick is told apart below: with four usual
    // ports, 0 to 3 are ports and 4 asks for a typed one. Three hexadecimal digits reach exactly
    // the maximum of 0xFFF.
    rows.emplace_back("Other");
    int16_t pick = chooseFromList("Select Sound Card I/O Port Address", rows, first);
    if (pick < 0) return false;
    if (pick < entry.usualPortCount) soundSettings.ioPort = int16_t(entry.usualPorts[pick]);
    else enterNumber("Enter Sound Card I/O Port Address (in HEXADECIMAL)", 3, 16, 0xFFF, soundSettings.ioPort);
    return true;
}

// A list of numbers; the row equal to `current` is highlighted first.
bool chooseValue(const char* title, const std::vector<int16_t>& values, int16_t current, int16_t& setting) {
    std::vector<std::string> rows;
    // Stays 0 when current is not in the list, so the first row is highlighted.
    int16_t first = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] == current) first = int16_t(i);
        rows.push_back(std::to_string(values[i]));
    }
    int16_t pick = chooseFromList(title, rows, first);
    if (pick < 0) return false;
    setting = values[size_t(pick)];
    return true;
}

bool chooseRate() {
    static constexpr uint16_t rates_hz[] = {8000, 11025, 16000, 22050, 32000, 38000, 44100};
    std::vector<std::string> rows;
    for (uint16_t r : rates_hz) rows.push_back(std::to_string(r) + "Hz");
    rows.emplace_back("Other");
    // Row 6 is 44100, the last fixed rate; "Other" follows as row 7.
    int16_t pick = chooseFromList("Select mixing rate", rows, 6);
    if (pick < 0) return false;
    if (pick < int16_t(std::size(rates_hz))) soundSettings.mixingRate = rates_hz[pick];
    else enterNumber("Enter Mixing Rate (in DECIMAL)", 5, 10, 65535, soundSettings.mixingRate);
    return true;
}

bool chooseMode() {
    struct Mode {
        int16_t mode;
        const char* name;
    };
    // Each value joins a width bit, 4 or 8, with a channel bit, 1 for mono or 2 for stereo: 8 + 2
    // = 10 is 16-bit stereo.
    static constexpr Mode modes[] = {{5, "8-bit mono"}, {6, "8-bit stereo"}, {9, "16-bit mono"}, {10, "16-bit stereo"}};
    const SoundDeviceEntry& entry = soundDevices[currentDevice];
    std::vector<std::string> rows;
    std::vector<int16_t> shown;
    int16_t first = 0;
    for (const Mode& m : modes)
        if (std::find(std::begin(entry.outputModes), std::end(entry.outputModes), m.mode) != std::end(entry.outputModes)) {
            // The last mono mode offered wins: with all four shown, row 2, "16-bit mono". With
            // stereo modes alone it stays at row 0.
            if (m.mode & modeMono) first = int16_t(rows.size());
            rows.emplace_back(m.name);
            shown.push_back(m.mode);
        }
    // Needed before the list is opened: chooseFromList answers -1 for an empty one, which would
    // count as Esc and cancel the setup. outputMode is left as it was.
    if (rows.empty()) return true;  // the device chooses
    int16_t pick = chooseFromList("Select output mode", rows, first);
    if (pick < 0) return false;
    soundSettings.outputMode = shown[size_t(pick)];
    return true;
}

bool runQuestions() {
    if (!chooseCard()) return false;
    // Looked up only after chooseCard has set currentDevice. It is a reference, so changes made to
    // the entry while the port is chosen show in the IRQ and DMA defaults.
    const SoundDeviceEntry& entry = soundDevices[currentDevice];
    uint8_t asks = entry.questions;
    if ((asks & SetupQuestion::askPort) && !choosePort()) return false;
    if ((asks & SetupQuestion::askIrq) &&
        !chooseValue("Select Sound Card IRQ Number", {2, 3, 4, 5, 7, 9, 10, 11, 12, 15}, entry.irq, soundSettings.irq))
        return false;
    if ((asks & SetupQuestion::askDma) &&
        !chooseValue("Select Sound Card DMA Channel Number", {0, 1, 3, 5, 6, 7}, entry.dmaChannel, soundSettings.dmaChannel))
        return false;
    if ((asks & SetupQuestion::askRate) && !chooseRate()) return false;
    if ((asks & SetupQuestion::askMode) && !chooseMode()) return false;
    return true;
}
} // namespace

// Returns the index of the chosen row, or -1 for Esc or an empty list.
int16_t chooseFromList(const char* title, const std::vector<std::string>& rows, int16_t first) {
    const int count = int(rows.size());
    if (count == 0) return -1;
    const int shown = std::min(count, visibleRows);
    size_t widest = std::strlen(title);
    for (const std::string& r : rows) widest = std::max(widest, r.size());
    // Text starts two columns inside the frame, and the 4 leaves two blank ones after the widest
    // line too. The 34 characters of the port title give 38.
    int inner = std::max(int(widest) + 4, 30);
    Box b = openWindow(inner, shown + 2);
    putText(b.top + 1, centredColumn(int(std::strlen(title)), b.left + 1, inner), title, dialogAttribute);
    separator(b, b.top + 2);
    const int firstRow = b.top + 3;

    // The clamp keeps a start row outside the list from indexing past rows.
    int current = std::clamp<int>(first, 0, count - 1), top = 0;
    for (;;) {
        // Scroll just enough to keep the current row in view.
        if (current < top) top = current;
        // Of 20 rows 14 are shown; moving from row 13 to 14 sets top to 1. As current stays below
        // count, top + shown never passes the end of rows.
        if (current >= top + shown) top = current - shown + 1;
        for (int i = 0; i < shown; ++i) {
            int index = top + i;
            uint8_t attribute = index == current ? highlightAttribute : dialogAttribute;
            // Blanks the full inner width first, so the highlight is an unbroken bar and a longer
            // text drawn there before leaves nothing behind.
            putChars(firstRow + i, b.left + 1, ' ', attribute, inner);
            putText(firstRow + i, b.left + 3, rows[size_t(index)], attribute);
        }
        // Marks on the frame where more rows lie above or below the view.
        putChars(firstRow, b.right, top > 0 ? arrowUp : frameVertical, top > 0 ? markAttribute : dialogAttribute, 1);
        bool below = top + shown < count;
        putChars(firstRow + shown - 1, b.right, below ? arrowDown : frameVertical, below ? markAttribute : dialogAttribute, 1);

        uint8_t key = readDialogKey();
        if (key == 0) {
            // A 0 announces an extended key, and its scan code must be taken now or the next pass
            // would read it as a character. A break here is noticed at the next readDialogKey.
            uint8_t scan = rt::readKey();
            // The ends do not wrap, and other extended keys just cause a redraw.
            if (scan == scanUp && current > 0) --current;
            else if (scan == scanDown && current < count - 1) ++current;
        } else if (key == keyEnter) {
            return int16_t(current);
        } else if (key == keyEscape) {
            return -1;
        }
    }
}

// Esc gives no value, which callers can tell from an empty text confirmed with Enter.
std::optional<std::string> enterText(const char* prompt, uint8_t limit) {
    const int promptWidth = int(std::strlen(prompt));
    // The field is one cell wider than limit, to give the cursor a place after the last character.
    // A prompt of 30 with a limit of 5 makes 34.
    const int inner = std::max(promptWidth, int(limit) + 1) + 4;
    Box b = openWindow(inner, 5);
    putText(b.top + 2, centredColumn(promptWidth, b.left + 1, inner), prompt, dialogAttribute);
    const int fieldRow = b.top + 4, fieldColumn = centredColumn(limit + 1, b.left + 1, inner);

    std::string text;
    cursorShape(cursorUnderline);
    for (;;) {
        // The whole field is blanked on each pass, or a character removed with Backspace would
        // stay on screen.
        putChars(fieldRow, fieldColumn, ' ', entryAttribute, limit + 1);
        putText(fieldRow, fieldColumn, text, entryAttribute);
        // Must follow the drawing, which moves the same cursor.
        moveCursor(fieldRow, fieldColumn + int(text.size()));
        uint8_t key = readDialogKey();
        if (key == 0) {
            rt::readKey();  // an extended key: its scan code is no character
        } else if (key == keyEnter || key == keyEscape) {
            // Hidden again on both ways out, because the lists expect no cursor.
            cursorShape(cursorHidden);
            if (key == keyEscape) return std::nullopt;
            return text;
        } else if (key == keyBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (key >= 32 && text.size() < limit) {
            // Takes any character from 32 up while there is room; whether it is a digit is left to
            // parseNumber.
            text.push_back(char(key));
        }
    }
}

int16_t kitRunSetupDialog() {
    // The flag outlives a run, and one left set would make each key read answer Esc.
    breakInDialog = false;
    pc::FarPtr programBreak = rt::getIntVec(0x23);
    // In place before the screen and the detection, so a break during either cancels the setup
    // too.
    rt::setIntVec(0x23, pc::installRoutine(pc::programCodeSegment, dialogBreakHandler, "dialogBreakHandler"));
    openScreen();
    detectedDevice = kitDetectDevice();
    bool answered = runQuestions();
    closeScreen();
    // Put back after the screen is closed, so the program's own break handler does not run while
    // the dialog is still shown.
    rt::setIntVec(0x23, programBreak);
    // A break after the last answer still cancels, though runQuestions returned true.
    return answered && !breakInDialog ? 1 : 0;
}

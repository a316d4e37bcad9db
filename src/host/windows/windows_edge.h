// What the desktop host does differently on Windows: breaks from the
// console's control events, keys from standard input through a thread,
// the program's folder beside the exe, and notes where a GUI program's
// user sees them.
#pragma once
#ifdef _WIN32
#include <csignal>
#include <string>

// The exit statuses keep the POSIX build's meaning: 128 + the break's number.
#ifndef SIGHUP
#define SIGHUP 1
#endif

namespace host {

// A break from the window or a console event; if the program has not come
// to its end 0.9 s later, the process ends with 128 + `signal`.
void requestHostBreak(int signal);
// The bytes standard input has given since the last call; `end` once it
// has no more (a blocking ReadFile on a thread of its own: PeekNamedPipe
// cannot be trusted on every system, and a file cannot be polled).
std::string readStandardInput(bool& end);
bool standardInputIsPipe();

// Makes the program's folder the current one: beside invite.exe, where
// its music lies, whatever folder a shortcut started it in; or, when that
// folder cannot be written, %APPDATA%\leto-invite with the music copied
// there, so that MIDAS.CFG can be kept. Returns the folder.
std::string enterProgramFolder();

// A note for the user where a GUI program shows it when it has no window:
// a message box, besides standard error for whoever redirected it.
void showNoteBox(const std::string& text);
// Why nothing shows: no window, and no terminal screen in this build.
std::string windowsNoPictureNote();

// The notes for the user ("invite: ..."), said on standard error and kept
// for the end, where a GUI program's user sees them.
void keepNote(const std::string& note);
// The notes kept, on the text screen after the program's own lines, word
// wrapped; false when there are none or the screen is no text screen.
bool writeKeptNotesOnScreen();
// The notes kept, in a message box.
void showKeptNotesInBox();

} // namespace host
#endif

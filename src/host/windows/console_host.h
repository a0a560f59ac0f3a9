// The Windows console as this program holds it, shared by the screen, the
// key reader and the end of the process: the input handle with the mode it
// had, the screen buffer the user's console showed at start and the 80 x 25
// buffer of our own that the editor draws into.
#pragma once

#include <windows.h>

#include <atomic>

namespace qvn {

struct WindowsConsole {
    HANDLE input;           // console input
    DWORD savedInputMode;   // its mode at start, put back at the end
    HANDLE original;        // the buffer shown at start; message screens go here
    HANDLE own;             // our buffer, shown from the first paint on
    bool started;           // host_start_keyboard took the console
    std::atomic<bool> ownShown;
    std::atomic<bool> ownLeft;       // the original buffer is shown again
    std::atomic<bool> inputRestored;
    std::atomic<bool> redrawAll;     // the next present rewrites every cell
};

extern WindowsConsole windowsConsole;

// Shows the original buffer again (once). Safe from any thread.
void leave_own_buffer();

// Puts the input mode back and drops unread key records (once), so nothing
// typed is left for the shell. Safe from any thread.
void restore_console_input();

// Both of the above: everything the console had at start is back.
void restore_console();

// Console events (Ctrl+Break, the window closed, log-off) and a crash end
// the run with the console restored and the save flushed.
void install_console_handlers();

// The console's control handler: true for an event it takes (Ctrl+C and
// Ctrl+Break, which do nothing); for any other it restores the console,
// flushes the save and returns false, so that the system ends the process.
BOOL WINAPI on_console_event(DWORD event);

}  // namespace qvn

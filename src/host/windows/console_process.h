// The Windows console and the process as this program holds them, shared by
// the screen, the input and the end of the process: the input handle with
// the mode it had, the screen buffer the user's console showed at start and
// the 80 x 25 buffer of our own that the editor draws into; and the open
// save, known here so that a console event that ends the process (the
// window closed, log-off) can still flush it to disk.
#pragma once

#include <windows.h>

#include <atomic>

namespace qvn {

struct WindowsConsole {
    HANDLE input = nullptr;     // console input
    DWORD savedInputMode = 0;   // its mode at start, put back at the end
    HANDLE original = nullptr;  // the buffer shown at start; message screens go here
    HANDLE own = nullptr;       // our buffer, shown from the first paint on
    bool started = false;       // host_start_keyboard took the console
    std::atomic<bool> ownShown{false};
    std::atomic<bool> ownLeft{false};  // the original buffer is shown again
    std::atomic<bool> inputRestored{false};
    std::atomic<bool> redrawAll{false};  // the next present rewrites every cell
};

extern WindowsConsole windowsConsole;

// Shows the original buffer again (once). Safe from any thread.
void leave_own_buffer();

// Puts the input mode back and drops unread key records (once), so nothing
// typed is left for the shell. Safe from any thread.
void restore_console_input();

// Both of the above: everything the console had at start is back.
void restore_console();

// The console's control handler: true for an event it takes (Ctrl+C and
// Ctrl+Break, which do nothing); for any other it restores the console,
// flushes the save and returns false, so that the system ends the process.
BOOL WINAPI on_console_event(DWORD event);

// The save open for writing, noted by the files and flushed (only: the main
// thread may still be using it, and the end of the process closes it) on
// the way out. Safe from any thread.
void note_open_save(void* handle);
void forget_open_save(void* handle);
void flush_open_save();

}  // namespace qvn

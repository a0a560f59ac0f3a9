// The end of the process on Windows: the console put back as it was, and
// the console's control events. Ctrl+C arrives as a key (processed input is
// off) and Ctrl+Break is ignored, as the editor owns the keyboard; closing
// the window, logging off and shutting down restore the console and flush
// the save before the system ends the process. A crash does the same.
#include <windows.h>

#include <cstdio>

#include "host/terminal.h"
#include "host/windows/console_host.h"
#include "host/windows/open_save.h"

namespace qvn {

BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    flush_open_save();
    restore_console();
    return FALSE;  // the system's own handling ends the process
}

namespace {

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    flush_open_save();
    restore_console();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_console_handlers() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    SetUnhandledExceptionFilter(on_crash);
}

void leave_own_buffer() {
    if (windowsConsole.ownLeft.exchange(true)) return;
    if (windowsConsole.ownShown.load()) SetConsoleActiveScreenBuffer(windowsConsole.original);
}

void restore_console_input() {
    if (windowsConsole.input == nullptr) return;
    if (windowsConsole.inputRestored.exchange(true)) return;
    FlushConsoleInputBuffer(windowsConsole.input);
    SetConsoleMode(windowsConsole.input, windowsConsole.savedInputMode);
}

void restore_console() {
    leave_own_buffer();
    restore_console_input();
}

// Windows gives out no handle by its number, so a file opened later cannot
// take the place of a missing standard handle: nothing to do.
void host_start_process() {}

void host_exit(int status) {
    restore_console();
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace qvn

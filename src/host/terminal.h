// The terminal: what stands in for the PC's screen memory, keyboard
// interrupt and process on a modern host. Only the host layer implements it.
#pragma once

#include <cstdint>

namespace qvn {

struct TextScreen;

// Process: the first step of start-up, before anything else opens a file.
// Standard input, output and error that are closed are opened on the null
// device, so that no file opened later takes their place.
void host_start_process();

// Start-up's next check: the editor needs a terminal for its input and its
// output that can place the cursor. Otherwise it says so in one line on
// standard error and ends with status 1, having sent nothing else.
void host_require_terminal();

// Keyboard: raw mode, keyboard-protocol negotiation and the reader thread
// that feeds keyboard_interrupt; and everything put back as it was.
void host_start_keyboard();
void host_stop_keyboard();

// The main loop's test of key `code` found it held or not. A reader that
// holds back the next change of an entry until the last one has been seen
// (so that a press and its release that arrive together both act) learns
// it here; the call makes no system call unless the reader waits for it.
void host_key_tested(int code, bool held);

// The key table has been cleared for the editor (after host_start_keyboard):
// the reader plays keys from now on, and a change held back on an entry
// that the clear emptied is given up.
void host_key_table_cleared();

// Screen: shows the cell buffer (only what changed since the last call).
// Does nothing when no terminal has been started (tests of the painter).
void host_present(const TextScreen& screen);

// Message screens: leaves the alternate screen (once) and prints the text on
// the normal screen, as plain text: no byte of it reaches the terminal as a
// control sequence.
void host_print_message(const char* text);

// Ends the process with `status`, standard output flushed.
[[noreturn]] void host_exit(int status);

}  // namespace qvn

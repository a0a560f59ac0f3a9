// The terminal: what stands in for the PC's screen memory, keyboard
// interrupt and process on a modern host. Only the host layer implements it.
#pragma once

#include <cstdint>

namespace qvn {

struct KeyQueue;
struct TextScreen;

// Process: the first step of start-up, before anything else opens a file.
// Standard input, output and error that are closed are opened on the null
// device, so that no file opened later takes their place.
void host_start_process();

// Start-up's next check: the editor needs a terminal for its input and its
// output that can place the cursor. Otherwise it says so in one line on
// standard error and ends with status 1, having sent nothing else.
void host_require_terminal();

// Keyboard: raw mode (or the console's input mode) and keyboard-protocol
// negotiation; and everything put back as it was.
void host_start_keyboard();
void host_stop_keyboard();

// The main loop's wait found its key queue (console/key_queue.h) empty:
// reads the terminal's input (the console's records), turns it into key
// events and appends them to `queue`, blocking until there is at least one.
// Also returns, the queue maybe still empty, when the screen must be shown
// again (a resize, a continue after a stop). Only as much input is taken as
// the queue has room for, so no event is ever dropped.
void host_wait_for_keys(KeyQueue& queue);

// Screen: shows the cell buffer (only what changed since the last call).
// Does nothing when no terminal has been started (tests of the painter).
// A host may take the screen's marks of changed rows (clearing them once
// it has shown those rows) and look at no other row.
void host_present(TextScreen& screen);

// The window is too small for the screen: a note asks for a larger one
// instead (or will, at the next host_present, after a resize). The player
// cannot see what a key would do, so no key may act meanwhile.
bool host_screen_hidden();

// Message screens: leaves the alternate screen (once) and prints the text on
// the normal screen, as plain text: no byte of it reaches the terminal as a
// control sequence.
void host_print_message(const char* text);

// Ends the process with `status`, standard output flushed.
[[noreturn]] void host_exit(int status);

}  // namespace qvn

// The program's entry: start-up in its order, then the main loop.
#pragma once

namespace qvn {

// Start-up, the main loop, and the farewell screen; never returns.
[[noreturn]] void run_editor();

// The steps of start-up between taking the keyboard and the main loop:
// console attribute, field catalogue, editor state, configuration, save
// folder listed and sorted, cursor hidden, save list painted. False, with
// nothing painted, when the save folder cannot be listed.
bool prepare_editor();

}  // namespace qvn

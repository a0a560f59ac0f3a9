// The key actions a model gives, done on the editor's state with the
// editor's own operations (the navigation rules, the edits, the
// transitions), one after the other, without the main loop or the key
// table: what the editor must have done, for the tests that judge the loop.
// And a snapshot of what the actions leave: the screen and its cursors, and
// the saves' bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/common/temp_install.h"

namespace qvn::test {

// Does the action of each key (the first key of a pair) as the main loop's
// key table says, until one ends the run (Escape on the save list).
void replay_actions(const std::vector<uint8_t>& actions);

struct EditorSnapshot {
    int mode;
    int cursors[4][2];               // top and row of the save list, character list, category menu and field list
    std::vector<std::string> saves;  // the bytes of each save named
    bool operator==(const EditorSnapshot& other) const = default;
};

EditorSnapshot snapshot(const TempInstall& install, const std::vector<std::string>& saveNames);
std::string describe(const EditorSnapshot& snapshot);

}  // namespace qvn::test

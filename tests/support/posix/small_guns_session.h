// The real editor on one character's field list, Small Guns (45) in row 1,
// its save written by the editor as keys act: for the end-to-end tests of
// what keys do to a value.
#pragma once

#include <cstdint>
#include <string>

#include "support/posix/editor_session.h"

namespace qvn::test {

constexpr int32_t kSmallGunsOffset = -1493;

struct SmallGunsAt45 {
    TempInstall install;
    savegen::Generated save = install.add_save("one.sav", squad({named("Kess", {{kSmallGunsOffset, 45}})}));
    EditorSession editor;

    explicit SmallGunsAt45(TerminalOptions options = TerminalOptions::for_form(InputForm::Kitty))
        : editor(install, options) {}

    // Starts the editor and opens the field list.
    bool open() {
        if (!editor.start()) return false;
        editor.open_field_list(0, 0, 1);
        return editor.field_name(1) == "Small Guns";
    }
    uint32_t saved() const { return value_at(install.save_bytes("one.sav"), save.anchors[0] + kSmallGunsOffset); }
    // Waits until row 1 shows `value` and the editor is idle.
    bool shows(uint32_t value) {
        PtyTerminal& term = editor.term();
        return term.wait_until([&] { return editor.field_value(1) == std::to_string(value); }, 3000) &&
               term.wait_idle();
    }
};

}  // namespace qvn::test

// The real qvn_edit in the pseudo-terminal harness, started in a temporary
// installation, with readers for what its screens show: the list rows
// (entry k of the window is on screen row k + 1), the values at column 40
// and the highlight bar (black on cyan). For the end-to-end tests of the
// editor and of its behaviour under bad input and faults.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/temp_install.h"
#include "support/posix/pty_terminal.h"

namespace qvn::test {

constexpr int kAttrFrame = 0x0F;        // frame and text while the editor runs
constexpr int kAttrBar = 0x30;          // highlight bar
constexpr int kAttrMessageText = 0x07;  // the closing message screens
constexpr int kValueColumn = 40;

// Three saves, for tests that move on the save list and open one:
// "first.sav" (Abe, Bea), "second.sav" (Cyd, Dot, Eve), "third.sav" (Fay).
void add_three_saves(const TempInstall& install);

// The terminal is as the program found it: its modes (modes_left_set), and
// the termios restored where the program changed it (`termiosChanged`: a
// program whose input is a pipe leaves it alone).
::testing::AssertionResult terminal_as_found(const PtyTerminal& term, bool termiosChanged = true);

// The text in the bottom border, between ╡ and ╞ from column 2 on (the
// note under a list that left entries out, or the line that says why an
// edit failed); "" when the border shows none. On a terminal of 24 rows,
// where the border's row is not shown, the note stands in row 24.
std::string bottom_border_note(const PtyTerminal& term);

class EditorSession {
public:
    EditorSession(const TempInstall& install, InputForm form, int rows = 25);
    // With the terminal's options as given (another program, more environment).
    EditorSession(const TempInstall& install, TerminalOptions options);

    // Starts the editor and waits for its first screen (the framed title).
    bool start();
    PtyTerminal& term() { return term_; }
    const PtyTerminal& term() const { return term_; }
    void tap(Key key) { term_.tap(key); }
    void tap(Key key, int times) {
        for (int i = 0; i < times; ++i) term_.tap(key);
    }

    // Opens a field list as a player does: Down `save` times and Enter, Down
    // `character` times and Enter, Down `category` times and Enter.
    void open_field_list(int save, int character, int category);

    // List row `row` (1 to 23): its text from column 2 to the right border,
    // or up to the value column in a field list; trailing blanks cut.
    std::string entry(int row) const;
    std::string field_name(int row) const;
    std::string field_value(int row) const;
    // The list row whose name carries the highlight (0 when none does), and
    // how many cells from column 2 (or from column 40) carry it.
    int highlighted_row() const;
    int name_bar_width(int row) const;
    int value_bar_width(int row) const;
    // Every cell of list rows `first` to `last` shows nothing.
    bool rows_blank(int first, int last) const;
    bool title_shown() const;

    // Waits until list row `row` reads `text`.
    bool wait_for_entry(int row, const std::string& text, int timeoutMs = 5000);

    // The closing message: the rows from the one that starts with `firstLine`
    // (at column 1), each cut of trailing blanks; empty when it is not shown.
    std::vector<std::string> message_from(const std::string& firstLine, int lines) const;

    // Whether the program holds `path` open (from /proc).
    bool holds_open(const std::string& path) const;

    // The program ended with status 0 and left the terminal as it found it.
    ::testing::AssertionResult ended_cleanly(int timeoutMs = 5000);

private:
    std::string cells(int x, int y, int length) const;
    PtyTerminal term_;
    const TempInstall& install_;
};

// The editor in a kitty terminal, started on the save list of
// add_three_saves.
class SaveListOfThreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        add_three_saves(install_);
        ASSERT_TRUE(editor_.start()) << editor_.term().dump();
    }

    TempInstall install_;
    EditorSession editor_{install_, InputForm::Kitty};
};

}  // namespace qvn::test

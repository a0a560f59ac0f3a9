// The real editor in the pseudo-terminal harness. See editor_session.h.
#include "support/posix/editor_session.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "support/posix/process_info.h"

namespace qvn::test {

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TerminalOptions options_for(InputForm form, int rows) {
    // The form sets up all the options first; only the row count is then replaced.
    TerminalOptions options = TerminalOptions::for_form(form);
    options.rows = rows;
    return options;
}

}  // namespace

void add_three_saves(const TempInstall& install) {
    install.add_save("first.sav", squad({named("Abe"), named("Bea")}));
    install.add_save("second.sav", squad({named("Cyd"), named("Dot"), named("Eve")}));
    install.add_save("third.sav", squad({named("Fay")}));
}

EditorSession::EditorSession(const TempInstall& install, InputForm form, int rows)
    : term_(options_for(form, rows)), install_(install) {}

EditorSession::EditorSession(const TempInstall& install, TerminalOptions options)
    : term_(std::move(options)), install_(install) {}

bool EditorSession::start() {
    if (!term_.start(install_.root())) return false;
    // The title alone is not enough, since more output may follow it; the session counts as
    // started once the terminal is idle too.
    return term_.wait_until([&] { return title_shown(); }) && term_.wait_idle();
}

void EditorSession::open_field_list(int save, int character, int category) {
    // The numbers are steps down from where each list's highlight starts, not row numbers. With
    // the three saves and the highlight at the top, 1, 2, 0 opens second.sav, then Eve, then the
    // first category.
    for (int downs : {save, character, category}) {
        tap(Key::Down, downs);
        tap(Key::Enter);
    }
}

std::string EditorSession::cells(int x, int y, int length) const { return term_.text(x, y, length); }

std::string EditorSession::entry(int row) const { return trimmed(cells(2, row + 1, 78)); }
// 38 cells, columns 2 to 39, so the name stops just before the value column.
std::string EditorSession::field_name(int row) const { return trimmed(cells(2, row + 1, kValueColumn - 2)); }
std::string EditorSession::field_value(int row) const {
    // 40 cells, columns 40 to 79, which leaves out the right border in column 80.
    return trimmed(cells(kValueColumn, row + 1, 80 - kValueColumn));
}

int EditorSession::highlighted_row() const {
    for (int row = 1; row <= 23; ++row) {
        // Only column 2 is looked at, so a bar that covers just the value column does not count.
        if (term_.attribute(2, row + 1) == kAttrBar) return row;
    }
    return 0;
}

int EditorSession::name_bar_width(int row) const {
    int width = 0;
    while (2 + width < 80 && term_.attribute(2 + width, row + 1) == kAttrBar) ++width;
    return width;
}

int EditorSession::value_bar_width(int row) const {
    int width = 0;
    while (kValueColumn + width < 80 && term_.attribute(kValueColumn + width, row + 1) == kAttrBar) ++width;
    return width;
}

bool EditorSession::rows_blank(int first, int last) const {
    for (int row = first; row <= last; ++row) {
        for (int x = 2; x <= 79; ++x) {
            if (!term_.blank(x, row + 1)) return false;
        }
    }
    return true;
}

bool EditorSession::title_shown() const {
    // The top-left corner: double lines, or single ones where the terminal
    // draws with its line-drawing set.
    uint8_t corner = term_.glyph(1, 1);
    // Both the corner and the title must be there, so a title drawn without its frame does not
    // count.
    return (corner == 0xC9 || corner == 0xDA) && term_.text(4, 1, 25) == "Qorvane Saved Game Editor";
}

bool EditorSession::wait_for_entry(int row, const std::string& text, int timeoutMs) {
    return term_.wait_until([&] { return entry(row) == text; }, timeoutMs);
}

std::string bottom_border_note(const PtyTerminal& term) {
    int y = term.rows() < 25 ? term.rows() : 25;  // at 24 rows the note is shown in row 24
    if (term.glyph(2, y) != 0xB5 || term.glyph(3, y) != ' ') return "";
    std::string row = term.text(4, y, 76);
    size_t end = row.find("\xC6");
    // The closing mark must follow a space. Otherwise the row comes back in a marked text, which a
    // test expecting a note or "" will not match and will show in its failure.
    if (end == std::string::npos || end == 0 || row[end - 1] != ' ') return "<not closed: " + row + ">";
    // Drops the space before the mark: "full" and a space put the mark at index 5, and the first 4
    // characters are kept.
    return row.substr(0, end - 1);
}

std::vector<std::string> EditorSession::message_from(const std::string& firstLine, int lines) const {
    std::vector<std::string> rows;
    for (int y = 1; y <= term_.rows(); ++y) {
        if (term_.text(1, y, static_cast<int>(firstLine.size())) != firstLine) continue;
        // Stops at the terminal's last row, so fewer than `lines` rows may come back.
        for (int i = 0; i < lines && y + i <= term_.rows(); ++i) rows.push_back(term_.row_text(y + i));
        break;
    }
    return rows;
}

// The qualifier is needed: the member's own name hides the free function.
bool EditorSession::holds_open(const std::string& path) const { return test::holds_open(term_.pid(), path); }

::testing::AssertionResult EditorSession::ended_cleanly(int timeoutMs) {
    // No status means the time ran out, which is reported apart from a nonzero status. The
    // terminal is checked last, once the program can no longer change it.
    std::optional<int> status = term_.wait_exit(timeoutMs);
    if (!status) return ::testing::AssertionFailure() << "the editor did not end\n" << term_.dump();
    if (*status != 0) return ::testing::AssertionFailure() << "exit status " << *status << "\n" << term_.dump();
    return terminal_as_found(term_);
}

::testing::AssertionResult terminal_as_found(const PtyTerminal& term, bool termiosChanged) {
    std::string left = term.modes_left_set();
    if (!left.empty()) return ::testing::AssertionFailure() << left;
    if (termiosChanged && !term.termios_restored()) return ::testing::AssertionFailure() << "termios not restored";
    return ::testing::AssertionSuccess();
}

}  // namespace qvn::test

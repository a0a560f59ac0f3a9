// The real editor in a locale whose character set is not UTF-8 (C, POSIX,
// a Latin-1 locale): the frame comes from the terminal's DEC line-drawing
// set, every other glyph outside ASCII shows as '?', and not one byte of
// 0x80 or above reaches the terminal, on the screens or in the closing
// messages. The terminal is left in its ASCII set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/test_names.h"
#include "support/posix/editor_session.h"

namespace qvn::test {
namespace {

// What libvterm shows for the DEC set's corners, lines and joints.
constexpr uint32_t kDownRight = 0x250C;      // ┌
constexpr uint32_t kDownLeft = 0x2510;       // ┐
constexpr uint32_t kUpRight = 0x2514;        // └
constexpr uint32_t kUpLeft = 0x2518;         // ┘
constexpr uint32_t kHorizontal = 0x2500;     // ─
constexpr uint32_t kVertical = 0x2502;       // │
constexpr uint32_t kVerticalLeft = 0x2524;   // ┤
constexpr uint32_t kVerticalRight = 0x251C;  // ├

struct LocaleCase {
    const char* name;
    std::vector<std::string> environment;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class LocaleTest : public ::testing::TestWithParam<LocaleCase> {
protected:
    static TerminalOptions options() {
        TerminalOptions o = TerminalOptions::for_form(InputForm::Legacy);
        o.extraEnvironment = GetParam().environment;
        return o;
    }
};

::testing::AssertionResult no_byte_above_ascii(const std::string& output) {
    for (size_t i = 0; i < output.size(); ++i) {
        if (static_cast<unsigned char>(output[i]) >= 0x80) {
            return ::testing::AssertionFailure()
                   << "byte 0x" << std::hex << (static_cast<int>(output[i]) & 0xFF) << " at " << std::dec << i;
        }
    }
    return ::testing::AssertionSuccess();
}

// Every switch to the line-drawing set (ESC ( 0) is followed, later, by the
// switch back (ESC ( B).
::testing::AssertionResult ends_in_ascii_set(const std::string& output) {
    size_t last = output.rfind("\x1b(");
    if (last == std::string::npos) return ::testing::AssertionFailure() << "no character set selected at all";
    if (last + 2 < output.size() && output[last + 2] == 'B') return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the last selection is ESC ( " << output[last + 2];
}

TEST_P(LocaleTest, FrameInLineDrawingAndOtherGlyphsAsQuestionMarks) {
    TempInstall install;
    install.add_save("Grüße.sav", squad({named("Kess")}));
    install.add_save("plain.sav", squad({named("Vel")}));
    EditorSession editor(install, options());
    ASSERT_TRUE(editor.start());
    const PtyTerminal& t = editor.term();

    EXPECT_EQ(t.code_point(1, 1), kDownRight) << t.dump();
    EXPECT_EQ(t.code_point(80, 1), kDownLeft);
    EXPECT_EQ(t.code_point(1, 25), kUpRight);
    EXPECT_EQ(t.code_point(80, 25), kUpLeft);
    EXPECT_EQ(t.code_point(2, 1), kVerticalLeft);
    EXPECT_EQ(t.text(4, 1, 25), "Qorvane Saved Game Editor");
    EXPECT_EQ(t.code_point(30, 1), kVerticalRight);
    for (int x = 31; x <= 79; ++x) EXPECT_EQ(t.code_point(x, 1), kHorizontal) << "column " << x;
    for (int x = 2; x <= 79; ++x) EXPECT_EQ(t.code_point(x, 25), kHorizontal) << "column " << x;
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(t.code_point(1, y), kVertical) << "row " << y;
        EXPECT_EQ(t.code_point(80, y), kVertical) << "row " << y;
    }
    // "Grüße.sav": ü and ß have code-page-437 glyphs, but no ASCII ones.
    EXPECT_EQ(editor.entry(1), "Gr??e.sav") << t.dump();
    EXPECT_EQ(editor.entry(2), "plain.sav");
    EXPECT_EQ(editor.highlighted_row(), 1);

    editor.tap(Key::Down);
    editor.tap(Key::Enter);
    ASSERT_TRUE(editor.wait_for_entry(1, "Vel")) << t.dump();
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.wait_for_entry(1, "Gr??e.sav")) << t.dump();
    EXPECT_EQ(t.code_point(1, 1), kDownRight);
    editor.tap(Key::Escape);
    ASSERT_TRUE(editor.ended_cleanly());
    EXPECT_FALSE(editor.message_from("Thanks for using my Qorvane Saved Game Editor", 1).empty()) << t.dump();
    EXPECT_TRUE(no_byte_above_ascii(t.output()));
    EXPECT_TRUE(ends_in_ascii_set(t.output()));
}

// The directory-error screen names the folder tried: its letters outside
// ASCII become '?', one for each character.
TEST_P(LocaleTest, DirectoryErrorShowsThePathInAscii) {
    TempInstall install;
    install.write_config(install.root() + "/Spiele/Qorvane-Größe");
    EditorSession editor(install, options());
    ASSERT_TRUE(editor.term().start(install.root()));
    ASSERT_TRUE(editor.term().wait_exit().has_value());
    int x = 0;
    int y = 0;
    EXPECT_TRUE(editor.term().find_text("Spiele/Qorvane-Gr??e", x, y)) << editor.term().dump();
    EXPECT_TRUE(no_byte_above_ascii(editor.term().output()));
}

const LocaleCase kLocales[] = {
    {"LcAllC", {"LC_ALL=C"}},
    {"CtypePosix", {"LC_CTYPE=POSIX"}},
    // Not installed here, as on most systems: its name alone tells.
    {"Latin1NotInstalled", {"LC_ALL=de_DE.ISO-8859-1"}},
};

INSTANTIATE_TEST_SUITE_P(Locales, LocaleTest, ::testing::ValuesIn(kLocales), test::ParamName());

}  // namespace
}  // namespace qvn::test

// The renderer against an independent terminal: its bytes go into libvterm,
// and every cell the terminal then shows is compared with the cell buffer
// the painter drew: glyph, foreground and background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/painter.h"
#include "console/screen.h"
#include "editor/editor_state.h"
#include "editor/navigation.h"
#include "editor/transitions.h"
#include "host/common/cp437.h"
#include "host/posix/terminal_output.h"
#include "savedata/field_catalogue.h"
#include "savedata/save_list.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/savegen.h"
#include "support/common/savedata_files.h"
#include "support/common/test_names.h"
#include "support/posix/vterm_terminal.h"

namespace qvn {
namespace {

using test::VtermTerminal;

constexpr int kBlack = 0;
constexpr int kCyan = 3;
constexpr int kBrightWhite = 15;

class TerminalOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen = TextScreen{};
        // Whatever the terminal showed before: visible junk in every cell.
        for (int y = 1; y <= kScreenRows; ++y) {
            for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, y, 'P', kAttrMessage);
        }
        set_text_attribute(kAttrText);
        build_field_catalogue();
        init_editor_state();
        saveNames.count = 0;
        characters.count = 0;
        buffer_.assign(kRenderBufferSize, 0);
    }

    void TearDown() override { close_open_save(); }

    // Renders the cell buffer and feeds the bytes to the terminal; returns them.
    std::string render(RenderState& state, VtermTerminal& term) {
        int n = render_screen(state, screen, buffer_.data());
        std::string bytes(buffer_.data(), static_cast<size_t>(n));
        term.feed(bytes);
        return bytes;
    }

    std::vector<char> buffer_;
};

// The terminal shows cell (x, y) of the buffer as the PC would: its glyph
// in its colours, or a blank on black when hidden.
void expect_cell_shown(const VtermTerminal& term, int x, int y) {
    uint8_t character = cell_char(x, y);
    uint8_t attribute = cell_attr(x, y);
    int fg = attribute & 0x0F;
    int bg = (attribute >> 4) & 0x07;
    bool hidden = attribute == 0 || fg == bg;
    bool blank = hidden || character == 0x00 || character == 0x20;
    if (blank) {
        EXPECT_TRUE(term.empty(x, y)) << "cell " << x << "," << y << " shows U+" << std::hex << term.code_point(x, y);
    } else {
        EXPECT_EQ(term.code_point(x, y), kCp437ToUnicode[character]) << "cell " << x << "," << y;
        EXPECT_EQ(term.foreground_colour(x, y).pc, fg) << "foreground of " << x << "," << y;
    }
    EXPECT_FALSE(term.background_colour(x, y).isDefault) << "background of " << x << "," << y;
    EXPECT_EQ(term.background_colour(x, y).pc, hidden ? kBlack : bg) << "background of " << x << "," << y;
}

void expect_screen_shown(const VtermTerminal& term, int rows = kScreenRows) {
    for (int y = 1; y <= rows; ++y) {
        for (int x = 1; x <= kScreenColumns; ++x) expect_cell_shown(term, x, y);
    }
}

int cell_count(const std::string& utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The cells from (x, y) on show `text` (UTF-8) in foreground on background.
void expect_run(const VtermTerminal& term, int x, int y, const std::string& text, int fg, int bg) {
    int cells = cell_count(text);
    EXPECT_EQ(term.utf8_text(x, y, cells), text) << "row " << y;
    for (int i = 0; i < cells; ++i) {
        int cx = x + i;
        EXPECT_EQ(term.foreground_colour(cx, y).pc, fg) << "column " << cx << " row " << y;
        EXPECT_EQ(term.background_colour(cx, y).pc, bg) << "column " << cx << " row " << y;
    }
}

void expect_blank_on_black(const VtermTerminal& term, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) {
        EXPECT_TRUE(term.empty(x, y)) << "column " << x << " row " << y;
        EXPECT_EQ(term.background_colour(x, y).pc, kBlack) << "column " << x << " row " << y;
    }
}

// The frame as far as the terminal's `rows` show it.
void expect_frame_and_title(const VtermTerminal& term, int rows = kScreenRows) {
    EXPECT_EQ(term.utf8_text(1, 1, 1), "╔");
    EXPECT_EQ(term.utf8_text(80, 1, 1), "╗");
    expect_run(term, 2, 1, "╡ Qorvane Saved Game Editor ╞", kBrightWhite, kBlack);
    for (int x = 31; x <= 79; ++x) EXPECT_EQ(term.utf8_text(x, 1, 1), "═") << "column " << x;
    if (rows >= kScreenRows) {
        EXPECT_EQ(term.utf8_text(1, 25, 1), "╚");
        EXPECT_EQ(term.utf8_text(80, 25, 1), "╝");
        for (int x = 2; x <= 79; ++x) EXPECT_EQ(term.utf8_text(x, 25, 1), "═") << "column " << x;
    }
    for (int y = 2; y <= 24; ++y) {
        EXPECT_EQ(term.utf8_text(1, y, 1), "║") << "row " << y;
        EXPECT_EQ(term.utf8_text(80, y, 1), "║") << "row " << y;
        EXPECT_EQ(term.foreground_colour(1, y).pc, kBrightWhite);
        EXPECT_EQ(term.foreground_colour(80, y).pc, kBrightWhite);
    }
}

// The terminal shows the whole cell buffer, the frame and title in it.
void expect_framed_screen_shown(const VtermTerminal& term, int rows = kScreenRows) {
    expect_screen_shown(term, rows);
    expect_frame_and_title(term, rows);
}

TEST_F(TerminalOutputTest, SaveListShowsFrameTitleAndCyanHighlight) {
    test::show_save_names({"alpha.sav", "beta.sav", "percent%s.sav"});
    paint_list();
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);

    expect_framed_screen_shown(term);
    expect_run(term, 2, 2, "alpha.sav", kBlack, kCyan);
    expect_blank_on_black(term, 11, 79, 2);
    expect_run(term, 2, 3, "beta.sav", kBrightWhite, kBlack);
    expect_blank_on_black(term, 10, 79, 3);
    expect_run(term, 2, 4, "percent%s.sav", kBrightWhite, kBlack);
    for (int y = 5; y <= 24; ++y) expect_blank_on_black(term, 2, 79, y);
    EXPECT_FALSE(term.raw_control_seen());
}

TEST_F(TerminalOutputTest, FieldListRowShowsItsTwoHighlightBars) {
    test::TempFolder folder;
    constexpr int32_t kAnchor = 3000;
    const FieldCategory& skills = fieldCatalogue.categories[1];
    std::vector<unsigned char> bytes(kAnchor + 4096, 0);
    savegen::put_value(bytes, kAnchor + skills.entries[0].offset, 45);
    savegen::put_value(bytes, kAnchor + skills.entries[1].offset, 1000000000);
    ASSERT_TRUE(test::write_bytes(folder.file("test.sav"), bytes));
    int error = 0;
    openSave = host_open_save((folder.path() + "/").c_str(), "test.sav", &error);
    ASSERT_TRUE(is_open(openSave)) << "error " << error;
    std::snprintf(characters.names[0], kCharacterNameSize, "%s", "Kess");
    characters.anchors[0] = kAnchor;
    characters.count = 1;
    editor.fieldTable = skills.entries;
    enter_screen(FieldList, editor.fieldListCursor, skills.entryCount);
    paint_list();

    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);

    expect_framed_screen_shown(term);
    // Row 2: "Small Guns" and "45" black on cyan, nothing between or after.
    expect_run(term, 2, 2, "Small Guns", kBlack, kCyan);
    expect_blank_on_black(term, 12, 39, 2);
    expect_run(term, 40, 2, "45", kBlack, kCyan);
    expect_blank_on_black(term, 42, 79, 2);
    // Row 3: the next field in the text colours, its value unhighlighted.
    std::string second = skills.entries[1].name;
    expect_run(term, 2, 3, second, kBrightWhite, kBlack);
    expect_run(term, 40, 3, "1000000000", kBrightWhite, kBlack);
}

TEST_F(TerminalOutputTest, EveryCodePage437ByteShowsAsItsGlyph) {
    for (int b = 0; b < 256; ++b) write_cell(1 + b % 64, 2 + b / 64, static_cast<uint8_t>(b), kAttrText);
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    std::string bytes = render(state, term);

    for (int b = 0; b < 256; ++b) {
        int x = 1 + b % 64;
        int y = 2 + b / 64;
        if (b == 0x00 || b == 0x20) {
            EXPECT_TRUE(term.empty(x, y)) << "byte " << b;
        } else {
            EXPECT_EQ(term.code_point(x, y), kCp437ToUnicode[b]) << "byte " << b;
        }
    }
    EXPECT_EQ(term.code_point(1 + 0x01, 2), 0x263Au);        // ☺
    EXPECT_EQ(term.code_point(1 + 0x7F - 64, 3), 0x2302u);   // ⌂
    EXPECT_EQ(term.code_point(1 + 0xFF - 192, 5), 0x00A0u);  // non-breaking space
    EXPECT_FALSE(term.raw_control_seen());
    // Not a single byte of the screen went out raw below 0x20, but ESC.
    for (char c : bytes) {
        auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || u == 0x1B) << "raw byte " << static_cast<int>(u);
    }
}

// A terminal without UTF-8: box-drawing glyphs from the DEC line-drawing
// set (double lines single), ASCII as it is, every other glyph a '?'; no
// byte of 0x80 or above, and the ASCII set selected again at the end.
TEST_F(TerminalOutputTest, AsciiOnlyTerminalDrawsLinesFromTheLineDrawingSet) {
    for (int b = 0; b < 256; ++b) write_cell(1 + b % 64, 2 + b / 64, static_cast<uint8_t>(b), kAttrText);
    RenderState state = make_render_state(80, 25, false);
    state.asciiOnly = true;
    VtermTerminal term(80, 25);
    std::string bytes = render(state, term);

    // The single-line form of each box-drawing glyph: the light line of the
    // same shape, found by the code point blocks' layout.
    auto single = [](uint32_t cp) -> uint32_t {
        struct Shape {
            uint32_t first, last, light;
        };
        static const Shape kShapes[] = {
            {0x2550, 0x2550, 0x2500}, {0x2551, 0x2551, 0x2502}, {0x2552, 0x2554, 0x250C}, {0x2555, 0x2557, 0x2510},
            {0x2558, 0x255A, 0x2514}, {0x255B, 0x255D, 0x2518}, {0x255E, 0x2560, 0x251C}, {0x2561, 0x2563, 0x2524},
            {0x2564, 0x2566, 0x252C}, {0x2567, 0x2569, 0x2534}, {0x256A, 0x256C, 0x253C},
        };
        for (const Shape& s : kShapes) {
            if (cp >= s.first && cp <= s.last) return s.light;
        }
        return cp;
    };
    for (int b = 0; b < 256; ++b) {
        int x = 1 + b % 64;
        int y = 2 + b / 64;
        uint32_t cp = kCp437ToUnicode[b];
        if (b == 0x00 || b == 0x20) {
            EXPECT_TRUE(term.empty(x, y)) << "byte " << b;
        } else if (b >= 0x21 && b < 0x7F) {
            EXPECT_EQ(term.code_point(x, y), static_cast<uint32_t>(b)) << "byte " << b;
        } else if (cp >= 0x2500 && cp <= 0x256C) {
            EXPECT_EQ(term.code_point(x, y), single(cp)) << "byte " << b;
        } else {
            EXPECT_EQ(term.code_point(x, y), static_cast<uint32_t>('?')) << "byte " << b;
        }
    }
    EXPECT_EQ(term.code_point(1 + 0xC9 - 192, 5), 0x250Cu);  // ╔ drawn as ┌
    for (char c : bytes) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "byte above ASCII sent";
    size_t lastSelection = bytes.rfind("\x1b(");
    ASSERT_NE(lastSelection, std::string::npos);
    ASSERT_LT(lastSelection + 2, bytes.size());
    EXPECT_EQ(bytes[lastSelection + 2], 'B') << "the last character set selected is not ASCII";
    // After the render the terminal takes ASCII as ASCII again.
    term.feed("\x1b[1;1Hq");
    EXPECT_EQ(term.code_point(1, 1), static_cast<uint32_t>('q'));
}

// A row of frame and text after the ASCII set is back: the shown cells the
// renderer reprints to skip ahead are ASCII, not line drawing.
TEST_F(TerminalOutputTest, AsciiOnlyTerminalChangesOneCellAmongLines) {
    paint_frame();
    RenderState state = make_render_state(80, 25, false);
    state.asciiOnly = true;
    VtermTerminal term(80, 25);
    render(state, term);
    write_cell(40, 1, 'X', kAttrText);
    write_cell(44, 1, 'Y', kAttrText);
    render(state, term);
    EXPECT_EQ(term.code_point(40, 1), static_cast<uint32_t>('X'));
    EXPECT_EQ(term.code_point(44, 1), static_cast<uint32_t>('Y'));
    for (int x = 41; x <= 43; ++x) EXPECT_EQ(term.code_point(x, 1), 0x2500u) << "column " << x;
}

// Every foreground on every background, in 16 colours and in 24-bit colour.
// Whether the terminal takes 24-bit colours.
class TerminalOutputColourTest : public TerminalOutputTest, public ::testing::WithParamInterface<test::Named<bool>> {};

TEST_P(TerminalOutputColourTest, EveryAttributeShowsItsPcColours) {
    for (int a = 0; a < 128; ++a) write_cell(1 + a % 64, 2 + a / 64, 'X', static_cast<uint8_t>(a));
    RenderState state = make_render_state(80, 25, GetParam());
    VtermTerminal term(80, 25);
    render(state, term);
    for (int a = 0; a < 128; ++a) expect_cell_shown(term, 1 + a % 64, 2 + a / 64);
    // PC blue (1) and red (4) are not ANSI 1 and 4.
    EXPECT_EQ(term.foreground_colour(1 + 0x01, 2).pc, 1);
    EXPECT_EQ(term.foreground_colour(1 + 0x04, 2).pc, 4);
}

INSTANTIATE_TEST_SUITE_P(Palettes, TerminalOutputColourTest,
                         ::testing::Values(test::Named<bool>{"Ansi16", false}, test::Named<bool>{"Truecolor", true}),
                         test::ParamName());

// The colours and intensity a Linux console would print `glyph` in after
// these bytes: a bright foreground (90-97) there is bold plus the colour,
// and the bold stays until 22 or a reset (0, or no parameter).
struct ConsoleLook {
    int foreground = -1;  // ANSI 0-7; -1 the default
    int background = -1;
    bool bold = false;
    bool found = false;
};

ConsoleLook linux_console_look_of(const std::string& bytes, char glyph) {
    ConsoleLook look;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
            if (end < bytes.size() && bytes[end] == 'm') {
                std::string parameters = bytes.substr(i + 2, end - i - 2) + ";";
                for (size_t start = 0, semicolon; (semicolon = parameters.find(';', start)) != std::string::npos;
                     start = semicolon + 1) {
                    std::string p = parameters.substr(start, semicolon - start);
                    int n = p.empty() ? 0 : std::stoi(p);
                    if (n == 0) look = ConsoleLook{};
                    if (n == 1) look.bold = true;
                    if (n == 22) look.bold = false;
                    if (n >= 30 && n <= 37) look.foreground = n - 30;
                    if (n >= 90 && n <= 97) look.foreground = n - 90, look.bold = true;
                    if (n >= 40 && n <= 47) look.background = n - 40;
                }
            }
            i = end;
        } else if (bytes[i] == '\x1b') {
            i += 2;  // a character set: ESC ( 0 or ESC ( B
        } else if (bytes[i] == glyph) {
            look.found = true;
            return look;
        }
    }
    return look;
}

// A dark foreground drawn after a bright one is never bold on the Linux
// console, whether the background changes with it or not; and where both
// change, the bytes stay as few as the Right on a value needs.
TEST_F(TerminalOutputTest, ADarkColourAfterABrightOneIsNotBoldOnTheLinuxConsole) {
    struct Case {
        const char* what;
        uint8_t first;   // attribute of 'A', drawn first
        uint8_t second;  // attribute of 'B', right after it
        int foreground;  // ANSI colour of 'B'
        int background;
        bool bold;
    };
    const Case cases[] = {
        {"bright white on black, then black on cyan", kAttrText, kAttrHighlight, 0, 6, false},
        {"bright white on black, then white on black", kAttrText, kAttrMessage, 7, 0, false},
        {"bright white on black, then bright yellow on cyan", kAttrText, 0x3E, 3, 6, true},
        {"black on cyan, then bright white on black", kAttrHighlight, kAttrText, 7, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen = TextScreen{};
        for (int y = 1; y <= kScreenRows; ++y) {
            for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, y, ' ', kAttrHidden);
        }
        write_cell(10, 5, 'A', c.first);
        write_cell(11, 5, 'B', c.second);
        RenderState state = make_render_state(80, 25, false);
        VtermTerminal term(80, 25);
        std::string bytes = render(state, term);
        expect_screen_shown(term);
        ConsoleLook look = linux_console_look_of(bytes, 'B');
        ASSERT_TRUE(look.found) << bytes;
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.bold, c.bold);
    }
    // Right on a value of the highlighted row after the screen change (the
    // frame's bright white last): its move, the highlight's colours and the
    // digit, 18 bytes.
    screen = TextScreen{};
    write_cell(80, 25, 0xBC, kAttrText);
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);
    write_cell(40, 2, '1', kAttrHighlight);
    std::string right = render(state, term);
    EXPECT_EQ(right, "\x1b[2;40H\x1b[0;30;46m1");
    expect_screen_shown(term);
}

TEST(TerminalOutputPaletteTest, PcColoursMapToAnsiOrder) {
    const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(pc_to_ansi_colour(pc), expected[pc]) << "PC colour " << pc;
}

TEST_F(TerminalOutputTest, HiddenCellsAreBlankOnBlackWhateverTheyHold) {
    write_cell(5, 5, 'X', 0x00);   // hidden
    write_cell(6, 5, 'Y', 0x44);   // red on red
    write_cell(7, 5, 0xDB, 0x33);  // cyan block on cyan
    write_cell(8, 5, 'Z', 0x0F);
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);
    expect_blank_on_black(term, 5, 7, 5);
    expect_run(term, 8, 5, "Z", kBrightWhite, kBlack);
}

TEST_F(TerminalOutputTest, UnchangedScreenSendsNothingAndOneCellSendsLittle) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);
    EXPECT_EQ(render(state, term).size(), 0u);
    // The painter's full rewrite of the same rows changes nothing on the terminal.
    editor.lastDrawnSelection = -1;
    paint_list();
    EXPECT_EQ(render(state, term).size(), 0u);
    write_cell(40, 12, 'Q', kAttrText);
    std::string one = render(state, term);
    EXPECT_GT(one.size(), 0u);
    EXPECT_LE(one.size(), 20u) << one;
    expect_screen_shown(term);
}

TEST_F(TerminalOutputTest, OneRowHighlightMoveInAFullListSendsAFewHundredBytes) {
    struct Case {
        const char* name;
        size_t nameLength;
    };
    for (Case c : {Case{"typical names", 12}, Case{"63-byte names", 63}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (int i = 0; i < 40; ++i) {
            std::string name = "save" + std::to_string(100 + i);
            name.resize(c.nameLength, 'x');
            names.push_back(name);
        }
        init_editor_state();
        test::show_save_names(names);
        paint_list();
        RenderState state = make_render_state(80, 25, false);
        VtermTerminal term(80, 25);
        render(state, term);
        editor.saveListCursor.row = 2;  // Down
        paint_list();
        std::string move = render(state, term);
        std::printf("[ figure ] one-row highlight move, 23-row list of %s: %zu bytes\n", c.name, move.size());
        EXPECT_LE(move.size(), 400u);
        expect_screen_shown(term);
        expect_run(term, 2, 2, names[0], kBrightWhite, kBlack);
        expect_run(term, 2, 3, names[1], kBlack, kCyan);
    }
}

// The cells the terminal shows equal those a full repaint of the same
// screen on a fresh terminal shows: character, foreground (of a cell that
// is not blank) and background.
void expect_same_as_full_repaint(const VtermTerminal& term, int columns, int rows, const std::string& step,
                                 bool asciiOnly = false) {
    RenderState fresh = make_render_state(columns, rows, false);
    fresh.asciiOnly = asciiOnly;
    VtermTerminal full(columns, rows);
    std::vector<char> out(kRenderBufferSize);
    full.feed(std::string(out.data(), static_cast<size_t>(render_screen(fresh, screen, out.data()))));
    for (int y = 1; y <= rows; ++y) {
        for (int x = 1; x <= columns; ++x) {
            bool blank = full.empty(x, y);
            bool same = term.empty(x, y) == blank && (blank || term.code_point(x, y) == full.code_point(x, y)) &&
                        (blank || (term.foreground_colour(x, y).pc == full.foreground_colour(x, y).pc &&
                                   term.foreground_colour(x, y).isDefault == full.foreground_colour(x, y).isDefault)) &&
                        term.background_colour(x, y).pc == full.background_colour(x, y).pc &&
                        term.background_colour(x, y).isDefault == full.background_colour(x, y).isDefault;
            if (!same) {
                ADD_FAILURE() << step << ": cell " << x << "," << y << " shows U+" << std::hex << term.code_point(x, y)
                              << ", a full repaint U+" << full.code_point(x, y);
                return;
            }
        }
    }
}

// Long walks through save lists of 24, 60 and 101 entries of varied
// lengths, down and up by one entry and by pages, on terminals of 80 x 25,
// 80 x 24 and 100 x 30, and on one without UTF-8 (DEC line drawing): after
// every step the terminal shows exactly what a full repaint shows, and a
// step that scrolls the list by one entry sends few bytes, the terminal
// moving the rows itself.
TEST_F(TerminalOutputTest, ScrollingThroughListsShowsWhatAFullRepaintShows) {
    struct Size {
        int columns;
        int rows;
        bool asciiOnly;
    };
    const NavigationRule steps[] = {move_down, move_up, page_down, page_up};
    const char* const stepNames[] = {"Down", "Up", "Page Down", "Page Up"};
    for (int count : {24, 60, 101}) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            std::string name = "save " + std::to_string(i) + " ";
            name.resize(static_cast<size_t>(6 + (i * 37) % 58), static_cast<char>('a' + i % 26));
            names.push_back(name);
        }
        for (Size size : {Size{80, 25, false}, Size{80, 24, false}, Size{100, 30, false}, Size{80, 25, true}}) {
            std::string where = std::to_string(count) + " entries, " + std::to_string(size.columns) + "x" +
                                std::to_string(size.rows) + (size.asciiOnly ? ", no UTF-8" : "");
            SCOPED_TRACE(where);
            init_editor_state();
            test::show_save_names(names);
            paint_list();
            RenderState state = make_render_state(size.columns, size.rows, false);
            state.asciiOnly = size.asciiOnly;
            VtermTerminal term(size.columns, size.rows);
            render(state, term);
            int shownRows = size.rows >= kScreenRows ? kScreenRows : kScreenRows - 1;
            size_t largestScroll = 0;
            // Down to the end, up to the start, then pages both ways and a
            // seeded mix of all four.
            std::vector<int> walk;
            for (int i = 0; i < count + 2; ++i) walk.push_back(0);
            for (int i = 0; i < count + 2; ++i) walk.push_back(1);
            for (int i = 0; i < 6; ++i) walk.push_back(2);
            for (int i = 0; i < 6; ++i) walk.push_back(3);
            uint32_t mix = 12345;
            for (int i = 0; i < 300; ++i) {
                mix = mix * 1103515245u + 12345u;
                walk.push_back(static_cast<int>((mix >> 16) % 4));
            }
            for (size_t i = 0; i < walk.size(); ++i) {
                int32_t topBefore = editor.saveListCursor.top;
                steps[walk[i]](editor.saveListCursor, editor.entryCount, editor.visibleRows);
                paint_list();
                std::string bytes = render(state, term);
                std::string step = "step " + std::to_string(i) + " (" + stepNames[walk[i]] + ")";
                expect_same_as_full_repaint(term, size.columns, size.rows, step, size.asciiOnly);
                if (!size.asciiOnly) expect_screen_shown(term, shownRows);
                EXPECT_FALSE(term.raw_control_seen());
                int32_t moved = editor.saveListCursor.top - topBefore;
                if (moved == 1 || moved == -1) largestScroll = std::max(largestScroll, bytes.size());
                if (HasFailure()) return;
            }
            std::printf("[ figure ] %s: a one-entry scroll sent at most %zu bytes\n", where.c_str(), largestScroll);
            EXPECT_GT(largestScroll, 0u);
            EXPECT_LE(largestScroll, 250u);
        }
    }
}

// Rendering only the rows marked changed gives, step by step, the very bytes
// of a render that looks at every row: over seeded mixes of scrolls,
// highlight moves, a scroll that leaves one row as it was, single cells,
// attributes, printed text, line feeds that scroll the whole buffer, clears,
// bells, notes in the bottom border, and a terminal of 24 rows, made too
// small and large again.
TEST_F(TerminalOutputTest, RenderingTheMarkedRowsSendsWhatRenderingAllRowsSends) {
    std::vector<std::string> names;
    for (int i = 0; i < 80; ++i)
        names.push_back("save " + std::to_string(i) + std::string(static_cast<size_t>(i % 17), 'x'));
    const NavigationRule steps[] = {move_down, move_up, page_down, page_up};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        init_editor_state();
        test::show_save_names(names);
        paint_list();
        RenderState all = make_render_state(80, 25, false);
        RenderState marked = make_render_state(80, 25, false);
        std::vector<char> marks(kRenderBufferSize);
        uint32_t mix = seed;
        auto next = [&mix](uint32_t range) {
            mix = mix * 1103515245u + 12345u;
            return (mix >> 16) % range;
        };
        for (int i = 0; i < 400; ++i) {
            switch (next(11)) {
                case 0:
                case 1:
                case 2:
                    steps[next(4)](editor.saveListCursor, editor.entryCount, editor.visibleRows);
                    paint_list();
                    break;
                case 3:
                    write_cell(1 + next(80), 1 + next(25), static_cast<uint8_t>(next(256)),
                               static_cast<uint8_t>(next(256)));
                    break;
                case 4: write_attribute(1 + next(80), 1 + next(25), static_cast<uint8_t>(next(256))); break;
                case 5:
                    set_cursor(1 + next(80), 1 + next(25));
                    print_text(next(2) == 0 ? "text\n" : "\a!");
                    break;
                case 6:
                    if (next(8) == 0) {
                        clear_screen();
                        editor.lastDrawnMode = kNotDrawn;
                        editor.lastDrawnSelection = -1;
                    }
                    break;
                case 7:
                    if (next(8) == 0) {
                        const int sizes[] = {20, 24, 25};
                        int rows = sizes[next(3)];
                        render_resize(all, 80, rows);
                        render_resize(marked, 80, rows);
                    }
                    break;
                case 8: {
                    // A scroll with one row of the list left as it was: the
                    // terminal moves that row too, so it must be drawn again.
                    int y = 3 + static_cast<int>(next(20));
                    uint8_t row[kScreenColumns * 2];
                    std::memcpy(row, screen.cells + (y - 1) * kScreenColumns * 2, sizeof row);
                    editor.saveListCursor.top =
                        (editor.saveListCursor.top + 1) % (editor.entryCount - editor.visibleRows);
                    paint_list();
                    for (int x = 1; x <= kScreenColumns; ++x) write_cell(x, y, row[(x - 1) * 2], row[(x - 1) * 2 + 1]);
                    break;
                }
                case 9:
                    // A note in the bottom border comes or goes: at 24 rows
                    // it is shown in row 24.
                    paint_bottom_border(next(2) == 0 ? "Not written: the disk is full" : nullptr);
                    break;
                default: break;
            }
            std::string full(buffer_.data(), static_cast<size_t>(render_screen(all, screen, buffer_.data())));
            std::string some(marks.data(), static_cast<size_t>(
                                               render_changed_rows(marked, screen, screen.changedRows, marks.data())));
            screen.changedRows = 0;
            ASSERT_EQ(some, full) << "step " << i;
        }
    }
}

// A screen whose rows all change (another list) is drawn in place, not
// scrolled; a list moved by a few rows scrolls with a scroll region.
TEST_F(TerminalOutputTest, OnlyAMovedListScrolls) {
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("entry " + std::to_string(i));
    test::show_save_names(names);
    paint_list();
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);
    editor.saveListCursor.top = 3;
    paint_list();
    std::string moved = render(state, term);
    EXPECT_NE(moved.find("\x1b[2;24r"), std::string::npos) << "a list moved by three rows scrolls";
    EXPECT_NE(moved.find("\x1b[r"), std::string::npos) << "the scroll region is reset";
    expect_same_as_full_repaint(term, 80, 25, "moved by three");
    editor.saveListCursor.top = 30;
    paint_list();
    std::string jumped = render(state, term);
    EXPECT_EQ(jumped.find("r\x1b["), std::string::npos) << "a list moved by 27 rows is drawn in place";
    expect_same_as_full_repaint(term, 80, 25, "moved by 27");
}

TEST_F(TerminalOutputTest, TwentyFourRowTerminalShowsRowsOneToTwentyFour) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    RenderState state = make_render_state(80, 24, false);
    VtermTerminal term(80, 24);
    render(state, term);
    expect_framed_screen_shown(term, 24);
    expect_run(term, 2, 2, "alpha.sav", kBlack, kCyan);
}

// A note in the bottom border (a failed write, saves not listed) is seen at
// every supported size: at 80 x 25 in row 25, the screen exactly as drawn;
// at 80 x 24, where row 25 is not shown, in row 24 over the list's last
// row for as long as the note stands, and row 24 is the list's again once
// it goes. Each render shows what a full repaint shows.
TEST_F(TerminalOutputTest, ABottomBorderNoteIsSeenAtTwentyFourAndTwentyFiveRows) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back("save " + std::to_string(i) + ".sav");
    const std::string note = "Not written: the disk is full";
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        init_editor_state();
        test::show_save_names(names);
        paint_list();
        RenderState state = make_render_state(80, rows, false);
        VtermTerminal term(80, rows);
        render(state, term);
        EXPECT_EQ(term.utf8_text(2, 24, 8), "save 22.") << "the list's last row before the note";

        paint_bottom_border(note.c_str());
        render(state, term);
        expect_same_as_full_repaint(term, 80, rows, "with the note");
        int noteRow = rows == 25 ? 25 : 24;
        expect_run(term, 2, noteRow, "╡ " + note + " ╞", kBrightWhite, kBlack);
        EXPECT_EQ(term.utf8_text(1, noteRow, 1), "╚");
        EXPECT_EQ(term.utf8_text(80, noteRow, 1), "╝");
        if (rows == 25) {
            expect_screen_shown(term);
        } else {
            expect_screen_shown(term, 23);
        }

        // The list moves under the note: it scrolls in rows 2 to 23 only.
        for (int i = 0; i < 22; ++i) {
            move_down(editor.saveListCursor, editor.entryCount, editor.visibleRows);
            paint_list();
        }
        render(state, term);
        for (int i = 0; i < 3; ++i) {
            move_down(editor.saveListCursor, editor.entryCount, editor.visibleRows);
            paint_list();
            render(state, term);
            expect_same_as_full_repaint(term, 80, rows, "scrolled under the note");
            expect_run(term, 2, noteRow, "╡ " + note + " ╞", kBrightWhite, kBlack);
        }

        paint_bottom_border(nullptr);
        render(state, term);
        expect_same_as_full_repaint(term, 80, rows, "the note gone");
        expect_screen_shown(term, rows);
        EXPECT_EQ(term.utf8_text(2, 24, 8), "save 25.") << "the list's last row after the note";
    }
}

TEST_F(TerminalOutputTest, TooSmallTerminalShowsANoticeInstead) {
    test::show_save_names({"alpha.sav"});
    paint_list();
    struct Size {
        int columns;
        int rows;
    };
    for (Size size : {Size{79, 25}, Size{80, 23}, Size{40, 10}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        RenderState state = make_render_state(size.columns, size.rows, false);
        VtermTerminal term(size.columns, size.rows);
        render(state, term);
        std::string top = term.utf8_text(1, 1, size.columns);
        EXPECT_NE(top.find("Please make this window"), std::string::npos) << top;
        for (int y = 1; y <= size.rows; ++y) {
            std::string row = term.utf8_text(1, y, size.columns);
            EXPECT_EQ(row.find("║"), std::string::npos) << "row " << y;
            EXPECT_EQ(row.find("═"), std::string::npos) << "row " << y;
        }
        // Repainting while still too small sends nothing more.
        write_cell(3, 3, 'Q', kAttrText);
        EXPECT_EQ(render(state, term).size(), 0u);
    }
}

TEST_F(TerminalOutputTest, ResizeRedrawsEverything) {
    test::show_save_names({"alpha.sav", "beta.sav"});
    paint_list();
    RenderState state = make_render_state(40, 10, false);
    VtermTerminal small(40, 10);
    render(state, small);
    // Enlarged: the whole screen comes again, enough for a terminal that
    // shows nothing yet (a resize may have wiped or reflowed it).
    render_resize(state, 100, 30);
    VtermTerminal large(100, 30);
    large.feed("junk \x1b[41m junk");
    render(state, large);
    expect_framed_screen_shown(large);
    for (int y = 1; y <= 30; ++y) {
        for (int x = 81; x <= 100; ++x) EXPECT_TRUE(large.empty(x, y)) << x << "," << y;
    }
    for (int x = 1; x <= 100; ++x) EXPECT_TRUE(large.empty(x, 26)) << x;
    // Back to exactly 80 x 25, again in full.
    render_resize(state, 80, 25);
    VtermTerminal exact(80, 25);
    render(state, exact);
    expect_screen_shown(exact);
}

TEST_F(TerminalOutputTest, BellRingsOncePerBell) {
    RenderState state = make_render_state(80, 25, false);
    VtermTerminal term(80, 25);
    render(state, term);
    ++screen.bells;
    std::string bytes = render(state, term);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\a'), 1);
    std::string again = render(state, term);
    EXPECT_EQ(std::count(again.begin(), again.end(), '\a'), 0);
}

}  // namespace
}  // namespace qvn

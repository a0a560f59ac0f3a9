// The renderer: diff of the cell buffer against what the terminal shows,
// cursor moves, SGR colours and code-page-437 glyphs.
#include "host/posix/renderer.h"

#include <cstring>

#include "host/common/cp437.h"

namespace qvn {

namespace {

// Builds, in the caller's buffer, the bytes that bring a terminal from what it shows to a new
// screen; nothing here writes to the terminal. render_screen reduces each cell to its visible
// look, skips it where RenderState already records that look, and otherwise sends it through
// move_cursor, set_colours and put_glyph. They all rely on RenderState matching the terminal, so
// whoever disturbs the terminal calls render_forget before the next render.
constexpr char kNotice[] = "Please make this window at least 80 x 24 to see the editor.";

// The VGA text palette, for 24-bit colour.
constexpr uint8_t kVgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Holds no capacity, so the buffer given to render_screen must have room for a full redraw.
struct Output {
    char* data;
    int length;
};

void put(Output& o, const char* text, int count) {
    std::memcpy(o.data + o.length, text, static_cast<size_t>(count));
    o.length += count;
}

void put_text(Output& o, const char* text) { put(o, text, static_cast<int>(std::strlen(text))); }

// Takes values from 0 up; digits come out lowest first and are copied back in reverse, and the do
// loop makes 0 give one digit.
void put_number(Output& o, int value) {
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) o.data[o.length++] = digits[--n];
}

int number_length(int value) { return value >= 100 ? 3 : value >= 10 ? 2 : 1; }

bool is_blank(uint8_t character) { return character == 0x20; }

// How a cell looks: hidden cells (attribute 0, or foreground equal to
// background) become a blank on black; 0x00 is a blank; a blank keeps only
// its background; the blink bit is dropped.
void cell_look(uint8_t character, uint8_t attribute, uint8_t* lookCharacter, uint8_t* lookAttribute) {
    // Attribute 0x1F gives foreground 15 on background 1; a blank with it is stored as 0x10, so
    // blanks differing only in foreground compare equal.
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    if (attribute == 0 || foreground == background) {
        *lookCharacter = 0x20;
        *lookAttribute = 0x00;
        return;
    }
    if (character == 0x00) character = 0x20;
    *lookCharacter = character;
    *lookAttribute = static_cast<uint8_t>(is_blank(character) ? background << 4 : (background << 4) | foreground);
}

// Whether a cell already on the terminal would look the same if printed
// again as one byte in the current colours (cheaper than a cursor move).
bool reprintable(const RenderState& s, uint8_t character, uint8_t attribute) {
    // Bytes outside printable ASCII do not print as themselves, and with line drawing selected
    // even letters may show as lines.
    if (character >= 0x80 || character < 0x20 || character == 0x7F || s.lineDrawingSet) return false;
    if (s.background != ((attribute >> 4) & 0x07)) return false;
    return is_blank(character) || s.foreground == (attribute & 0x0F);
}

// Coordinates count from 1; a recorded 0 means unknown, which matches no target and so forces an
// absolute move.
void move_cursor(RenderState& s, Output& o, int x, int y) {
    if (s.cursorY == y && s.cursorX == x) return;
    if (s.cursorY == y && s.cursorX > 0 && x > s.cursorX) {
        int gap = x - s.cursorX;
        // ESC [ C takes 3 bytes plus the count, which is left out for 1: a gap of 3 costs 4, so
        // reprinting 3 cells is cheaper, while a gap of 4 is not.
        int forwardCost = 3 + (gap > 1 ? number_length(gap) : 0);
        if (gap < forwardCost) {
            bool cheap = true;
            // The cells passed over are already up to date, as render_screen goes left to right
            // and records each one it draws.
            for (int cx = s.cursorX; cx < x && cheap; ++cx) {
                const uint8_t* cell = s.shown + ((y - 1) * kScreenColumns + (cx - 1)) * 2;
                cheap = reprintable(s, cell[0], cell[1]);
            }
            if (cheap) {
                for (int cx = s.cursorX; cx < x; ++cx) {
                    o.data[o.length++] = static_cast<char>(s.shown[((y - 1) * kScreenColumns + (cx - 1)) * 2]);
                }
                s.cursorX = x;
                return;
            }
        }
        int positionCost = 4 + number_length(y) + number_length(x);
        if (forwardCost < positionCost) {
            put_text(o, "\x1b[");
            if (gap > 1) put_number(o, gap);
            put_text(o, "C");
            s.cursorX = x;
            return;
        }
    }
    put_text(o, "\x1b[");
    put_number(o, y);
    // A missing column means 1, so the start of a row needs only the row number.
    if (x > 1) {
        put_text(o, ";");
        put_number(o, x);
    }
    put_text(o, "H");
    s.cursorX = x;
    s.cursorY = y;
}

// Writes only the SGR parameters; set_colours adds the ESC [ before and the m after. Without
// truecolor, foreground 12 becomes 90 + 1 = 91.
void put_colour(const RenderState& s, Output& o, int pcColour, bool foreground) {
    if (s.truecolor) {
        put_text(o, foreground ? "38;2;" : "48;2;");
        put_number(o, kVgaPalette[pcColour][0]);
        put_text(o, ";");
        put_number(o, kVgaPalette[pcColour][1]);
        put_text(o, ";");
        put_number(o, kVgaPalette[pcColour][2]);
        return;
    }
    int ansi = pc_to_ansi_colour(pcColour & 7);
    if (foreground) {
        put_number(o, (pcColour >= 8 ? 90 : 30) + ansi);
    } else {
        put_number(o, 40 + ansi);
    }
}

void set_colours(RenderState& s, Output& o, uint8_t character, uint8_t attribute) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    // A blank shows no foreground, so a change of it waits for the next visible character.
    bool changeForeground = !is_blank(character) && s.foreground != foreground;
    bool changeBackground = s.background != background;
    if (!changeForeground && !changeBackground) return;
    // Both changes share one sequence: attribute 0x1E gives ESC [ 93;44 m without truecolor.
    put_text(o, "\x1b[");
    if (changeForeground) {
        put_colour(s, o, foreground, true);
        s.foreground = foreground;
        if (changeBackground) put_text(o, ";");
    }
    if (changeBackground) {
        put_colour(s, o, background, false);
        s.background = background;
    }
    put_text(o, "m");
}

// Selects the DEC line-drawing set (ESC ( 0) or ASCII (ESC ( B) for the
// characters that follow, where it is not already so.
void select_line_drawing(RenderState& s, Output& o, bool on) {
    if (s.lineDrawingSet == on) return;
    put_text(o, on ? "\x1b(0" : "\x1b(B");
    s.lineDrawingSet = on;
}

void put_glyph(RenderState& s, Output& o, uint8_t character) {
    if (s.asciiOnly) {
        char line = cp437_line_drawing(character);
        // The set must be selected before the byte goes out, since the same byte is a letter in
        // one set and a line in the other.
        select_line_drawing(s, o, line != 0);
        bool ascii = character >= 0x20 && character < 0x7F;
        o.data[o.length++] = line != 0 ? line : ascii ? static_cast<char>(character) : '?';
    } else {
        char glyph[4];
        put(o, glyph, cp437_glyph_utf8(character, glyph));
    }
    // After the terminal's last column the cursor waits to wrap: unknown.
    s.cursorX = s.cursorX + 1 > s.columns ? 0 : s.cursorX + 1;
}

// Colours are reset before the erase, as many terminals fill erased cells with the current
// background. The -1 matches no colour, so the next visible cell sets both.
void clear_terminal(RenderState& s, Output& o) {
    put_text(o, "\x1b[0m\x1b[H\x1b[2J");
    s.cursorX = 1;
    s.cursorY = 1;
    s.foreground = -1;
    s.background = -1;
}

}  // namespace

// Swaps the red and blue bits, which the PC and ANSI numberings hold in opposite places: 1 becomes
// 4, 3 becomes 6, 5 stays.
int pc_to_ansi_colour(int pcColour) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kAnsi[pcColour & 7];
}

RenderState make_render_state(int columns, int rows, bool truecolor) {
    RenderState s{};
    s.truecolor = truecolor;
    render_resize(s, columns, rows);
    return s;
}

void render_resize(RenderState& s, int columns, int rows) {
    s.columns = columns;
    s.rows = rows;
    render_forget(s);
}

// Leaves the shown cells and the bell count alone: with known false the cells are not compared,
// and a redraw rings no bell of its own.
void render_forget(RenderState& s) {
    s.known = false;
    s.noticeShown = false;
    s.cursorX = 0;
    s.cursorY = 0;
    s.foreground = -1;
    s.background = -1;
}

// Returns the byte count, 0 when nothing changed. The state is updated as if the terminal had
// received every byte, so output that is dropped calls for render_forget.
int render_screen(RenderState& s, const TextScreen& screen, char* out) {
    Output o{out, 0};
    // Compared, not counted down: several bells since the last render sound as one.
    if (screen.bells != s.bells) {
        put_text(o, "\a");
        s.bells = screen.bells;
    }
    if (s.columns < kMinimumColumns || s.rows < kMinimumRows) {
        if (!s.noticeShown) {
            clear_terminal(s, o);
            put_text(o, kNotice);
            s.noticeShown = true;
            s.known = false;
            // The notice may wrap in a narrow window, so the cursor's place is unknown afterwards.
            s.cursorX = 0;
            s.cursorY = 0;
        }
        return o.length;
    }
    bool redraw = !s.known;
    if (redraw) clear_terminal(s, o);
    // A window between the two heights gets only the top kMinimumRows rows.
    int drawnRows = s.rows >= kScreenRows ? kScreenRows : kMinimumRows;
    for (int y = 1; y <= drawnRows; ++y) {
        for (int x = 1; x <= kScreenColumns; ++x) {
            int index = ((y - 1) * kScreenColumns + (x - 1)) * 2;
            uint8_t character;
            uint8_t attribute;
            cell_look(screen.cells[index], screen.cells[index + 1], &character, &attribute);
            uint8_t* shown = s.shown + index;
            if (!redraw && shown[0] == character && shown[1] == attribute) continue;
            // The move comes first because it may reprint passed cells, judged against the colours
            // still in force.
            move_cursor(s, o, x, y);
            set_colours(s, o, character, attribute);
            put_glyph(s, o, character);
            shown[0] = character;
            shown[1] = attribute;
        }
    }
    // Each render ends in the ASCII set, so that plain text written next, such as the notice, does
    // not turn into lines.
    select_line_drawing(s, o, false);
    s.known = true;
    return o.length;
}

}  // namespace qvn

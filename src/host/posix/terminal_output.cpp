// What the terminal is sent, pure: the renderer's diff of the cell buffer,
// and the closing messages as plain text. terminal_present.cpp writes them.
#include "host/posix/terminal_output.h"

#include <cstdio>
#include <cstring>

#include "console/painter.h"
#include "host/common/cp437.h"

namespace qvn {

// ---- The renderer: a copy of what the terminal shows, and the bytes of what differs.

namespace {

constexpr char kNotice[] = "Please make this window at least 80 x 24 to see the editor.";

// The VGA text palette, for 24-bit colour.
constexpr uint8_t kVgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

struct Output {
    char* data;
    int length;
};

void put(Output& o, const char* text, int count) {
    std::memcpy(o.data + o.length, text, static_cast<size_t>(count));
    o.length += count;
}

void put_text(Output& o, const char* text) { put(o, text, static_cast<int>(std::strlen(text))); }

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
    // Without branches on the cells: the renderer looks at every cell of a
    // changed row. Attribute 0 has its foreground equal to its background.
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    bool hidden = foreground == background;
    uint8_t shownCharacter = character == 0x00 ? 0x20 : character;
    int look = is_blank(shownCharacter) ? background << 4 : (background << 4) | foreground;
    *lookCharacter = hidden ? 0x20 : shownCharacter;
    *lookAttribute = hidden ? 0x00 : static_cast<uint8_t>(look);
}

// Whether a cell already on the terminal would look the same if printed
// again as one byte in the current colours (cheaper than a cursor move).
bool reprintable(const RenderState& s, uint8_t character, uint8_t attribute) {
    if (character >= 0x80 || character < 0x20 || character == 0x7F || s.lineDrawingSet) return false;
    if (s.background != ((attribute >> 4) & 0x07)) return false;
    return is_blank(character) || s.foreground == (attribute & 0x0F);
}

void move_cursor(RenderState& s, Output& o, int x, int y) {
    if (s.cursorY == y && s.cursorX == x) return;
    if (s.cursorY == y && s.cursorX > 0 && x > s.cursorX) {
        int gap = x - s.cursorX;
        int forwardCost = 3 + (gap > 1 ? number_length(gap) : 0);
        if (gap < forwardCost) {
            bool cheap = true;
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
    if (x > 1) {
        put_text(o, ";");
        put_number(o, x);
    }
    put_text(o, "H");
    s.cursorX = x;
    s.cursorY = y;
}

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
    bool changeForeground = !is_blank(character) && s.foreground != foreground;
    bool changeBackground = s.background != background;
    if (!changeForeground && !changeBackground) return;
    put_text(o, "\x1b[");
    if (changeForeground) {
        // The Linux console shows a bright colour (90-97) as bold plus the
        // colour, and the bold stays for a later 30-37: a dark colour after
        // a bright one also asks for normal intensity (22), or, where the
        // background is set too, for the reset (0), a byte shorter.
        if (!s.truecolor && s.foreground >= 8 && foreground < 8) put_text(o, changeBackground ? "0;" : "22;");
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

void clear_terminal(RenderState& s, Output& o) {
    put_text(o, "\x1b[0m\x1b[H\x1b[2J");
    s.cursorX = 1;
    s.cursorY = 1;
    s.foreground = -1;
    s.background = -1;
}

// Scrolling. When most rows of the list area show what other rows of it
// showed before, moved up or down by a few rows (a list scrolled by one
// entry, or by a page of a short list), the terminal moves them itself:
// a scroll region over those rows, then line feeds at its bottom or
// reverse line feeds at its top. The rows that scroll in are then unknown
// and drawn in full, so the cells end exactly as a full repaint leaves them.
constexpr int kListTop = 2;
constexpr int kListBottom = kScreenRows - 1;
constexpr int kMaxScroll = 8;
constexpr uint8_t kUnknownCharacter = 0x00;  // never a drawn look: cell_look shows 0x00 as a blank

const uint8_t* row_of(const uint8_t* cells, int y) { return cells + (y - 1) * kScreenColumns * 2; }
uint8_t* row_of(uint8_t* cells, int y) { return cells + (y - 1) * kScreenColumns * 2; }

bool same_row(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kScreenColumns * 2) == 0; }

// The marks of rows top to bottom.
uint32_t rows_from(int top, int bottom) { return (kAllRows >> (kScreenRows - (bottom - top + 1))) << (top - 1); }

// Rows of [top, bottom] that would have to be drawn if the shown rows moved
// by `shift` (positive: up, the content of row y + shift comes to row y),
// counted up to `limit`: a shift that needs that many is no better.
int rows_to_draw(const RenderState& s, const uint8_t* next, int top, int bottom, int shift, int limit) {
    int count = 0;
    for (int y = top; y <= bottom && count < limit; ++y) {
        int from = y + shift;
        if (from < top || from > bottom || !same_row(row_of(next, y), row_of(s.shown, from))) ++count;
    }
    return count;
}

void scroll_region(RenderState& s, Output& o, int top, int bottom, int shift) {
    if (s.columns > kScreenColumns) {
        // Rows that scroll in are erased in the current colours, also past
        // the screen's columns: those must stay in the terminal's own.
        put_text(o, "\x1b[m");
        s.foreground = -1;
        s.background = -1;
    }
    put_text(o, "\x1b[");
    put_number(o, top);
    put_text(o, ";");
    put_number(o, bottom);
    put_text(o, "r\x1b[");
    put_number(o, shift > 0 ? bottom : top);
    put_text(o, "H");
    for (int i = 0; i < (shift > 0 ? shift : -shift); ++i) put_text(o, shift > 0 ? "\n" : "\x1bM");
    put_text(o, "\x1b[r");
    s.cursorX = 0;  // the region's reset puts the cursor home on most terminals, not all
    s.cursorY = 0;

    int rows = bottom - top + 1;
    int moved = rows - (shift > 0 ? shift : -shift);
    int rowBytes = kScreenColumns * 2;
    if (shift > 0) {
        std::memmove(row_of(s.shown, top), row_of(s.shown, top + shift), static_cast<size_t>(moved * rowBytes));
        std::memset(row_of(s.shown, top + moved), kUnknownCharacter, static_cast<size_t>(shift * rowBytes));
    } else {
        std::memmove(row_of(s.shown, top - shift), row_of(s.shown, top), static_cast<size_t>(moved * rowBytes));
        std::memset(row_of(s.shown, top), kUnknownCharacter, static_cast<size_t>(-shift * rowBytes));
    }
}

// Scrolls the list area when that leaves clearly fewer rows to draw;
// returns the rows the scroll moved (0: none).
uint32_t scroll_if_cheaper(RenderState& s, Output& o, const uint8_t* next, int drawnRows) {
    int top = kListTop;
    int bottom = drawnRows < kListBottom ? drawnRows : kListBottom;
    int best = 0;
    int bestRows = rows_to_draw(s, next, top, bottom, 0, bottom - top + 1);
    if (bestRows < 3) return 0;
    for (int d = 1; d <= kMaxScroll && d < bottom - top; ++d) {
        const int shifts[2] = {d, -d};
        for (int shift : shifts) {
            int rows = rows_to_draw(s, next, top, bottom, shift, bestRows - 1);
            if (rows + 1 < bestRows) {
                best = shift;
                bestRows = rows;
            }
        }
    }
    if (best == 0) return 0;
    scroll_region(s, o, top, bottom, best);
    return rows_from(top, bottom);
}

// The bottom border holds a text between its joints (paint_in_border).
bool bottom_border_has_note(const uint8_t* cells) {
    return row_of(cells, kScreenRows)[(kTitleColumn - 3) * 2] == kTitleLeftJoint;
}

}  // namespace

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
    s.known = false;
    s.noticeShown = false;
    s.cursorX = 0;
    s.cursorY = 0;
    s.foreground = -1;
    s.background = -1;
}

int render_screen(RenderState& s, const TextScreen& screen, char* out) {
    return render_changed_rows(s, screen, kAllRows, out);
}

int render_changed_rows(RenderState& s, const TextScreen& screen, uint32_t changedRows, char* out) {
    Output o{out, 0};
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
            s.cursorX = 0;
            s.cursorY = 0;
        }
        return o.length;
    }
    bool redraw = !s.known;
    if (redraw) {
        clear_terminal(s, o);
        changedRows = kAllRows;
    }
    int drawnRows = s.rows >= kScreenRows ? kScreenRows : kMinimumRows;
    uint8_t* next = s.next;
    for (int y = 1; y <= kScreenRows; ++y) {
        if ((changedRows & (1u << (y - 1))) == 0) continue;
        for (int index = (y - 1) * kScreenColumns * 2; index < y * kScreenColumns * 2; index += 2) {
            cell_look(screen.cells[index], screen.cells[index + 1], &next[index], &next[index + 1]);
        }
    }
    // Without the bottom border's row, its note (a failure, saves or
    // characters not listed) is shown in the last row instead, over the
    // list's last row, for as long as it stands: what the border says is
    // never lost on a terminal of 24 rows.
    bool noteInLastRow = drawnRows < kScreenRows && bottom_border_has_note(next);
    if (drawnRows < kScreenRows && (changedRows & (1u << (kScreenRows - 1))) != 0) {
        changedRows |= 1u << (drawnRows - 1);
    }
    // The rows to compare with the terminal: those that changed, and those
    // a scroll moved on the terminal.
    uint32_t rows = changedRows;
    if (!redraw && (changedRows & rows_from(kListTop, kListBottom)) != 0)
        rows |= scroll_if_cheaper(s, o, next, noteInLastRow ? drawnRows - 1 : drawnRows);
    for (int y = 1; y <= drawnRows; ++y) {
        if ((rows & (1u << (y - 1))) == 0) continue;
        const uint8_t* source = row_of(next, noteInLastRow && y == drawnRows ? kScreenRows : y);
        if (!redraw && same_row(source, row_of(s.shown, y))) continue;
        for (int x = 1; x <= kScreenColumns; ++x) {
            int index = ((y - 1) * kScreenColumns + (x - 1)) * 2;
            uint8_t character = source[(x - 1) * 2];
            uint8_t attribute = source[(x - 1) * 2 + 1];
            uint8_t* shown = s.shown + index;
            if (!redraw && shown[0] == character && shown[1] == attribute) continue;
            move_cursor(s, o, x, y);
            set_colours(s, o, character, attribute);
            put_glyph(s, o, character);
            shown[0] = character;
            shown[1] = attribute;
        }
    }
    select_line_drawing(s, o, false);
    s.known = true;
    return o.length;
}

// ---- The closing messages: each piece of the text as bytes no terminal acts on.

int message_unit(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    unsigned char c = bytes[0];
    *consumed = 1;
    if (c == '\n') {
        if (!crlf) {
            out[0] = '\n';
            return 1;
        }
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c >= 0x80) {
        // Printable UTF-8 passes; C1 controls (U+0080 to U+009F) and bytes
        // that are no valid UTF-8 show as the code-page-437 glyph of each byte.
        uint32_t codePoint = 0;
        int length = decode_utf8(bytes, &codePoint);
        if (length > 1 && codePoint >= 0xA0) {
            for (int i = 0; i < length; ++i) out[i] = s[i];
            *consumed = length;
            return length;
        }
    }
    return cp437_glyph_utf8(c, out);
}

int message_unit_ascii(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed) {
    int length = message_unit(s, crlf, out, consumed);
    if (static_cast<unsigned char>(out[0]) < 0x80) return length;
    out[0] = '?';
    return 1;
}

}  // namespace qvn

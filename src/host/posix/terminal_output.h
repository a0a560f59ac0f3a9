// What the terminal is sent: the bytes of a frame and of a closing message.
// Both are pure, buffer in and buffer out, knowing nothing of the terminal
// itself, so tests and benchmarks drive them without one.
#pragma once

#include <cstdint>

#include "console/screen.h"

namespace qvn {

// ---- The renderer: the 80 x 25 cell buffer as terminal bytes.
// It keeps a copy of what the terminal shows and sends only the cells that
// differ, with a cursor move where the next changed cell is not where the
// cursor stands and an SGR colour change only where the colour changes.
// Every byte is drawn as its code-page-437 glyph in UTF-8, so no cell can
// put a control byte on the terminal; for a terminal without UTF-8
// (`asciiOnly`), box-drawing glyphs come from the DEC line-drawing set and
// every other glyph outside ASCII is a '?', so no byte reaches 0x80.

// Room for the largest output: a full redraw of every cell, each with a
// cursor move, a 24-bit colour change and a switch into and out of the
// line-drawing set (53 bytes a cell at most).
constexpr int kRenderBufferSize = 131072;

// The smallest terminal that shows the screen (all but its bottom border);
// 25 rows show it whole.
constexpr int kMinimumColumns = kScreenColumns;
constexpr int kMinimumRows = kScreenRows - 1;

struct RenderState {
    // What the terminal shows in the screen's area: one character and one
    // attribute byte a cell, as drawn (hidden cells as a blank on black).
    uint8_t shown[kScreenRows * kScreenColumns * 2] = {};
    bool known = false;        // false: unknown; the next render clears and redraws all
    bool noticeShown = false;  // the terminal is too small and says so
    int columns = 0;           // size of the terminal
    int rows = 0;
    bool truecolor = false;       // exact VGA colours (38;2;r;g;b) instead of the 16 ANSI ones
    bool asciiOnly = false;       // the terminal takes no UTF-8: ASCII and DEC line drawing only
    bool lineDrawingSet = false;  // the DEC line-drawing set is selected (only within one render)
    int cursorX = 0;              // where the terminal's cursor stands, 1-based; 0: unknown
    int cursorY = 0;
    int foreground = -1;  // PC colour of the current SGR state; -1: unknown
    int background = -1;
    uint32_t bells = 0;  // bells of the screen already rung
    // The looks of the screen last rendered, held here rather than on the
    // stack of the thread that draws; a render brings only the rows it is
    // told changed up to date.
    uint8_t next[kScreenRows * kScreenColumns * 2] = {};
};

RenderState make_render_state(int columns, int rows, bool truecolor);

// The terminal has a new size, or shows something else now: the next
// render redraws everything.
void render_resize(RenderState& state, int columns, int rows);

// Writes the bytes that bring the terminal from what it shows to `screen`
// into out (kRenderBufferSize bytes) and returns their number.
int render_screen(RenderState& state, const TextScreen& screen, char* out);

// The same, looking only at the rows of `changedRows` (bit y - 1 for row y):
// every other row must hold the cells it held at the last render of this
// state. Gives the same bytes as render_screen then, with less work.
int render_changed_rows(RenderState& state, const TextScreen& screen, uint32_t changedRows, char* out);

// The ANSI colour number (0-7) of a PC colour (0-7): PC 1 is blue, ANSI 1 red.
int pc_to_ansi_colour(int pcColour);

// ---- The closing messages as plain text.
// Bytes that a terminal would take as a control (an escape sequence in a
// path from the configuration file, say) are shown as their code-page-437
// glyphs instead; valid printable UTF-8 passes as it is, and a line break
// becomes CR LF where the terminal needs it.

// The most bytes one piece of text can become.
constexpr int kMessageUnitSize = 4;

// Converts the piece of text at s (a character, a UTF-8 sequence or a line
// break) into out; stores in *consumed how many bytes of s it took and
// returns the number of bytes written. s points into a zero-terminated text,
// not at its end.
int message_unit(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed);

// The same for a terminal that takes no UTF-8: a piece that is not ASCII
// becomes one '?', so no byte of 0x80 or above is written.
int message_unit_ascii(const char* s, bool crlf, char out[kMessageUnitSize], int* consumed);

}  // namespace qvn

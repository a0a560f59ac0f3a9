// libvterm as the terminal the tests play. See vterm_terminal.h.
#include "support/posix/vterm_terminal.h"

#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/common/cp437.h"

namespace qvn::test {

namespace {

// ANSI colour numbers to PC colour numbers (ANSI 1 is red, PC 1 is blue).
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Indexed by PC colour number, so the position of a match is itself the answer.
constexpr uint8_t kVgaPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// The default test comes first because libvterm marks a default colour with a flag beside an
// ordinary indexed or RGB value, which the later tests would take for a chosen colour.
CellColour cell_colour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {true, -1};
    // Index 1 (ANSI red) gives PC 4; an index of 16 or more lies outside the table and gives -1.
    if (VTERM_COLOR_IS_INDEXED(&c)) return {false, c.indexed.idx < 16 ? kAnsiToPc[c.indexed.idx] : -1};
    for (int i = 0; i < 16; ++i) {
        const uint8_t* p = kVgaPalette[i];
        // Only an exact match counts: {170, 85, 0} gives 6, while {170, 86, 0} falls through to
        // -1.
        if (p[0] == c.rgb.red && p[1] == c.rgb.green && p[2] == c.rgb.blue) return {false, i};
    }
    return {false, -1};
}

// The user pointer is the one the constructor registered. on_mode acts on two properties only,
// both boolean, so the value read here has no effect for the others. Returning 1 tells libvterm
// the change was handled.
int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    static_cast<VtermTerminal*>(user)->on_mode(prop, value->boolean != 0);
    return 1;
}

// The slots go by position: the fourth is libvterm's report of a property change.
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr};

// libvterm answers some queries itself. Its answers are dropped because handle_csi writes the
// replies, and a program would otherwise be answered twice.
void discard_output(const char*, size_t, void*) {}

// VTermPos is row first and counts from 0, so x 3, y 1 becomes {0, 2}.
bool cell_at(VTermScreen* screen, int x, int y, VTermScreenCell* cell) {
    return vterm_screen_get_cell(screen, VTermPos{y - 1, x - 1}, cell) != 0;
}

// The PC colour of a colour of the foreground (`foregroundLayer`) or the
// background, the terminal's defaults counting as light grey and black.
int pc_colour(const VTermColor& c, bool foregroundLayer) {
    CellColour colour = cell_colour(c, foregroundLayer);
    if (colour.isDefault) return foregroundLayer ? 7 : 0;
    return colour.pc;
}

// Each branch puts the top bits in the lead byte and six bits in each byte after it: 0x2500
// becomes E2 94 80.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

VtermTerminal::VtermTerminal(TerminalBehaviour behaviour) : behaviour_(std::move(behaviour)) {
    vt_ = vterm_new(behaviour_.rows, behaviour_.columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, discard_output, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps no separate alternate buffer unless asked to.
    vterm_screen_enable_altscreen(screen_, 1);
    // Registered before the reset, so modes the reset reports already reach on_mode.
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
}

VtermTerminal::VtermTerminal(int columns, int rows)
    : VtermTerminal([&] {
          TerminalBehaviour behaviour;
          behaviour.columns = columns;
          behaviour.rows = rows;
          return behaviour;
      }()) {}

VtermTerminal::~VtermTerminal() { vterm_free(vt_); }

void VtermTerminal::on_mode(int prop, bool value) {
    if (prop == VTERM_PROP_ALTSCREEN) altScreen_ = value;
    if (prop == VTERM_PROP_CURSORVISIBLE) cursorVisible_ = value;
}

// Hands libvterm slices that each end with a complete control sequence, then lets handle_csi act.
// For "ab", ESC [6n, "c" the first slice ends at the n, the reply gives column 3, and only then is
// "c" drawn.
void VtermTerminal::feed(std::string_view bytes) {
    size_t drawn = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!scan(static_cast<unsigned char>(bytes[i]))) continue;
        vterm_input_write(vt_, bytes.data() + drawn, i + 1 - drawn);
        drawn = i + 1;
        handle_csi();
    }
    // The rest may end inside a sequence or a character; scanState_, csi_ and libvterm's own
    // parser carry over to the next call.
    if (drawn < bytes.size()) vterm_input_write(vt_, bytes.data() + drawn, bytes.size() - drawn);
}

namespace {

int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string VtermTerminal::take_replies() {
    std::string replies;
    replies.swap(replies_);
    int64_t now = steady_now_ns();
    // Every held answer gets the same delay, so due times rise along the list and checking the
    // front is enough.
    while (!heldReplies_.empty() && heldReplies_.front().second <= now) {
        replies += heldReplies_.front().first;
        heldReplies_.erase(heldReplies_.begin());
    }
    return replies;
}

// The sizes in behaviour_ bound code_point, find_text and dump, so they must change together with
// libvterm's. vterm_set_size takes rows first.
void VtermTerminal::resize(int columns, int rows) {
    behaviour_.columns = columns;
    behaviour_.rows = rows;
    vterm_set_size(vt_, rows, columns);
}

// Watches the bytes for the control sequences libvterm does not follow and
// for raw control bytes. libvterm draws; this only looks.
bool VtermTerminal::scan(unsigned char byte) {
    // Ground must stay 0, the value scanState_ starts with.
    enum { Ground, Escape, Csi };
    // U+0080 to U+009F are encoded as C2 followed by 80 to 9F. Since previous_ outlives the call,
    // a pair split between two feeds is still seen.
    if (previous_ == 0xC2 && byte >= 0x80 && byte <= 0x9F) rawControl_ = true;
    previous_ = byte;
    switch (scanState_) {
        case Ground:
            if (byte == 0x1B) {
                scanState_ = Escape;
            } else if ((byte < 0x20 && byte != '\r' && byte != '\n' && byte != '\a') || byte == 0x7F) {
                rawControl_ = true;
            }
            return false;
        case Escape:
            if (byte == '[') {
                scanState_ = Csi;
                csi_.clear();
            } else {
                // A second ESC starts a new escape. After any other byte scanning resumes as plain
                // text, so in ESC ( B the B is an ordinary character.
                scanState_ = byte == 0x1B ? Escape : Ground;  // a two-byte escape: nothing to follow
            }
            return false;
        case Csi:
            // Bytes 0x40 to 0x7E end a control sequence. The final byte is stored too, as
            // handle_csi tells "?1049h" from "?1049l" by it.
            if (byte >= 0x40 && byte <= 0x7E) {
                csi_.push_back(static_cast<char>(byte));
                scanState_ = Ground;
                return true;
            }
            // An ESC inside a sequence abandons it and begins another, so handle_csi never sees
            // the unfinished one.
            if (byte == 0x1B) {
                // The old text in csi_ stays until the next '[' clears it.
                scanState_ = Escape;
            } else if (csi_.size() < 64) {
                // Parameters past 64 bytes are dropped, which bounds csi_ for input that never
                // ends a sequence.
                csi_.push_back(static_cast<char>(byte));
            }
            return false;
    }
    return false;
}

// Acts on the sequence scan has just completed, whose text without ESC [ is in csi_. Sequences are
// compared whole, and one that matches no branch changes nothing here.
void VtermTerminal::handle_csi() {
    const std::string& s = csi_;
    // Pushes and pops go to the stack of the screen the scanner is on, so flags pushed before a
    // switch to the alternate screen stay with the normal one.
    std::vector<int>& stack = kittyStacks_[scannedAltScreen_ ? 1 : 0];
    bool kitty = behaviour_.kittyKeyboard;
    bool query = s == "?u" || s == "c" || s == "0c";
    // Sent once, ahead of the answer, and also when the query itself goes unanswered.
    if (query && !typeAheadSent_) {
        typeAheadSent_ = true;
        reply(behaviour_.typeAhead);
    }
    if (s == "?u") {
        kittyQueried_ = true;
        if (!scannedAltScreen_) kittyQueriedOnNormal_ = true;
        // The literal is split because "\x1b8" would be read as one hexadecimal escape; the two
        // bytes are ESC and 8, restore cursor.
        if (behaviour_.kittyQueryRestoresCursor)
            vterm_input_write(vt_,
                              "\x1b"
                              "8",
                              2);
        // The flags are the top of the current stack, so an empty stack answers 0.
        if (kitty) reply("\x1b[?" + std::to_string(current_kitty_flags()) + "u");
    } else if (s == "?1049h" || s == "?1047h" || s == "?47h") {
        scannedAltScreen_ = true;
    } else if (s == "?1049l" || s == "?1047l" || s == "?47l") {
        scannedAltScreen_ = false;
    } else if (s == "?1004h" || s == "?1004l") {
        focusEvents_ = s.back() == 'h';
    } else if (s == "?2004h" || s == "?2004l") {
        bracketedPaste_ = s.back() == 'h';
    } else if (s == "c" || s == "0c") {
        // The counter rises on each query, answered or not. The first one reads 0 and is therefore
        // never late.
        bool later = attributesAnswers_++ > 0 && behaviour_.laterAttributesDelayMs > 0;
        if (!behaviour_.answerDeviceAttributes) {
        } else if (later) {
            // Widened before multiplying: 3000 ms is 3,000,000,000 ns, more than a 32-bit int
            // holds.
            heldReplies_.emplace_back(behaviour_.attributesAnswer,
                                      steady_now_ns() + int64_t{behaviour_.laterAttributesDelayMs} * 1000000);
        } else {
            // Joined into one reply so that both parts leave in the same take_replies.
            reply(behaviour_.attributesAnswer + behaviour_.afterFirstAttributes);
        }
        // Cleared even when no answer was given, so these bytes can only go with the first query.
        behaviour_.afterFirstAttributes.clear();
    } else if (s == "6n") {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        // libvterm counts rows and columns from 0, the report from 1.
        reply("\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "R");
    } else if (s.size() >= 2 && s[0] == '>' && s.back() == 'u') {
        // atoi skips nothing but the '>' and stops at the 'u': ">15u" gives 15. ">u" gives 0 and
        // still pushes an entry, which needs its own pop.
        int flags = std::atoi(s.c_str() + 1);
        // With supported flags 1, a push of 15 is stored as 1. A terminal without the protocol
        // stores the flags unmasked, only to show later that they were left.
        stack.push_back(kitty ? flags & behaviour_.kittySupportedFlags : flags);
    } else if (s.size() >= 2 && s[0] == '<' && s.back() == 'u') {
        // "<u" and "<0u" both pop one entry; "<5u" on a stack of two empties it and stops.
        int count = s.size() > 2 ? std::atoi(s.c_str() + 1) : 1;
        for (int i = 0; i < (count < 1 ? 1 : count) && !stack.empty(); ++i) stack.pop_back();
    } else if (s == "?9001h") {
        win32InputMode_ = true;
    } else if (s == "?9001l") {
        win32InputMode_ = false;
    }
}

int VtermTerminal::kitty_flags_depth() const {
    return static_cast<int>(kittyStacks_[0].size() + kittyStacks_[1].size());
}

int VtermTerminal::kitty_stack_depth(bool alternate) const {
    return static_cast<int>(kittyStacks_[alternate ? 1 : 0].size());
}

int VtermTerminal::kitty_flags(bool alternate) const {
    const std::vector<int>& stack = kittyStacks_[alternate ? 1 : 0];
    return stack.empty() ? 0 : stack.back();
}

// Keys follow the scanned screen's stack; flags pushed on a terminal without the protocol are
// stored but never take effect.
int VtermTerminal::current_kitty_flags() const { return behaviour_.kittyKeyboard ? kitty_flags(scannedAltScreen_) : 0; }

// Returns the first mode found in this order, so others may be set as well.
std::string VtermTerminal::modes_left_set() const {
    if (altScreen_) return "still in the alternate screen";
    if (!cursorVisible_) return "cursor left hidden";
    if (kitty_flags_depth() != 0) return "kitty keyboard flags left pushed";
    if (win32InputMode_) return "win32-input-mode left on";
    if (focusEvents_) return "focus events left on";
    if (bracketedPaste_) return "bracketed paste left on";
    return "";
}

uint32_t VtermTerminal::code_point(int x, int y) const {
    // behaviour_ holds the size, so a position off the screen reads as 0, and through empty and
    // glyph as a blank.
    if (x < 1 || y < 1 || x > behaviour_.columns || y > behaviour_.rows) return 0;
    VTermScreenCell cell;
    if (!cell_at(screen_, x, y, &cell)) return 0;
    // A cell may hold a base character with combining marks; only the base is returned.
    return cell.chars[0];
}

bool VtermTerminal::empty(int x, int y) const {
    uint32_t c = code_point(x, y);
    return c == 0 || c == ' ';
}

uint8_t VtermTerminal::glyph(int x, int y) const {
    if (empty(x, y)) return ' ';
    int byte = cp437_from_unicode(code_point(x, y));
    return byte < 0 ? '?' : static_cast<uint8_t>(byte);
}

std::string VtermTerminal::text(int x, int y, int length) const {
    std::string s;
    // One byte for each cell keeps string index i at column x + i, which find_text relies on.
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>(glyph(x + i, y)));
    return s;
}

std::string VtermTerminal::utf8_text(int x, int y, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) append_utf8(out, empty(x + i, y) ? ' ' : code_point(x + i, y));
    return out;
}

std::string VtermTerminal::row_text(int y) const {
    std::string s = text(1, y, behaviour_.columns);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

CellColour VtermTerminal::foreground_colour(int x, int y) const {
    VTermScreenCell cell;
    if (!cell_at(screen_, x, y, &cell)) return {};
    // Under reverse video the shown foreground is the stored background, so it is also tested as a
    // background. A reversed cell of default colours thus still reports a default.
    return cell.attrs.reverse ? cell_colour(cell.bg, false) : cell_colour(cell.fg, true);
}

CellColour VtermTerminal::background_colour(int x, int y) const {
    VTermScreenCell cell;
    if (!cell_at(screen_, x, y, &cell)) return {};
    return cell.attrs.reverse ? cell_colour(cell.fg, true) : cell_colour(cell.bg, false);
}

int VtermTerminal::foreground(int x, int y) const {
    VTermScreenCell cell;
    if (!cell_at(screen_, x, y, &cell)) return -1;
    // With defaults, a reversed cell gives foreground 0 and, in background, 7: black on light
    // grey.
    return cell.attrs.reverse ? pc_colour(cell.bg, false) : pc_colour(cell.fg, true);
}

int VtermTerminal::background(int x, int y) const {
    VTermScreenCell cell;
    if (!cell_at(screen_, x, y, &cell)) return -1;
    return cell.attrs.reverse ? pc_colour(cell.fg, true) : pc_colour(cell.bg, false);
}

int VtermTerminal::attribute(int x, int y) const {
    int fg = foreground(x, y);
    int bg = background(x, y);
    if (fg < 0 || bg < 0) return -1;
    // Light grey (7) on blue (1) gives 1 << 4 | 7 = 23.
    return bg << 4 | fg;
}

// A space in reverse video is not blank, since its background counts as 7.
bool VtermTerminal::blank(int x, int y) const { return empty(x, y) && background(x, y) == 0; }

// Each row is searched by itself, so text running over a row's end is not found. x and y are left
// untouched when there is no match.
bool VtermTerminal::find_text(std::string_view wanted, int& x, int& y) const {
    for (int row = 1; row <= behaviour_.rows; ++row) {
        std::string line = text(1, row, behaviour_.columns);
        size_t at = line.find(wanted);
        if (at != std::string::npos) {
            x = static_cast<int>(at) + 1;
            y = row;
            return true;
        }
    }
    return false;
}

std::string VtermTerminal::dump() const {
    std::string s;
    for (int y = 1; y <= behaviour_.rows; ++y) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%2d|", y);
        s += prefix;
        // Shown as UTF-8 so box drawing reads in a failure message.
        for (int x = 1; x <= behaviour_.columns; ++x) {
            char utf8[4];
            int n = cp437_glyph_utf8(glyph(x, y), utf8);
            // Appended by length, so the buffer needs no terminator.
            s.append(utf8, static_cast<size_t>(n));
        }
        s += "|\n";
    }
    return s;
}

}  // namespace qvn::test

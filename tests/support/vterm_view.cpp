// libvterm as the terminal of the renderer's tests. See vterm_view.h.
#include "support/vterm_view.h"

#include <vterm.h>

namespace qvn::test {

namespace {

// ANSI colour numbers to PC colour numbers (ANSI 1 is red, PC 1 is blue).
constexpr int kAnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Runs bytes through libvterm and answers questions about the resulting screen in the editor's own
// terms. Each feed goes two ways: track_modes scans the raw bytes for keyboard modes and stray
// controls, and libvterm interprets the same bytes into cells. Alternate screen and cursor
// visibility come back from libvterm through on_termprop and on_mode. The cell readers query
// libvterm on each call, so they show the state after the last feed.
constexpr uint8_t kVga[16][3] = {
    {0, 0, 0},    {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0}, {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};

// The default test comes first, since a default colour also carries an ordinary colour value that
// would otherwise be matched. Index 1 becomes PC colour 4 by the table, an index of 16 or more
// gives -1, and an RGB colour must equal a palette row exactly: 170, 85, 0 gives 6.
ViewColour view_colour(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {true, -1};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {false, c.indexed.idx < 16 ? kAnsiToPc[c.indexed.idx] : -1};
    for (int i = 0; i < 16; ++i) {
        if (kVga[i][0] == c.rgb.red && kVga[i][1] == c.rgb.green && kVga[i][2] == c.rgb.blue) return {false, i};
    }
    return {false, -1};
}

int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    static_cast<VtermView*>(user)->on_mode(prop, value->boolean != 0);
    return 1;
}

// The slots are positional: on_termprop must stay fourth, where libvterm expects the property
// callback. libvterm keeps the pointer, so the table has to outlive every view.
const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, on_termprop, nullptr, nullptr, nullptr, nullptr};

// The code point's size picks one to four bytes; U+2554 takes three, E2 95 94.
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

VtermView::VtermView(int columns, int rows) {
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // Set before the reset, so that the properties the reset announces already reach on_mode.
    // libvterm holds on to this pointer, so the view must stay at its address.
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    // Without an alternate buffer libvterm would not carry out the switch, and alternate_screen()
    // would stay false.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

// The screen belongs to the terminal and is freed with it.
VtermView::~VtermView() { vterm_free(vterm_); }

void VtermView::feed(std::string_view bytes) {
    track_modes(bytes);
    vterm_input_write(vterm_, bytes.data(), bytes.size());
}

void VtermView::resize(int columns, int rows) { vterm_set_size(vterm_, rows, columns); }

void VtermView::on_mode(int prop, bool value) {
    if (prop == VTERM_PROP_ALTSCREEN) alternateScreen_ = value;
    if (prop == VTERM_PROP_CURSORVISIBLE) cursorVisible_ = value;
}

uint32_t VtermView::code_point(int x, int y) const {
    VTermScreenCell cell;
    // Converts 1-based column and row to libvterm's 0-based row and column: (4, 1) reads row 0,
    // column 3.
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return cell.chars[0];
}

bool VtermView::blank(int x, int y) const {
    uint32_t c = code_point(x, y);
    // Only the character counts here; a space on a coloured background is blank too.
    return c == 0 || c == ' ';
}

ViewColour VtermView::foreground(int x, int y) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return view_colour(cell.fg, true);
}

ViewColour VtermView::background(int x, int y) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{y - 1, x - 1}, &cell);
    return view_colour(cell.bg, false);
}

std::string VtermView::text(int x, int y, int length) const {
    std::string out;
    for (int i = 0; i < length; ++i) {
        uint32_t c = code_point(x + i, y);
        append_utf8(out, c == 0 ? ' ' : c);
    }
    return out;
}

// Follows the escape sequences libvterm does not report: kitty keyboard
// flags (CSI > flags u pushes, CSI < n u pops) and win32-input-mode; and
// notes any raw control byte.
void VtermView::track_modes(std::string_view bytes) {
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        // C2 followed by 80 to 9F is a C1 control in UTF-8. previous_ outlives the call, so a pair
        // split between two feeds is still noticed.
        if (previous_ == 0xC2 && b >= 0x80 && b <= 0x9F) rawControl_ = true;
        previous_ = b;
        if (pending_.empty()) {
            if (b == 0x1B) {
                pending_ += ch;
            } else if (b < 0x20 && b != '\r' && b != '\n' && b != '\a') {
                rawControl_ = true;
            } else if (b == 0x7F) {
                rawControl_ = true;
            }
            continue;
        }
        pending_ += ch;
        if (pending_.size() == 2) {
            if (b != '[') pending_.clear();  // a two-byte escape: nothing to follow
            continue;
        }
        // Parameter bytes lie below 0x40 and keep collecting; a byte from 0x40 to 0x7E ends the
        // sequence.
        if (b < 0x40 || b > 0x7E) continue;
        const std::string& s = pending_;
        if (b == 'u' && s.size() >= 4 && s[2] == '>') ++kittyDepth_;
        if (b == 'u' && s.size() >= 4 && s[2] == '<') {
            // Skips ESC, [ and < and drops the final u: ESC[<2u pops 2, while ESC[<u has no number
            // and pops 1.
            int n = s.size() > 4 ? std::stoi(s.substr(3, s.size() - 4)) : 1;
            // Stops at zero, so popping more than was pushed does not cancel a later push.
            kittyDepth_ = kittyDepth_ > n ? kittyDepth_ - n : 0;
        }
        if (s == "\x1b[?9001h") win32InputMode_ = true;
        if (s == "\x1b[?9001l") win32InputMode_ = false;
        pending_.clear();
    }
}

}  // namespace qvn::test

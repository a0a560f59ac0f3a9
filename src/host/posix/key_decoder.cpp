// The key decoder, in the order a key byte meets it: a small state machine
// over ESC, CSI and SS3 sequences, then the tables from terminal key codes
// to set-1 make codes. Pure: no call to the system, no state but the
// decoder's own.
#include "host/posix/key_decoder.h"

#include <cstring>

#include "console/key_state.h"

namespace qvn {

namespace {

constexpr uint8_t kEsc = 0x1B;

// The parameters of a CSI sequence: any number of ';' fields of any number
// of ':' subfields, every one a number or absent. Only the first kFields
// fields and kSubfields subfields are kept: no key or answer the editor
// reads has more, and the device-attributes answers of xterm or mlterm,
// which have a dozen fields, are still their answer.
constexpr int kFields = 6;
constexpr int kSubfields = 3;
constexpr uint32_t kNumberLimit = 9999999;

struct CsiParams {
    uint32_t value[kFields][kSubfields];
    bool present[kFields][kSubfields];
};

bool parse_params(const uint8_t* p, int count, CsiParams& params) {
    params = CsiParams{};
    int field = 0;
    int sub = 0;
    for (int i = 0; i < count; ++i) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (field >= kFields || sub >= kSubfields) continue;
            uint32_t& v = params.value[field][sub];
            if (v > kNumberLimit) return false;
            v = v * 10 + (c - '0');
            params.present[field][sub] = true;
        } else if (c == ';') {
            ++field;
            sub = 0;
        } else if (c == ':') {
            ++sub;
        } else {
            return false;
        }
    }
    return true;
}

bool has_subfields(const CsiParams& params) {
    for (int f = 0; f < kFields; ++f) {
        if (params.present[f][1] || params.present[f][2]) return true;
    }
    return false;
}

// A key event of `code` with the event type of field 2 (mods:event), if any.
int key_event(uint8_t code, const CsiParams& params, bool eventTypesConfirmed, KeyEvent* out) {
    if (code == 0) return 0;
    KeyEventType type;
    if (!params.present[1][1]) {
        type = eventTypesConfirmed ? KeyEventType::PlainPress : KeyEventType::Tap;
    } else if (params.value[1][1] == 1) {
        type = KeyEventType::Press;
    } else if (params.value[1][1] == 2) {
        type = KeyEventType::Repeat;
    } else if (params.value[1][1] == 3) {
        type = KeyEventType::Release;
    } else {
        return 0;
    }
    out[0] = KeyEvent{type, code};
    return 1;
}

uint8_t letter_scan_code(uint8_t final) {
    switch (final) {
        case 'A': return kKeyUp;
        case 'B': return kKeyDown;
        case 'C': return kKeyRight;
        case 'D': return kKeyLeft;
        case 'H': return kKeyHome;
        case 'F': return kKeyEnd;
        default: return 0;
    }
}

uint8_t tilde_scan_code(uint32_t number) {
    switch (number) {
        case 1:
        case 7: return kKeyHome;
        case 4:
        case 8: return kKeyEnd;
        case 5: return kKeyPageUp;
        case 6: return kKeyPageDown;
        default: return 0;
    }
}

// SS3 finals: cursor keys, and the keypad in application mode.
uint8_t ss3_scan_code(uint8_t final) {
    switch (final) {
        case 'M': return kKeyEnter;        // keypad Enter
        case 'm': return kKeyKeypadMinus;  // keypad minus
        case 'k': return kKeyKeypadPlus;   // keypad plus
        case 'w': return kKeyHome;         // keypad 7
        case 'x': return kKeyUp;           // keypad 8
        case 'y': return kKeyPageUp;       // keypad 9
        case 't': return kKeyLeft;         // keypad 4
        case 'v': return kKeyRight;        // keypad 6
        case 'q': return kKeyEnd;          // keypad 1
        case 'r': return kKeyDown;         // keypad 2
        case 's': return kKeyPageDown;     // keypad 3
        default: return letter_scan_code(final);
    }
}

// rxvt's modified cursor keys: Shift with `CSI a`..`CSI d`, Ctrl with
// `SS3 a`..`SS3 d` (up, down, right, left).
uint8_t rxvt_arrow_scan_code(uint8_t final) {
    switch (final) {
        case 'a': return kKeyUp;
        case 'b': return kKeyDown;
        case 'c': return kKeyRight;
        case 'd': return kKeyLeft;
        default: return 0;
    }
}

// rxvt ends a modified tilde key with `$` (Shift), `^` (Ctrl) or `@`
// (Ctrl+Shift) instead of `~`.
bool rxvt_tilde_final(uint8_t final) { return final == '$' || final == '^' || final == '@'; }

// The sequence so far is `ESC [` and digits only: a `$` now ends an rxvt
// tilde key. Anywhere else `$` is an intermediate byte, as in a terminal's
// answers.
bool rxvt_tilde_so_far(const KeyDecoder& d) {
    if (d.length < 3 || d.sequence[1] != '[' || d.overlong) return false;
    for (int i = 2; i < d.length; ++i) {
        if (d.sequence[i] < '0' || d.sequence[i] > '9') return false;
    }
    return true;
}

// Answers to the start-up queries: `CSI ? ... u` (the kitty flags) and
// `CSI ? ... c` (the device attributes, whose fields are not needed).
// Those of the device attributes may be longer than the bytes kept.
int finish_answer(const uint8_t* p, int count, uint8_t final, bool cut, KeyEvent* out) {
    if (final == 'c') {
        out[0] = KeyEvent{KeyEventType::Attributes, 0};
        return 1;
    }
    CsiParams params;
    if (final != 'u' || cut || !parse_params(p, count, params)) return 0;
    out[0] = KeyEvent{KeyEventType::KittyFlags, 0, static_cast<uint8_t>(params.value[0][0] & 0xFF)};
    return 1;
}

// The CSI sequence kept in the decoder (ESC and '[' first), ended by `final`.
int finish_csi(const KeyDecoder& d, uint8_t final, KeyEvent* out) {
    const uint8_t* p = d.sequence + 2;
    int count = d.length - 2;
    if (count > 0 && p[0] == '?') return finish_answer(p + 1, count - 1, final, d.overlong, out);
    CsiParams params;
    if (d.overlong || !parse_params(p, count, params)) return 0;  // other private markers, intermediates
    if (final == 'u') {
        if (!params.present[0][0]) return 0;
        uint32_t key = params.present[0][2] ? params.value[0][2] : params.value[0][0];
        return key_event(kitty_key_scan_code(key), params, d.eventTypesConfirmed, out);
    }
    if (final == '~') {
        if (!params.present[0][0] || params.present[0][1]) return 0;
        return key_event(tilde_scan_code(params.value[0][0]), params, d.eventTypesConfirmed, out);
    }
    if (final == '_') {
        // win32-input-mode: Vk;Sc;Uc;Kd;Cs;Rc, Sc being the set-1 make code.
        if (has_subfields(params)) return 0;
        uint32_t scan = params.value[1][0];
        if (scan < 1 || scan > 127) return 0;
        bool down = params.value[3][0] != 0;
        out[0] = KeyEvent{down ? KeyEventType::Press : KeyEventType::Release, static_cast<uint8_t>(scan)};
        return 1;
    }
    if (count == 0 && (final == 'I' || final == 'O')) {
        out[0] = KeyEvent{final == 'I' ? KeyEventType::FocusIn : KeyEventType::FocusOut, 0};
        return 1;
    }
    // rxvt's forms only report presses: always taps.
    uint8_t rxvt = 0;
    if (rxvt_tilde_final(final)) {
        rxvt = tilde_scan_code(params.value[0][0]);
    } else if (count == 0) {
        rxvt = rxvt_arrow_scan_code(final);
    }
    if (rxvt != 0) {
        out[0] = KeyEvent{KeyEventType::Tap, rxvt};
        return 1;
    }
    uint8_t code = letter_scan_code(final);
    if (code == 0) return 0;
    if (params.present[0][0] && params.value[0][0] != 1) return 0;
    if (params.present[0][1]) return 0;
    return key_event(code, params, d.eventTypesConfirmed, out);
}

int finish_ss3(const KeyDecoder& d, uint8_t final, KeyEvent* out) {
    // SS3 never reports releases: always a tap. Digits before the final
    // (an old modifier form) change nothing.
    if (d.overlong) return 0;
    uint8_t code = rxvt_arrow_scan_code(final);
    if (code == 0) code = ss3_scan_code(final);
    if (code == 0) return 0;
    out[0] = KeyEvent{KeyEventType::Tap, code};
    return 1;
}

// A bracketed paste: `CSI 200 ~` begins it, `CSI 201 ~` ends it.
constexpr uint8_t kPasteStart[] = {kEsc, '[', '2', '0', '0'};
constexpr uint8_t kPasteEnd[] = {kEsc, '[', '2', '0', '1', '~'};
constexpr int kPasteEndLength = sizeof kPasteEnd;

bool is_paste_start(const KeyDecoder& d, uint8_t final) {
    return final == '~' && d.length == static_cast<int>(sizeof kPasteStart) &&
           std::memcmp(d.sequence, kPasteStart, sizeof kPasteStart) == 0;
}

// A byte of a paste: dropped, only the end is looked for. ESC appears in
// the end marker only at its start, so a mismatch starts again at ESC or
// at nothing.
void skip_pasted_byte(KeyDecoder& d, uint8_t byte) {
    if (byte == kPasteEnd[d.pasteEndMatched]) {
        if (++d.pasteEndMatched == kPasteEndLength) {
            d.paste = false;
            d.pasteEndMatched = 0;
        }
    } else {
        d.pasteEndMatched = byte == kEsc ? 1 : 0;
    }
}

void reset(KeyDecoder& d) {
    d.length = 0;
    d.overlong = false;
    d.escapeBeforeChange = false;
    d.escapePair = false;
}

// A paste or a terminal's string being read ends (its end is not coming).
void end_paste_and_string(KeyDecoder& d) {
    d.paste = false;
    d.pasteEndMatched = 0;
    d.controlString = false;
    d.stringEscape = false;
}

KeyEvent tap_of(uint8_t code) { return KeyEvent{KeyEventType::Tap, code}; }

// A character U+0080 to U+00FF: eight-bit input, a key's byte with bit 7
// set for Alt (xterm's and mlterm's default), sent as UTF-8. Alt with a
// key is that key; Alt+Escape gives U+009B.
int decode_eight_bit(uint32_t character, KeyEvent* out) {
    uint8_t low = static_cast<uint8_t>(character & 0x7F);
    uint8_t code = low == kEsc ? static_cast<uint8_t>(kKeyEscape) : legacy_byte_scan_code(low);
    if (code == 0) return 0;
    out[0] = tap_of(code);
    return 1;
}

// A byte outside any sequence.
int decode_ground(KeyDecoder& d, uint8_t byte, KeyEvent* out) {
    if (d.utf8Lead != 0) {
        uint8_t lead = d.utf8Lead;
        d.utf8Lead = 0;
        if (byte >= 0x80 && byte <= 0xBF) return decode_eight_bit(((lead & 0x1Fu) << 6) | (byte & 0x3Fu), out);
    }
    if (byte == kEsc) {
        reset(d);
        d.sequence[0] = kEsc;
        d.length = 1;
        return 0;
    }
    if (byte == 0xC2 || byte == 0xC3) {  // the lead byte of U+0080 to U+00FF
        d.utf8Lead = byte;
        return 0;
    }
    uint8_t code = legacy_byte_scan_code(byte);
    if (code == 0) return 0;
    out[0] = tap_of(code);
    return 1;
}

void append(KeyDecoder& d, uint8_t byte) {
    if (d.length < kKeySequenceMax) {
        d.sequence[d.length++] = byte;
    } else {
        d.overlong = true;
    }
}

// The second byte of the strings a terminal may send: OSC, DCS, APC, PM, SOS.
bool string_introducer(uint8_t byte) { return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X'; }

// ESC and one byte that begins no sequence after all (`ESC [`, `ESC O`,
// `ESC ]` with nothing that continues it): Alt with that byte, its key.
// Not so where the ESC came before a change of form: the rest of a key
// may have been discarded, and its `[` must not set a value to zero.
int decode_alt_introducer(const KeyDecoder& d, KeyEvent* out) {
    if (d.length != 2 || d.escapeBeforeChange) return 0;
    uint8_t code = legacy_byte_scan_code(d.sequence[1]);
    if (code == 0) return 0;
    out[0] = tap_of(code);
    return 1;
}

// The byte after a lone ESC. ESC is what Alt gives before a key: Alt with
// a key is that key (Alt is a key the editor does not test), never Escape.
// `[` or `O` begins a sequence, and a string introducer a string if more
// follows in the same read; either alone is Alt with the byte. A second
// ESC may be Alt before a sequence (Alt+Right in rxvt is `ESC ESC [ C`)
// and waits; ESC ESC is itself Alt with Escape, one Escape, and the byte
// after it counts on its own. A lone ESC read before a change of form is
// no Escape.
int decode_after_escape(KeyDecoder& d, uint8_t byte, KeyEvent* out) {
    if (byte == '[' || byte == 'O' || (!d.escapePair && string_introducer(byte))) {
        append(d, byte);
        return 0;
    }
    if (byte == kEsc && !d.escapePair) {
        d.escapePair = true;
        return 0;
    }
    bool escape = d.escapePair && !d.escapeBeforeChange;
    reset(d);
    if (!escape) return decode_ground(d, byte, out);
    out[0] = tap_of(kKeyEscape);
    return 1 + decode_ground(d, byte, out + 1);
}

// A byte of a terminal's string: dropped up to its end, BEL or ST
// (`ESC \`); CAN and SUB cancel it. An ESC followed by anything else ends
// the string too and begins what follows, so a string cut short costs no
// later key; where it was the string's first byte, the string was none but
// Alt with its introducer (tmux sends Alt+] and the next key in one read).
int skip_string_byte(KeyDecoder& d, uint8_t byte, KeyEvent* out) {
    if (d.stringEscape) {
        uint8_t introducer = d.stringIntroducer;
        d.stringEscape = false;
        d.controlString = false;
        d.stringIntroducer = 0;
        if (byte == '\\') return 0;
        int n = 0;
        uint8_t code = legacy_byte_scan_code(introducer);
        if (code != 0) out[n++] = tap_of(code);
        d.sequence[0] = kEsc;
        d.length = 1;
        return n + decode_after_escape(d, byte, out + n);
    }
    if (byte == 0x07 || byte == 0x18 || byte == 0x1A) {
        d.controlString = false;
    } else if (byte == kEsc) {
        d.stringEscape = true;
        return 0;
    }
    d.stringIntroducer = 0;
    return 0;
}

bool string_introducer_pending(const KeyDecoder& d) { return d.length == 2 && string_introducer(d.sequence[1]); }

}  // namespace

KeyDecoder make_key_decoder(bool eventTypesConfirmed) {
    KeyDecoder d{};
    d.eventTypesConfirmed = eventTypesConfirmed;
    return d;
}

int decode_key_byte(KeyDecoder& d, uint8_t byte, KeyEvent out[kKeyEventsPerByte]) {
    if (d.paste) {
        skip_pasted_byte(d, byte);
        return 0;
    }
    if (d.controlString) return skip_string_byte(d, byte, out);
    if (d.length == 0) return decode_ground(d, byte, out);
    if (d.length == 1) return decode_after_escape(d, byte, out);
    if (string_introducer_pending(d)) {
        // More came with `ESC ]` (or DCS, APC, PM, SOS) in one read: a
        // string the terminal sends, not a key.
        uint8_t introducer = d.escapeBeforeChange ? 0 : d.sequence[1];
        reset(d);
        d.controlString = true;
        d.stringEscape = false;
        d.stringIntroducer = introducer;
        return skip_string_byte(d, byte, out);
    }
    // Inside CSI or SS3. ESC starts a new sequence, another control byte
    // or a high byte ends the broken one and counts on its own; `ESC [`
    // or `ESC O` so ended was Alt with its second byte.
    if (byte == kEsc || byte < 0x20 || byte == 0x7F || byte >= 0x80) {
        int n = decode_alt_introducer(d, out);
        reset(d);
        return n + decode_ground(d, byte, out + n);
    }
    bool ss3 = d.sequence[1] == 'O';
    if (byte >= 0x40 || (byte == '$' && rxvt_tilde_so_far(d))) {  // final byte
        int n = 0;
        if (is_paste_start(d, byte)) {
            d.paste = true;
            d.pasteEndMatched = 0;
        } else {
            n = ss3 ? finish_ss3(d, byte, out) : finish_csi(d, byte, out);
        }
        reset(d);
        return n;
    }
    if (ss3 && !(byte >= '0' && byte <= '9') && byte != ';') {
        reset(d);
        return 0;
    }
    append(d, byte);
    return 0;
}

int end_key_read(KeyDecoder& d, KeyEvent out[1]) {
    if (!string_introducer_pending(d)) return 0;
    int n = decode_alt_introducer(d, out);
    reset(d);
    return n;
}

int decode_key_bytes(KeyDecoder& d, const uint8_t* bytes, int count, KeyEvent* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += decode_key_byte(d, bytes[i], out + n);
    return n + end_key_read(d, out + n);
}

int key_decoder_wait_milliseconds(const KeyDecoder& d) {
    if (d.paste || d.controlString) return kStringEndMilliseconds;
    return d.length > 0 ? kLoneEscapeMilliseconds : -1;
}

bool key_decoder_pending(const KeyDecoder& d) { return key_decoder_wait_milliseconds(d) >= 0; }

void change_key_decoder_form(KeyDecoder& d, bool eventTypesConfirmed) {
    d.eventTypesConfirmed = eventTypesConfirmed;
    if (d.length > 0) d.escapeBeforeChange = true;
    end_paste_and_string(d);
}

int decode_key_timeout(KeyDecoder& d, KeyEvent out[1]) {
    int n = 0;
    if (d.length == 1 && !d.escapeBeforeChange) {
        out[0] = tap_of(kKeyEscape);
        n = 1;
    } else {
        n = decode_alt_introducer(d, out);
    }
    reset(d);
    end_paste_and_string(d);
    d.utf8Lead = 0;
    return n;
}

namespace {

// Kitty key codes (Unicode or functional) of the keys the editor uses.
struct KittyKey {
    uint32_t key;
    uint8_t scanCode;
};

constexpr KittyKey kKittyKeys[] = {
    {27, kKeyEscape},          // Escape
    {13, kKeyEnter},           // Enter
    {45, kKeyMinus},           // '-'
    {61, kKeyEquals},          // '='
    {43, kKeyEquals},          // '+' (no base-layout key given)
    {91, kKeyLeftBracket},     // '['
    {93, kKeyRightBracket},    // ']'
    {57414, kKeyEnter},        // KP_ENTER
    {57412, kKeyKeypadMinus},  // KP_SUBTRACT
    {57413, kKeyKeypadPlus},   // KP_ADD
    {57406, kKeyHome},         // KP_7
    {57423, kKeyHome},         // KP_HOME
    {57407, kKeyUp},           // KP_8
    {57419, kKeyUp},           // KP_UP
    {57408, kKeyPageUp},       // KP_9
    {57421, kKeyPageUp},       // KP_PAGE_UP
    {57403, kKeyLeft},         // KP_4
    {57417, kKeyLeft},         // KP_LEFT
    {57405, kKeyRight},        // KP_6
    {57418, kKeyRight},        // KP_RIGHT
    {57400, kKeyEnd},          // KP_1
    {57424, kKeyEnd},          // KP_END
    {57401, kKeyDown},         // KP_2
    {57420, kKeyDown},         // KP_DOWN
    {57402, kKeyPageDown},     // KP_3
    {57422, kKeyPageDown},     // KP_PAGE_DOWN
};

}  // namespace

uint8_t kitty_key_scan_code(uint32_t key) {
    for (const KittyKey& k : kKittyKeys) {
        if (k.key == key) return k.scanCode;
    }
    return 0;
}

uint8_t legacy_byte_scan_code(uint8_t byte) {
    switch (byte) {
        case '\r':
        case '\n': return kKeyEnter;  // Enter, keypad Enter
        case '-': return kKeyMinus;
        case '=':
        case '+': return kKeyEquals;
        case '[': return kKeyLeftBracket;
        case ']': return kKeyRightBracket;
        default: return 0;
    }
}

}  // namespace qvn

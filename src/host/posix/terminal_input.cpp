// The terminal's input, in the order a key byte meets it: the decoder (a
// small state machine over ESC, CSI and SS3 sequences, and the tables from
// terminal key codes to set-1 make codes), then the reader thread.
#include "host/posix/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/key_state.h"
#include "host/posix/terminal_process.h"
#include "host/terminal.h"

namespace qvn {

// ---- The key decoder.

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
int key_event(uint8_t code, const CsiParams& params, bool kitty, KeyEvent* out) {
    if (code == 0) return 0;
    KeyEventType type;
    if (!params.present[1][1]) {
        type = kitty ? KeyEventType::Press : KeyEventType::Tap;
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
        case 1: case 7: return kKeyHome;
        case 4: case 8: return kKeyEnd;
        case 5: return kKeyPageUp;
        case 6: return kKeyPageDown;
        default: return 0;
    }
}

// SS3 finals: cursor keys, and the keypad in application mode.
uint8_t ss3_scan_code(uint8_t final) {
    switch (final) {
        case 'M': return kKeyEnter;  // keypad Enter
        case 'm': return kKeyKeypadMinus;  // keypad minus
        case 'k': return kKeyKeypadPlus;  // keypad plus
        case 'w': return kKeyHome;  // keypad 7
        case 'x': return kKeyUp;  // keypad 8
        case 'y': return kKeyPageUp;  // keypad 9
        case 't': return kKeyLeft;  // keypad 4
        case 'v': return kKeyRight;  // keypad 6
        case 'q': return kKeyEnd;  // keypad 1
        case 'r': return kKeyDown;  // keypad 2
        case 's': return kKeyPageDown;  // keypad 3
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
        return key_event(kitty_key_scan_code(key), params, d.kitty, out);
    }
    if (final == '~') {
        if (!params.present[0][0] || params.present[0][1]) return 0;
        return key_event(tilde_scan_code(params.value[0][0]), params, d.kitty, out);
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
    return key_event(code, params, d.kitty, out);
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

// A byte outside any sequence.
int decode_ground(KeyDecoder& d, uint8_t byte, KeyEvent* out) {
    if (byte == kEsc) {
        reset(d);
        d.sequence[0] = kEsc;
        d.length = 1;
        return 0;
    }
    uint8_t code = legacy_byte_scan_code(byte);
    if (code == 0) return 0;
    out[0] = KeyEvent{KeyEventType::Tap, code};
    return 1;
}

void append(KeyDecoder& d, uint8_t byte) {
    if (d.length < kKeySequenceMax) {
        d.sequence[d.length++] = byte;
    } else {
        d.overlong = true;
    }
}

// The byte after a lone ESC. `[` or `O` begins a sequence: with an ESC
// before it, that ESC is Alt held with the key (Alt+Right in rxvt is
// `ESC ESC [ C`), and Alt is a key the editor does not test, so only the
// key counts. A second ESC may be such a prefix and waits; ESC ESC is
// itself Alt with Escape, one Escape. Anything else: Escape, then the byte
// on its own. A lone ESC read before a change of form is no Escape.
int decode_after_escape(KeyDecoder& d, uint8_t byte, KeyEvent* out) {
    if (byte == '[' || byte == 'O') {
        append(d, byte);
        return 0;
    }
    if (byte == kEsc && !d.escapePair) {
        d.escapePair = true;
        return 0;
    }
    bool dropped = d.escapeBeforeChange;
    reset(d);
    if (dropped) return decode_ground(d, byte, out);
    out[0] = KeyEvent{KeyEventType::Tap, kKeyEscape};
    return 1 + decode_ground(d, byte, out + 1);
}

}  // namespace

KeyDecoder make_key_decoder(bool kitty) {
    KeyDecoder d{};
    d.kitty = kitty;
    return d;
}

int decode_key_byte(KeyDecoder& d, uint8_t byte, KeyEvent out[kKeyEventsPerByte]) {
    if (d.paste) {
        skip_pasted_byte(d, byte);
        return 0;
    }
    if (d.length == 0) return decode_ground(d, byte, out);
    if (d.length == 1) return decode_after_escape(d, byte, out);
    // Inside CSI or SS3. ESC starts a new sequence, another control byte
    // ends the broken one and counts on its own, a high byte ends it.
    if (byte == kEsc || byte < 0x20 || byte == 0x7F) {
        reset(d);
        return decode_ground(d, byte, out);
    }
    if (byte >= 0x80) {
        reset(d);
        return 0;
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

int decode_key_bytes(KeyDecoder& d, const uint8_t* bytes, int count, KeyEvent* out) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += decode_key_byte(d, bytes[i], out + n);
    return n;
}

bool key_decoder_pending(const KeyDecoder& d) { return d.length > 0; }

void change_key_decoder_form(KeyDecoder& d, bool kitty) {
    d.kitty = kitty;
    if (d.length == 1) d.escapeBeforeChange = true;
    d.paste = false;
    d.pasteEndMatched = 0;
}

int decode_key_timeout(KeyDecoder& d, KeyEvent out[1]) {
    bool loneEscape = d.length == 1 && !d.escapeBeforeChange;
    reset(d);
    if (!loneEscape) return 0;
    out[0] = KeyEvent{KeyEventType::Tap, kKeyEscape};
    return 1;
}

uint8_t kitty_key_scan_code(uint32_t key) {
    switch (key) {
        case 27: return kKeyEscape;
        case 13: return kKeyEnter;
        case 45: return kKeyMinus;  // '-'
        case 61: return kKeyEquals;  // '='
        case 43: return kKeyEquals;  // '+' (no base-layout key given)
        case 91: return kKeyLeftBracket;  // '['
        case 93: return kKeyRightBracket;  // ']'
        case 57414: return kKeyEnter;  // KP_ENTER
        case 57412: return kKeyKeypadMinus;  // KP_SUBTRACT
        case 57413: return kKeyKeypadPlus;  // KP_ADD
        case 57406: case 57423: return kKeyHome;  // KP_7, KP_HOME
        case 57407: case 57419: return kKeyUp;  // KP_8, KP_UP
        case 57408: case 57421: return kKeyPageUp;  // KP_9, KP_PAGE_UP
        case 57403: case 57417: return kKeyLeft;  // KP_4, KP_LEFT
        case 57405: case 57418: return kKeyRight;  // KP_6, KP_RIGHT
        case 57400: case 57424: return kKeyEnd;  // KP_1, KP_END
        case 57401: case 57420: return kKeyDown;  // KP_2, KP_DOWN
        case 57402: case 57422: return kKeyPageDown;  // KP_3, KP_PAGE_DOWN
        default: return 0;
    }
}

uint8_t legacy_byte_scan_code(uint8_t byte) {
    switch (byte) {
        case '\r': case '\n': return kKeyEnter;  // Enter, keypad Enter
        case '-': return kKeyMinus;
        case '=': case '+': return kKeyEquals;
        case '[': return kKeyLeftBracket;
        case ']': return kKeyRightBracket;
        default: return 0;
    }
}

// ---- The key reader thread: poll, read, decode, play. It blocks in poll
// while no key comes, so an idle editor costs nothing; a lone ESC is
// resolved by a short poll timeout.

namespace {

constexpr int kReadSize = 256;
// While the table is not yet cleared for the editor, how often the reader
// looks again (it only waits meanwhile).
constexpr int kClearedTablePollMilliseconds = 10;

struct KeyReader {
    int input = -1;
    bool endProcessAtEnd = false;
    KeyDecoder decoder = {};
    uint8_t kept[kKeptInputSize] = {};
    int keptCount = 0;
    // A release was played and the main loop may not have seen it yet.
    bool releasePending[kKeyCount] = {};
    // A release of the key was played since the start (its own, or one of
    // a focus-out or a stop): a repeat of it while it is up is no new press.
    bool released[kKeyCount] = {};
    // A release of a tested key was played since the start: the loop's
    // marks of the keys that are up have been forgotten at least once.
    bool releasePlayed = false;
    WakePipe wake;  // ends the reader's poll: a stop, or a reset of the form
    pthread_t thread = {};
    bool running = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> resetForm{false};     // reset_key_reader_form was called
    std::atomic<bool> tableCleared{false};  // host_key_table_cleared was called since the start
};

KeyReader reader;

// What the main loop's last test of each entry found, kept for the reader,
// which resets a mark to KeySeen::Nothing before it changes the entry and
// so learns when the change has been seen. The reader sleeps on a
// condition variable while it waits (no spinning, which on a busy machine
// would take the processor from the main loop); the main loop wakes it
// only when a mark changes while it waits, so a test otherwise costs an
// exchange and a load. Plain pthread objects: nothing to destroy at exit.
struct SeenMarks {
    std::atomic<KeySeen> marks[kKeyCount] = {};
    std::atomic<bool> waiting{false};  // the reader waits for a change of the marks
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
};

SeenMarks seen;

// Wakes the reader if it waits. Taking the lock orders this after the
// reader's last look at the marks, so the wake-up cannot be lost.
void wake_seen_waiter() {
    pthread_mutex_lock(&seen.lock);
    pthread_mutex_unlock(&seen.lock);
    pthread_cond_broadcast(&seen.changed);
}

// The main loop is waiting for the release of another key it has seen
// held: it will not look at `code` until then. Keys it never tests (a Shift
// reported by win32-input-mode, say) do not count: it does not wait for them.
bool other_key_held(int code) {
    for (int k = 0; k < kKeyCount; ++k) {
        if (k == code || !key_is_tested(k)) continue;
        if (keyState.keys[k].load() != 0 && seen.marks[k].load() == KeySeen::Held) return true;
    }
    return false;
}

// Waits until the main loop's test of `code` has found `wanted`. Gives up
// when the reader stops, when the entry no longer holds what the reader put
// there (the table was cleared), or when the main loop waits for another
// key: it will not look at this one then, as a PC would not either.
void wait_until_seen(int code, KeySeen wanted, uint32_t stored) {
    auto done = [&] {
        return reader.stopping.load() || seen.marks[code].load() == wanted || keyState.keys[code].load() != stored ||
               other_key_held(code);
    };
    if (done()) return;
    pthread_mutex_lock(&seen.lock);
    // Set before the marks are looked at again: a test that changes a mark
    // after that look finds it set.
    seen.waiting.store(true);
    while (!done()) pthread_cond_wait(&seen.changed, &seen.lock);
    seen.waiting.store(false);
    pthread_mutex_unlock(&seen.lock);
}

void wait_for_pending_release(int code) {
    if (!reader.releasePending[code]) return;
    wait_until_seen(code, KeySeen::Free, 0);
    reader.releasePending[code] = false;
}

// A press waits until the main loop has seen every release played before
// it, not only its own key's: two keys share one action (minus and keypad
// minus, equals and keypad plus) and the loop waits until both are up, so a
// press of one just after the release of the other would otherwise be taken
// for the first still held. Seeing the release is not yet enough: the loop
// tests the pair's first key, finds it up, and only then tests the second;
// a press of the second stored between those two tests is found held and
// taken for the pair not yet let go. So once a release has been played,
// every press also waits until the loop has tested its own key and found
// it up since the last release, not only the first press after it: with
// equals tapped, then equals and keypad plus pressed together, the press of
// equals stored after the loop found equals up makes the loop wait on, and
// keypad plus would join the old hold. A key the loop never tests (Shift)
// waits for nothing: the releases before it are left for the next tested
// key's press to wait for.
void press_key(int code) {
    if (!key_is_tested(code)) {
        keyboard_interrupt(static_cast<uint8_t>(code));
        return;
    }
    for (int k = 0; k < kKeyCount; ++k) wait_for_pending_release(k);
    // The presses before it that are still held are seen first: keys rolled
    // over (Right, then Left before Right is let go) would otherwise both be
    // down at the loop's next test, which acts on the one it tests first,
    // waits for its release, and never sees the other.
    for (int k = 0; k < kKeyCount; ++k) {
        if (k != code && key_is_tested(k) && keyState.keys[k].load() != 0) wait_until_seen(k, KeySeen::Held, 1);
    }
    if (keyState.keys[code].load() == 0) {
        if (reader.releasePlayed) wait_until_seen(code, KeySeen::Free, 0);
        forget_key_seen(code);
    }
    keyboard_interrupt(static_cast<uint8_t>(code));
}

// A release waits until the main loop has seen the press, so no press is
// lost when both arrive at once (in one read over ssh, or as a tap). Only
// the keys the main loop tests are waited for: it never looks at others.
void release_key(int code) {
    reader.released[code] = true;
    if (keyState.keys[code].load() == 0) return;
    bool tested = key_is_tested(code);
    if (tested) wait_until_seen(code, KeySeen::Held, 1);
    // Every key that is up needs a test after this release before its
    // press is played (see press_key).
    for (int k = 0; k < kKeyCount; ++k) {
        if (k == code || keyState.keys[k].load() == 0) forget_key_seen(k);
    }
    keyboard_interrupt(static_cast<uint8_t>(code | 0x80));
    reader.releasePending[code] = tested;
    reader.releasePlayed = reader.releasePlayed || tested;
}

// A repeat stores 1 again, so a held key stays held. A key that is up was
// released while the terminal still holds it down: kitty itself sends the
// release when the window loses the focus and only repeats once it has it
// back, and a focus-out or a stop releases every key here. Such a repeat
// is no new press and is dropped. Only a key held since before the start,
// whose press went elsewhere, is taken as held by its first repeat, as the
// keyboard's own repeat would do.
void repeat_key(int code) {
    if (keyState.keys[code].load() != 0) {
        keyboard_interrupt(static_cast<uint8_t>(code));
    } else if (!reader.released[code]) {
        press_key(code);
    }
}

// The window lost the focus: the terminal will not report the releases of
// keys let go elsewhere, so every held key is released now.
void release_all_keys() {
    for (int code = 0; code < kKeyCount; ++code) release_key(code);
}

void play(const KeyEvent& event) {
    int code = event.code & 0x7F;
    switch (event.type) {
        case KeyEventType::Press:
            press_key(code);
            break;
        case KeyEventType::Repeat:
            repeat_key(code);
            break;
        case KeyEventType::Release:
            release_key(code);
            break;
        case KeyEventType::Tap:
            press_key(code);
            release_key(code);
            break;
        case KeyEventType::KittyFlags:
            // The flags in force from here on: keys that come after this
            // answer are sent in the form it says.
            reader.decoder.kitty = (event.flags & kKittyReportEventTypes) != 0;
            break;
        case KeyEventType::FocusOut:
            release_all_keys();
            break;
        case KeyEventType::FocusIn:
        case KeyEventType::Attributes:
            break;
    }
}

// After a stop or a continue: the keys typed meanwhile, and the releases
// of those held before, never come in kitty form.
void take_form_reset() {
    if (!reader.resetForm.exchange(false)) return;
    change_key_decoder_form(reader.decoder, false);
    release_all_keys();
}

void play_bytes(const uint8_t* bytes, int count) {
    take_form_reset();
    KeyEvent events[kKeyEventsPerByte];
    for (int i = 0; i < count && !reader.stopping.load(); ++i) {
        int n = decode_key_byte(reader.decoder, bytes[i], events);
        for (int e = 0; e < n; ++e) play(events[e]);
    }
}

// The terminal is gone (end of input, or a read error): the editor ends as
// it does on a hang-up.
void end_of_input() {
    reader.ended.store(true);
    if (reader.endProcessAtEnd) end_by_signal_after_output(SIGHUP);
}

void* run_reader(void*) {
    bool playing = false;
    uint8_t bytes[kReadSize];
    while (!reader.stopping.load()) {
        // Nothing is played before the key table has been cleared for the
        // editor, so no key read before is cleared away with it; meanwhile
        // the reader only waits.
        if (!playing && reader.tableCleared.load()) {
            playing = true;
            play_bytes(reader.kept, reader.keptCount);
            continue;
        }
        pollfd fds[2] = {{reader.wake.read, POLLIN, 0}, {reader.input, POLLIN, 0}};
        int timeout = !playing                           ? kClearedTablePollMilliseconds
                      : key_decoder_pending(reader.decoder) ? kLoneEscapeMilliseconds
                                                            : -1;
        int ready = poll(fds, playing ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            end_of_input();
            break;
        }
        if (fds[0].revents != 0) drain_wake_pipe(reader.wake);
        if (reader.stopping.load()) break;
        if (!playing) continue;
        take_form_reset();
        if (ready == 0) {
            KeyEvent event[1];
            if (decode_key_timeout(reader.decoder, event) == 1) play(event[0]);
            continue;
        }
        if (fds[1].revents == 0) continue;
        ssize_t n = read(reader.input, bytes, sizeof bytes);
        if (n > 0) {
            play_bytes(bytes, static_cast<int>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            end_of_input();
            break;
        }
    }
    return nullptr;
}

void wake_reader() { wake(reader.wake); }

}  // namespace

bool start_key_reader(const KeyReaderOptions& options) {
    if (reader.running) return true;
    if (!open_wake_pipe(reader.wake)) return false;
    reader.input = options.input;
    reader.endProcessAtEnd = options.endProcessAtEnd;
    reader.decoder = make_key_decoder(options.kitty);
    reader.keptCount = options.keptCount < kKeptInputSize ? options.keptCount : kKeptInputSize;
    if (reader.keptCount > 0) std::memcpy(reader.kept, options.kept, static_cast<size_t>(reader.keptCount));
    std::memset(reader.releasePending, 0, sizeof reader.releasePending);
    std::memset(reader.released, 0, sizeof reader.released);
    reader.releasePlayed = false;
    reader.stopping.store(false);
    reader.ended.store(false);
    reader.resetForm.store(false);
    reader.tableCleared.store(false);
    for (std::atomic<KeySeen>& mark : seen.marks) mark.store(KeySeen::Nothing);
    int error = pthread_create(&reader.thread, nullptr, run_reader, nullptr);
    reader.running = error == 0;
    if (!reader.running) {
        close_wake_pipe(reader.wake);
        errno = error;
    }
    return reader.running;
}

// The signal watcher may still wake the reader (reset_key_reader_form): the
// keyboard's stop ends the watcher first.
void stop_key_reader() {
    if (!reader.running) return;
    reader.stopping.store(true);
    wake_seen_waiter();
    wake_reader();
    pthread_join(reader.thread, nullptr);
    reader.running = false;
    close_wake_pipe(reader.wake);
}

bool key_reader_ended() { return reader.ended.load(); }

void host_key_tested(int code, bool held) {
    KeySeen mark = held ? KeySeen::Held : KeySeen::Free;
    if (seen.marks[code & 0x7F].exchange(mark) != mark && seen.waiting.load()) wake_seen_waiter();
}

void host_key_table_cleared() {
    reader.tableCleared.store(true);
    wake_seen_waiter();  // a change waiting on an entry now empty gives up
}

KeySeen key_seen(int code) { return seen.marks[code & 0x7F].load(); }

void forget_key_seen(int code) { seen.marks[code & 0x7F].store(KeySeen::Nothing); }

void reset_key_reader_form() {
    if (reader.stopping.load()) return;
    reader.resetForm.store(true);
    wake_reader();
}

}  // namespace qvn

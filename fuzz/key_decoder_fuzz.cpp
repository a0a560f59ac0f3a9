// Fuzz target: the terminal key decoder.
//
// First the input is fed as it is, any bytes, with a timeout (no byte within
// the lone-ESC wait) every so often: no crash, every key event names a scan
// code 1-127, an answer names none, no byte completes more events than the
// decoder promises, and after a final timeout the decoder is back at rest
// and decodes known keys correctly again.
//
// Then the same input is read as a program of key sequences whose meaning
// is known (kitty events with any modifiers and event types, base-layout
// keys, arrows and tilde keys, SS3, rxvt's modified keys, Alt's ESC before
// a sequence, win32-input-mode, legacy bytes, a lone ESC, bracketed pastes
// of any bytes), mixed with runs of arbitrary bytes that a timeout (and the
// end of a paste they began) ends. Every
// sequence must give exactly its events, and the key table kept from the
// events must hold exactly the keys that the sequences left held.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/key_state.h"
#include "host/posix/key_decoder.h"

namespace {

using qvn::KeyEvent;
using qvn::KeyEventType;

[[noreturn]] void fail(const char* what, const std::string& bytes) {
    std::fprintf(stderr, "key decoder: %s\n  bytes:", what);
    for (unsigned char c : bytes) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

bool is_key_event(KeyEventType type) {
    return type == KeyEventType::Press || type == KeyEventType::PlainPress || type == KeyEventType::Repeat ||
           type == KeyEventType::Release || type == KeyEventType::Tap;
}

void check_event(const KeyEvent& e, const std::string& context) {
    if (is_key_event(e.type)) {
        if (e.code < 1 || e.code > 127) fail("key event with a scan code outside 1-127", context);
    } else if (e.type == KeyEventType::KittyFlags || e.type == KeyEventType::Attributes ||
               e.type == KeyEventType::FocusIn || e.type == KeyEventType::FocusOut) {
        if (e.code != 0) fail("query answer or focus event with a scan code", context);
    } else {
        fail("event of no known type", context);
    }
}

// The key table as the sequences say it must stand: a press or a repeat
// holds the key (a repeat stores 1 again, also for a key that is up), a
// release lets it go, a tap does both.
struct Table {
    int keys[qvn::kKeyCount] = {};
    void apply(const KeyEvent& e) {
        if (!is_key_event(e.type)) return;
        int k = e.code & 0x7F;
        keys[k] = e.type == KeyEventType::Press || e.type == KeyEventType::PlainPress || e.type == KeyEventType::Repeat
                      ? 1
                      : 0;
    }
};

// Plays an event into the editor's key table the way the key input queues
// it: through the keyboard handler, a make code for a press or a repeat, a
// break code for a release, both for a tap.
void play(const KeyEvent& e) {
    if (!is_key_event(e.type)) return;
    if (e.type != KeyEventType::Release) qvn::keyboard_interrupt(e.code);
    if (e.type == KeyEventType::Release || e.type == KeyEventType::Tap) {
        qvn::keyboard_interrupt(static_cast<uint8_t>(e.code | 0x80));
    }
}

struct Feeder {
    qvn::KeyDecoder decoder;
    std::vector<KeyEvent> events;
    std::string fed;  // everything fed since the last check, for messages

    explicit Feeder(bool kitty) : decoder(qvn::make_key_decoder(kitty)) {}

    void feed(const std::string& bytes) {
        for (unsigned char c : bytes) {
            KeyEvent out[qvn::kKeyEventsPerByte + 2];
            int n = qvn::decode_key_byte(decoder, c, out);
            fed.push_back(static_cast<char>(c));
            if (n < 0 || n > qvn::kKeyEventsPerByte) fail("one byte completed too many events", fed);
            for (int i = 0; i < n; ++i) {
                check_event(out[i], fed);
                events.push_back(out[i]);
            }
        }
    }
    void timeout() {
        KeyEvent out[3];
        int n = qvn::decode_key_timeout(decoder, out);
        if (n < 0 || n > 1) fail("a timeout completed more than one event", fed);
        for (int i = 0; i < n; ++i) {
            check_event(out[i], fed);
            events.push_back(out[i]);
        }
        if (qvn::key_decoder_pending(decoder)) fail("still inside a sequence after a timeout", fed);
    }
};

// ---- The keys and how terminals send them --------------------------------

struct KittyKey {
    uint32_t code;
    uint8_t scan;  // 0: a key the editor does not use
};

// Key codes of the kitty protocol and the make codes they stand for.
const KittyKey kKittyKeys[] = {
    {27, 0x01},
    {13, 0x1C},
    {45, 0x0C},
    {61, 0x0D},
    {91, 0x1A},
    {93, 0x1B},
    {57414, 0x1C},
    {57412, 0x4A},
    {57413, 0x4E},
    {57417, 0x4B},
    {57418, 0x4D},
    {57419, 0x48},
    {57420, 0x50},
    {57421, 0x49},
    {57422, 0x51},
    {57423, 0x47},
    {57424, 0x4F},
    {57406, 0x47},
    {57407, 0x48},
    {57408, 0x49},
    {57403, 0x4B},
    {57405, 0x4D},
    {57400, 0x4F},
    {57401, 0x50},
    {57402, 0x51},
    // Keys the editor does not use: letters, KP_0, KP_5, the modifier keys.
    {97, 0},
    {65, 0},
    {57399, 0},
    {57404, 0},
    {57441, 0},
    {57442, 0},
    {9, 0},
    {127, 0},
};
constexpr int kKittyKeyCount = sizeof kKittyKeys / sizeof kKittyKeys[0];

struct FinalKey {
    char final;
    uint8_t scan;
};
const FinalKey kLetterKeys[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B}, {'H', 0x47}, {'F', 0x4F},
};

struct TildeKey {
    int number;
    uint8_t scan;
};
const TildeKey kTildeKeys[] = {
    {5, 0x49}, {6, 0x51}, {1, 0x47}, {7, 0x47}, {4, 0x4F}, {8, 0x4F}, {2, 0}, {3, 0}, {15, 0},
};

struct LegacyByte {
    char byte;
    uint8_t scan;
};
const LegacyByte kLegacyBytes[] = {
    {'\r', 0x1C}, {'\n', 0x1C}, {'-', 0x0C}, {'=', 0x0D}, {'+', 0x0D}, {'[', 0x1A},
    {']', 0x1B},  {'a', 0},     {' ', 0},    {'5', 0},    {'\t', 0},
};

// Reads the fuzz input as a program.
struct Program {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool done() const { return at >= size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
    uint32_t below(uint32_t bound) { return next() % bound; }
};

std::string number(uint32_t n) { return std::to_string(n); }

// The modifiers field: 1 + any of shift, alt, ctrl, super, hyper, meta,
// Caps Lock and Num Lock, none of which changes the key.
std::string modifiers(Program& p) { return number(1 + p.next()); }

// The event field of a sequence that may carry one, and the event type it
// gives: none, press (1), repeat (2) or release (3).
struct EventChoice {
    std::string suffix;  // ":1", ":2", ":3" or ""
    KeyEventType type;
};

EventChoice event_choice(Program& p, bool kitty) {
    switch (p.below(4)) {
        case 0: return {"", kitty ? KeyEventType::PlainPress : KeyEventType::Tap};
        case 1: return {":1", KeyEventType::Press};
        case 2: return {":2", KeyEventType::Repeat};
        default: return {":3", KeyEventType::Release};
    }
}

struct Token {
    std::string bytes;
    std::vector<KeyEvent> expected;
    bool needsTimeout = false;  // a lone ESC, or arbitrary bytes
};

void expect(Token& t, KeyEventType type, uint8_t scan) {
    if (scan != 0) t.expected.push_back(KeyEvent{type, scan});
}

Token kitty_u_token(Program& p, bool kitty) {
    Token t;
    const KittyKey& key = kKittyKeys[p.below(kKittyKeyCount)];
    uint32_t form = p.below(4);
    std::string head = "\x1b[";
    uint8_t scan = key.scan;
    if (form == 0) {
        head += number(key.code);
    } else if (form == 1) {
        head += number(key.code) + ":" + number(key.code);  // with the shifted key
    } else {
        // The base-layout key names the physical key, whatever the layout
        // made of it.
        const KittyKey& shown = kKittyKeys[p.below(kKittyKeyCount)];
        head += number(shown.code) + (form == 2 ? "::" : ":" + number(shown.code) + ":") + number(key.code);
    }
    EventChoice e = event_choice(p, kitty);
    bool withModifiers = !e.suffix.empty() || p.below(2) == 0;
    t.bytes = head + (withModifiers ? ";" + modifiers(p) + e.suffix : "") + "u";
    expect(t, e.type, scan);
    return t;
}

Token letter_token(Program& p, bool kitty) {
    Token t;
    const FinalKey& key = kLetterKeys[p.below(6)];
    if (p.below(3) == 0) {
        // SS3: only presses, so always a tap.
        t.bytes = std::string("\x1bO") + key.final;
        expect(t, KeyEventType::Tap, key.scan);
        return t;
    }
    EventChoice e = event_choice(p, kitty);
    if (e.suffix.empty() && p.below(2) == 0) {
        t.bytes = std::string("\x1b[") + key.final;
    } else {
        t.bytes = "\x1b[1;" + modifiers(p) + e.suffix + key.final;
    }
    expect(t, e.type, key.scan);
    return t;
}

Token tilde_token(Program& p, bool kitty) {
    Token t;
    const TildeKey& key = kTildeKeys[p.below(sizeof kTildeKeys / sizeof kTildeKeys[0])];
    EventChoice e = event_choice(p, kitty);
    if (e.suffix.empty() && p.below(2) == 0) {
        t.bytes = "\x1b[" + number(static_cast<uint32_t>(key.number)) + "~";
    } else {
        t.bytes = "\x1b[" + number(static_cast<uint32_t>(key.number)) + ";" + modifiers(p) + e.suffix + "~";
    }
    expect(t, e.type, key.scan);
    return t;
}

Token win32_token(Program& p) {
    Token t;
    uint32_t scan = p.next();  // 0 and 128-255 are no key
    bool down = p.below(2) == 0;
    uint32_t repeat = 1 + p.below(3);
    t.bytes = "\x1b[" + number(p.next()) + ";" + number(scan) + ";" + number(p.next()) + ";" + (down ? "1" : "0") +
              ";" + number(p.below(512)) + ";" + number(repeat) + "_";
    if (scan >= 1 && scan <= 127) {
        expect(t, down ? KeyEventType::Press : KeyEventType::Release, static_cast<uint8_t>(scan));
    }
    return t;
}

Token legacy_token(Program& p) {
    Token t;
    const LegacyByte& key = kLegacyBytes[p.below(sizeof kLegacyBytes / sizeof kLegacyBytes[0])];
    t.bytes = std::string(1, key.byte);
    expect(t, KeyEventType::Tap, key.scan);
    return t;
}

Token lone_escape_token() {
    Token t;
    t.bytes = "\x1b";
    t.needsTimeout = true;
    expect(t, KeyEventType::Tap, 0x01);
    return t;
}

// rxvt's modified cursor keys: Shift with CSI and a lowercase final, Ctrl
// with SS3; only presses, so always taps.
Token rxvt_token(Program& p) {
    static const FinalKey kRxvtKeys[] = {{'a', 0x48}, {'b', 0x50}, {'c', 0x4D}, {'d', 0x4B}};
    static const char kTildeFinals[] = {'$', '^', '@'};
    Token t;
    if (p.below(3) == 0) {
        const TildeKey& key = kTildeKeys[p.below(sizeof kTildeKeys / sizeof kTildeKeys[0])];
        t.bytes = "\x1b[" + number(static_cast<uint32_t>(key.number)) + kTildeFinals[p.below(3)];
        expect(t, KeyEventType::Tap, key.scan);
        return t;
    }
    const FinalKey& key = kRxvtKeys[p.below(4)];
    t.bytes = std::string(p.below(2) == 0 ? "\x1b[" : "\x1bO") + key.final;
    expect(t, KeyEventType::Tap, key.scan);
    return t;
}

// A bracketed paste: nothing of it is a key. Its text comes from the input,
// without the `~` that could end it early.
Token paste_token(Program& p) {
    Token t;
    uint32_t length = p.below(64);
    t.bytes = "\x1b[200~";
    for (uint32_t i = 0; i < length; ++i) {
        char c = static_cast<char>(p.next());
        t.bytes.push_back(c == '~' ? '}' : c);
    }
    t.bytes += "\x1b[201~";
    return t;
}

// The end of a paste that arbitrary bytes began: a terminal always sends it.
void end_paste(Feeder& f) {
    if (f.decoder.paste) f.feed("\x1b[201~");
    if (f.decoder.paste) fail("a paste did not end at its end", f.fed);
}

// Arbitrary bytes: whatever they decode to on a decoder at rest, and the
// timeout after them (and the end of a paste they began) brings the
// decoder back to rest.
Token garbage_token(Program& p, bool kitty) {
    Token t;
    uint32_t length = p.below(24);
    for (uint32_t i = 0; i < length; ++i) t.bytes.push_back(static_cast<char>(p.next()));
    t.needsTimeout = true;
    Feeder alone(kitty);
    alone.feed(t.bytes);
    if (alone.decoder.paste) {
        t.bytes += "\x1b[201~";
        end_paste(alone);
    }
    alone.timeout();
    t.expected = alone.events;
    return t;
}

Token key_token(Program& p, bool kitty) {
    switch (p.below(10)) {
        case 0:
        case 1: return kitty_u_token(p, kitty);
        case 2: return letter_token(p, kitty);
        case 3: return tilde_token(p, kitty);
        case 4: return win32_token(p);
        case 5: return legacy_token(p);
        case 6: return lone_escape_token();
        case 7: return rxvt_token(p);
        case 8: return paste_token(p);
        default: return garbage_token(p, kitty);
    }
}

// A key sequence, now and then with Alt's ESC before it, which only the
// key outlives.
Token next_token(Program& p, bool kitty) {
    Token t = key_token(p, kitty);
    bool sequence =
        t.bytes.size() > 1 && t.bytes[0] == '\x1b' && !t.needsTimeout && t.bytes.compare(0, 6, "\x1b[200~") != 0;
    if (sequence && p.below(4) == 0) t.bytes.insert(0, 1, '\x1b');
    return t;
}

bool same_events(const std::vector<KeyEvent>& a, size_t from, const std::vector<KeyEvent>& b) {
    if (a.size() - from != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
        if (a[from + i].type != b[i].type || a[from + i].code != b[i].code) return false;
    }
    return true;
}

// Known keys decode correctly on a decoder that has just come to rest.
void check_recovery(Feeder& f) {
    size_t from = f.events.size();
    f.fed.clear();
    f.feed("\x1b[13;1:1u\x1b[13;1:3u-\x1b[1;1:1B\x1b[1;1:3B");
    std::vector<KeyEvent> want = {
        {KeyEventType::Press, 0x1C}, {KeyEventType::Release, 0x1C}, {KeyEventType::Tap, 0x0C},
        {KeyEventType::Press, 0x50}, {KeyEventType::Release, 0x50},
    };
    if (!same_events(f.events, from, want)) fail("known keys misread after arbitrary input", f.fed);
}

void raw_phase(const uint8_t* data, size_t size, bool kitty, uint32_t timeoutEvery) {
    Feeder f(kitty);
    for (size_t i = 0; i < size; ++i) {
        f.feed(std::string(1, static_cast<char>(data[i])));
        if (timeoutEvery != 0 && (i + 1) % timeoutEvery == 0) f.timeout();
    }
    f.timeout();
    end_paste(f);
    check_recovery(f);
}

void program_phase(const uint8_t* data, size_t size, bool kitty) {
    Program p{data, size};
    Feeder f(kitty);
    Table fromTokens;
    for (std::atomic<uint32_t>& key : qvn::keyState.keys) key.store(0);
    while (!p.done()) {
        Token t = next_token(p, kitty);
        size_t from = f.events.size();
        f.fed = t.bytes;
        f.feed(t.bytes);
        if (t.needsTimeout) f.timeout();
        if (!same_events(f.events, from, t.expected)) fail("a key sequence gave other events than it says", t.bytes);
        for (size_t i = from; i < f.events.size(); ++i) play(f.events[i]);
        for (const KeyEvent& e : t.expected) fromTokens.apply(e);
        for (int k = 0; k < qvn::kKeyCount; ++k) {
            if (qvn::keyState.keys[k].load() != static_cast<uint32_t>(fromTokens.keys[k])) {
                fail("key table differs from what the sequences say", t.bytes);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    bool kitty = (data[0] & 1) != 0;
    uint32_t timeoutEvery = data[0] >> 1;
    raw_phase(data + 1, size - 1, kitty, timeoutEvery);
    program_phase(data + 1, size - 1, kitty);
    return 0;
}

// The key decoder: byte sequences of the three input forms to press,
// repeat, release and tap events of set-1 make codes; sequences split at
// every byte boundary; garbage between keys dropped without harm.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "console/key_state.h"
#include "host/posix/key_decoder.h"
#include "support/common/test_names.h"

namespace qvn {

bool operator==(const KeyEvent& a, const KeyEvent& b) {
    return a.type == b.type && a.code == b.code && a.flags == b.flags;
}

void PrintTo(const KeyEvent& e, std::ostream* os) {
    static const char* const kNames[] = {"Press",      "Repeat",     "Release", "Tap",     "PlainPress",
                                         "KittyFlags", "Attributes", "FocusIn", "FocusOut"};
    *os << kNames[static_cast<int>(e.type)] << "(0x" << std::hex << static_cast<int>(e.code) << ", flags 0x"
        << static_cast<int>(e.flags) << ")";
}

namespace {

using Events = std::vector<KeyEvent>;

KeyEvent press(uint8_t code) { return {KeyEventType::Press, code}; }
KeyEvent plain_press(uint8_t code) { return {KeyEventType::PlainPress, code}; }
KeyEvent repeat(uint8_t code) { return {KeyEventType::Repeat, code}; }
KeyEvent release(uint8_t code) { return {KeyEventType::Release, code}; }
KeyEvent tap(uint8_t code) { return {KeyEventType::Tap, code}; }

// Feeds the pieces one after the other into one decoder; a lone ESC left at
// the end is resolved as by the reader's timeout.
Events decode_pieces(const std::vector<std::string>& pieces, bool kitty) {
    KeyDecoder decoder = make_key_decoder(kitty);
    Events events;
    for (const std::string& piece : pieces) {
        std::vector<KeyEvent> out(piece.size() * kKeyEventsPerByte + 1);
        int n = decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(piece.data()),
                                 static_cast<int>(piece.size()), out.data());
        events.insert(events.end(), out.begin(), out.begin() + n);
    }
    KeyEvent last[1];
    if (key_decoder_pending(decoder) && decode_key_timeout(decoder, last) == 1) events.push_back(last[0]);
    return events;
}

Events decode(const std::string& bytes, bool kitty) { return decode_pieces({bytes}, kitty); }

struct Case {
    const char* bytes;
    bool kitty;  // decoder in kitty mode (the protocol was detected)
    KeyEvent event;
};

void PrintTo(const Case& c, std::ostream* os) { *os << test::readable_bytes(c.bytes) << (c.kitty ? " kitty" : ""); }

// Every key the editor uses, in each form its terminals send it.
const Case kLegacyCases[] = {
    {"\x1b[A", false, tap(kKeyUp)},
    {"\x1bOA", false, tap(kKeyUp)},
    {"\x1b[1;5A", false, tap(kKeyUp)},  // Ctrl+Up is Up
    {"\x1b[B", false, tap(kKeyDown)},
    {"\x1bOB", false, tap(kKeyDown)},
    {"\x1b[C", false, tap(kKeyRight)},
    {"\x1bOC", false, tap(kKeyRight)},
    {"\x1b[D", false, tap(kKeyLeft)},
    {"\x1bOD", false, tap(kKeyLeft)},
    {"\x1b[H", false, tap(kKeyHome)},
    {"\x1b[1~", false, tap(kKeyHome)},
    {"\x1b[7~", false, tap(kKeyHome)},
    {"\x1bOH", false, tap(kKeyHome)},
    {"\x1b[F", false, tap(kKeyEnd)},
    {"\x1b[4~", false, tap(kKeyEnd)},
    {"\x1b[8~", false, tap(kKeyEnd)},
    {"\x1bOF", false, tap(kKeyEnd)},
    {"\x1b[5~", false, tap(kKeyPageUp)},
    {"\x1b[6~", false, tap(kKeyPageDown)},
    {"\x1b[5;2~", false, tap(kKeyPageUp)},
    {"\r", false, tap(kKeyEnter)},
    {"\n", false, tap(kKeyEnter)},
    {"\x1bOM", false, tap(kKeyEnter)},
    {"-", false, tap(kKeyMinus)},
    {"=", false, tap(kKeyEquals)},
    {"+", false, tap(kKeyEquals)},
    {"[", false, tap(kKeyLeftBracket)},
    {"]", false, tap(kKeyRightBracket)},
    {"\x1bOm", false, tap(kKeyKeypadMinus)},
    {"\x1bOk", false, tap(kKeyKeypadPlus)},
    {"\x1bOx", false, tap(kKeyUp)},  // keypad 8 in application mode
    {"\x1b", false, tap(kKeyEscape)},
    // Legacy bytes stay taps where kitty was detected: they never report a release.
    {"\r", true, tap(kKeyEnter)},
    {"-", true, tap(kKeyMinus)},
    {"\x1bOA", true, tap(kKeyUp)},
};

// Shift, Ctrl and Alt with a key, in the forms legacy terminals send: the
// modifier is a key the editor does not test, so each is its key.
const Case kModifiedCases[] = {
    {"\x1b[1;2C", false, tap(kKeyRight)},  // xterm: Shift+Right
    {"\x1b[1;3D", false, tap(kKeyLeft)},   // Alt+Left
    {"\x1b[1;5A", false, tap(kKeyUp)},     // Ctrl+Up
    {"\x1b[1;8B", false, tap(kKeyDown)},   // Ctrl+Alt+Shift+Down
    {"\x1b[1;2H", false, tap(kKeyHome)},
    {"\x1b[1;5F", false, tap(kKeyEnd)},
    {"\x1b[5;5~", false, tap(kKeyPageUp)},
    {"\x1b[6;3~", false, tap(kKeyPageDown)},
    {"\x1bO5C", false, tap(kKeyRight)},  // old xterm modifier form
    {"\x1bO2x", false, tap(kKeyUp)},     // Shift+keypad 8, application keypad
    {"\x1b[a", false, tap(kKeyUp)},      // rxvt: Shift+Up
    {"\x1b[b", false, tap(kKeyDown)},
    {"\x1b[c", false, tap(kKeyRight)},
    {"\x1b[d", false, tap(kKeyLeft)},
    {"\x1bOa", false, tap(kKeyUp)},  // rxvt: Ctrl+Up
    {"\x1bOb", false, tap(kKeyDown)},
    {"\x1bOc", false, tap(kKeyRight)},
    {"\x1bOd", false, tap(kKeyLeft)},
    {"\x1b[7$", false, tap(kKeyHome)},    // rxvt: Shift+Home
    {"\x1b[8^", false, tap(kKeyEnd)},     // rxvt: Ctrl+End
    {"\x1b[5@", false, tap(kKeyPageUp)},  // rxvt: Ctrl+Shift+Page Up
    {"\x1b[6$", false, tap(kKeyPageDown)},
    {"\x1b\x1b[C", false, tap(kKeyRight)},  // rxvt: Alt+Right, ESC before the key
    {"\x1b\x1b[c", false, tap(kKeyRight)},  // rxvt: Alt+Shift+Right
    {"\x1b\x1bOd", false, tap(kKeyLeft)},   // rxvt: Alt+Ctrl+Left
    {"\x1b\x1b[5~", false, tap(kKeyPageUp)},
    {"\x1b\x1b[1;3A", false, tap(kKeyUp)},
    {"\x1b\x1bOx", false, tap(kKeyUp)},
    {"\x1b\x1b", false, tap(kKeyEscape)},  // Alt+Escape is Escape, once
    // rxvt's forms never report a release, also where kitty was detected.
    {"\x1b[c", true, tap(kKeyRight)},
    {"\x1b[7$", true, tap(kKeyHome)},
    {"\x1b\x1b[1;1:1C", true, press(kKeyRight)},
};

const Case kKittyCases[] = {
    {"\x1b[27u", true, plain_press(kKeyEscape)},
    {"\x1b[27;1:1u", true, press(kKeyEscape)},
    {"\x1b[27;1:2u", true, repeat(kKeyEscape)},  // a repeat is no press: the reader decides
    {"\x1b[27;1:3u", true, release(kKeyEscape)},
    {"\x1b[13u", true, plain_press(kKeyEnter)},
    {"\x1b[13;1:3u", true, release(kKeyEnter)},
    {"\x1b[57414u", true, plain_press(kKeyEnter)},
    {"\x1b[57414;129:3u", true, release(kKeyEnter)},
    {"\x1b[45u", true, plain_press(kKeyMinus)},
    {"\x1b[223::45u", true, plain_press(kKeyMinus)},        // German ß key: the physical minus key
    {"\x1b[43::93u", true, plain_press(kKeyRightBracket)},  // German + key: the physical ] key
    {"\x1b[61u", true, plain_press(kKeyEquals)},
    {"\x1b[61:43;2u", true, plain_press(kKeyEquals)},  // Shift+= is still =
    {"\x1b[91u", true, plain_press(kKeyLeftBracket)},
    {"\x1b[93;1:3u", true, release(kKeyRightBracket)},
    {"\x1b[57412u", true, plain_press(kKeyKeypadMinus)},
    {"\x1b[57413;1:3u", true, release(kKeyKeypadPlus)},
    {"\x1b[57406u", true, plain_press(kKeyHome)},      // KP_7
    {"\x1b[57407;129u", true, plain_press(kKeyUp)},    // KP_8 with Num Lock on
    {"\x1b[57408;129:3u", true, release(kKeyPageUp)},  // KP_9
    {"\x1b[57403u", true, plain_press(kKeyLeft)},      // KP_4
    {"\x1b[57405u", true, plain_press(kKeyRight)},     // KP_6
    {"\x1b[57400u", true, plain_press(kKeyEnd)},       // KP_1
    {"\x1b[57401u", true, plain_press(kKeyDown)},      // KP_2
    {"\x1b[57402u", true, plain_press(kKeyPageDown)},  // KP_3
    {"\x1b[57417u", true, plain_press(kKeyLeft)},      // KP_LEFT
    {"\x1b[57418u", true, plain_press(kKeyRight)},
    {"\x1b[57419u", true, plain_press(kKeyUp)},
    {"\x1b[57420u", true, plain_press(kKeyDown)},
    {"\x1b[57421u", true, plain_press(kKeyPageUp)},
    {"\x1b[57422u", true, plain_press(kKeyPageDown)},
    {"\x1b[57423u", true, plain_press(kKeyHome)},
    {"\x1b[57424;1:3u", true, release(kKeyEnd)},
    {"\x1b[A", true, plain_press(kKeyUp)},
    {"\x1b[1;1:1A", true, press(kKeyUp)},
    {"\x1b[1;1:3A", true, release(kKeyUp)},
    {"\x1b[1;1:2C", true, repeat(kKeyRight)},
    {"\x1b[57407;129:2u", true, repeat(kKeyUp)},  // KP_8 with Num Lock on
    {"\x1b[1;5:3B", true, release(kKeyDown)},     // Ctrl+Down
    {"\x1b[1;65:1C", true, press(kKeyRight)},     // Caps Lock on
    {"\x1b[1;129:3D", true, release(kKeyLeft)},   // Num Lock on
    {"\x1b[H", true, plain_press(kKeyHome)},
    {"\x1b[1;1:3F", true, release(kKeyEnd)},
    {"\x1b[5~", true, plain_press(kKeyPageUp)},
    {"\x1b[5;1:3~", true, release(kKeyPageUp)},
    {"\x1b[6;1:2~", true, repeat(kKeyPageDown)},
    // An explicit event type counts whatever was detected at start.
    {"\x1b[1;1:3A", false, release(kKeyUp)},
    {"\x1b[1;1:2A", false, repeat(kKeyUp)},
    {"\x1b[27;1:1u", false, press(kKeyEscape)},
    {"\x1b[27u", false, tap(kKeyEscape)},
};

const Case kWin32Cases[] = {
    {"\x1b[38;72;0;1;0;1_", false, press(kKeyUp)},
    {"\x1b[38;72;0;0;0;1_", false, release(kKeyUp)},
    {"\x1b[38;72;0;1;256;1_", true, press(kKeyUp)},  // cursor block Up: the keypad's code
    {"\x1b[13;28;13;1;0;1_", false, press(kKeyEnter)},
    {"\x1b[27;1;27;0;0;1_", false, release(kKeyEscape)},
    {"\x1b[189;12;45;1;0;1_", false, press(kKeyMinus)},
    {"\x1b[187;13;61;1;0;1_", false, press(kKeyEquals)},
    {"\x1b[109;74;45;1;0;1_", false, press(kKeyKeypadMinus)},
    {"\x1b[107;78;43;1;0;1_", false, press(kKeyKeypadPlus)},
    {"\x1b[219;26;91;1;0;1_", false, press(kKeyLeftBracket)},
    {"\x1b[221;27;93;0;0;1_", false, release(kKeyRightBracket)},
    {"\x1b[36;71;0;1;0;1_", false, press(kKeyHome)},
    {"\x1b[33;73;0;1;0;1_", false, press(kKeyPageUp)},
    {"\x1b[37;75;0;1;0;1_", false, press(kKeyLeft)},
    {"\x1b[39;77;0;1;0;1_", false, press(kKeyRight)},
    {"\x1b[35;79;0;1;0;1_", false, press(kKeyEnd)},
    {"\x1b[40;80;0;1;0;1_", false, press(kKeyDown)},
    {"\x1b[34;81;0;1;0;1_", false, press(kKeyPageDown)},
    {"\x1b[16;42;0;1;16;1_", false, press(0x2A)},  // Shift: any key follows its entry
    {"\x1b[;72;;1_", false, press(kKeyUp)},        // omitted fields count as 0
};

class KeyDecoderCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCaseTest, DecodesToItsEvent) {
    const Case& c = GetParam();
    EXPECT_EQ(decode(c.bytes, c.kitty), Events{c.event});
}

TEST_P(KeyDecoderCaseTest, SplitAtEveryByteBoundaryGivesTheSameEvent) {
    const Case& c = GetParam();
    std::string bytes = c.bytes;
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        EXPECT_EQ(decode_pieces({bytes.substr(0, cut), bytes.substr(cut)}, c.kitty), Events{c.event})
            << "cut after byte " << cut;
    }
    std::vector<std::string> single;
    for (char b : bytes) single.emplace_back(1, b);
    EXPECT_EQ(decode_pieces(single, c.kitty), Events{c.event}) << "one byte at a time";
}

TEST_P(KeyDecoderCaseTest, GarbageAroundTheKeyChangesNothing) {
    const Case& c = GetParam();
    const std::string garbage[] = {
        "xyz0",                                 // text keys
        "\x1b[999999999999u",                   // number too large
        "\x1b[4294967309u\x1b[4294967323u",     // 13 and 27 (Enter, Escape) past 2^32: no wrap
        "\x1b[1;2;3;4;5;6;7u",                  // too many fields
        "\x1b[1:2:3:4A",                        // too many subfields
        "\x1b[" + std::string(100, '1') + "u",  // longer than any sequence
        "\x80\xff\xc3\xa9",                     // high bytes, UTF-8 text
        "\x1b[>1u",                             // other private marker
        "\x1b[ q",                              // intermediate byte
        "\x1b[3~",                              // unknown ~ key (Delete)
        "\x1b[201~",                            // the end of a paste that never began
        "\x1b[2$\x1b[2^",                       // rxvt's modified Insert
        "\x1b[5;1:9~",                          // unknown event type
        "\x1b[97u\x1b[57441;2:3u",              // 'a' and Shift (kitty): not the editor's keys
        "\x01\x7f\t\x08",                       // control bytes
        "\x1b[[A",                              // Linux console F1
        "\x1bOZ",                               // unknown SS3 key
        "\x1b[27_\x1b[0;0;97;1;0;1_",           // win32 events without a scan code
        "\x1b[200;200;0;1;0;1_",                // win32 scan code out of range
        "\x1b[?62;22",                          // an answer cut short by the key that follows
    };
    for (const std::string& junk : garbage) {
        std::string bytes = std::string(c.bytes);
        bool escapeStart = bytes[0] == 0x1b;
        // A cut-off sequence ends at the next ESC; before other bytes it is not garbage but their start.
        if (junk == "\x1b[?62;22" && !escapeStart) continue;
        EXPECT_EQ(decode(junk + c.bytes + (bytes == "\x1b" ? "" : junk), c.kitty), Events{c.event})
            << "garbage " << ::testing::PrintToString(junk);
    }
}

INSTANTIATE_TEST_SUITE_P(Legacy, KeyDecoderCaseTest, ::testing::ValuesIn(kLegacyCases), test::ParamName());
INSTANTIATE_TEST_SUITE_P(Modified, KeyDecoderCaseTest, ::testing::ValuesIn(kModifiedCases), test::ParamName());
INSTANTIATE_TEST_SUITE_P(Kitty, KeyDecoderCaseTest, ::testing::ValuesIn(kKittyCases), test::ParamName());
INSTANTIATE_TEST_SUITE_P(Win32, KeyDecoderCaseTest, ::testing::ValuesIn(kWin32Cases), test::ParamName());

TEST(KeyDecoderTest, KeysOfAllFormsInOneStreamKeepTheirOrder) {
    std::mt19937 random(20240611);
    std::vector<const Case*> keys;
    for (const Case& c : kLegacyCases) {
        if (!c.kitty && std::string(c.bytes) != "\x1b") keys.push_back(&c);
    }
    for (const Case& c : kModifiedCases) {
        if (!c.kitty && std::string(c.bytes) != "\x1b\x1b") keys.push_back(&c);
    }
    for (const Case& c : kKittyCases) {
        if (!c.kitty) keys.push_back(&c);
    }
    for (const Case& c : kWin32Cases) {
        if (!c.kitty) keys.push_back(&c);
    }
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        Events expected;
        std::vector<std::string> pieces;
        for (int k = 0; k < 20; ++k) {
            const Case& c = *keys[random() % keys.size()];
            bytes += c.bytes;
            if (random() % 3 == 0) bytes += "junk";
            expected.push_back(c.event);
        }
        // Cut into reads of random sizes.
        for (size_t at = 0; at < bytes.size();) {
            size_t n = 1 + random() % 7;
            pieces.push_back(bytes.substr(at, n));
            at += n;
        }
        ASSERT_EQ(decode_pieces(pieces, false), expected) << ::testing::PrintToString(bytes);
    }
}

TEST(KeyDecoderTest, LoneEscapeWaitsForTheTimeout) {
    KeyDecoder decoder = make_key_decoder(false);
    KeyEvent out[kKeyEventsPerByte];
    EXPECT_EQ(decode_key_byte(decoder, 0x1b, out), 0);
    EXPECT_TRUE(key_decoder_pending(decoder));
    EXPECT_EQ(decode_key_timeout(decoder, out), 1);
    EXPECT_EQ(out[0], tap(kKeyEscape));
    EXPECT_FALSE(key_decoder_pending(decoder));
    // Nothing pending: the timeout gives nothing.
    EXPECT_EQ(decode_key_timeout(decoder, out), 0);
    // The decoder is clean afterwards.
    EXPECT_EQ(decode("\x1b[B", false), Events{tap(kKeyDown)});
}

TEST(KeyDecoderTest, UnfinishedSequenceIsDroppedAtTheTimeout) {
    for (const char* cut : {"\x1b[1;", "\x1bO", "\x1b[57407;12", "\x1b[?62;"}) {
        KeyDecoder decoder = make_key_decoder(true);
        std::string bytes = cut;
        std::vector<KeyEvent> out(bytes.size() * kKeyEventsPerByte);
        EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<int>(bytes.size()), out.data()),
                  0);
        EXPECT_TRUE(key_decoder_pending(decoder));
        KeyEvent last[1];
        EXPECT_EQ(decode_key_timeout(decoder, last), 0) << ::testing::PrintToString(bytes);
        EXPECT_FALSE(key_decoder_pending(decoder));
    }
}

// A stop or a continue changes the form of the keys while a sequence may be
// half read: the bytes after the change end it (a stop that cannot be
// caught leaves the rest of the key to come), and are not read as keys of
// their own; a lone ESC read before is no Escape, whatever follows.
TEST(KeyDecoderTest, SequenceHalfReadAtAChangeOfFormEndsWithTheBytesAfterIt) {
    struct Split {
        const char* before;  // read before the change
        const char* after;   // read after it
        Events events;       // from the bytes after the change
    };
    const Split splits[] = {
        {"\x1b", "[C\x1b[B", {tap(kKeyRight), tap(kKeyDown)}},
        {"\x1b", "[1;1:1C", {press(kKeyRight)}},
        {"\x1b", "OC", {tap(kKeyRight)}},
        {"\x1b[", "61;1:3u", {release(kKeyEquals)}},
        {"\x1b[1;1:", "3C\x1b[B", {release(kKeyRight), tap(kKeyDown)}},
        {"\x1b", "=", {tap(kKeyEquals)}},
        {"\x1b", "\x1b[B", {tap(kKeyDown)}},
        {"\x1b", "", {}},
        {"\x1b[1", "\x1b[B", {tap(kKeyDown)}},
        {"", "\x1b[B", {tap(kKeyDown)}},
    };
    for (const Split& split : splits) {
        KeyDecoder decoder = make_key_decoder(true);
        std::string before = split.before;
        std::string after = split.after;
        std::vector<KeyEvent> out((before.size() + after.size()) * kKeyEventsPerByte + 1);
        EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(before.data()),
                                   static_cast<int>(before.size()), out.data()),
                  0);
        change_key_decoder_form(decoder, false);
        int n = decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(after.data()),
                                 static_cast<int>(after.size()), out.data());
        if (key_decoder_pending(decoder)) n += decode_key_timeout(decoder, out.data() + n);
        EXPECT_EQ(Events(out.begin(), out.begin() + n), split.events)
            << ::testing::PrintToString(before) << " then " << ::testing::PrintToString(after);
    }
}

// The ESC that waited at a change of form is no Escape, but only that one:
// every later lone ESC is Escape again, whatever ended the first.
TEST(KeyDecoderTest, OnlyTheEscapeReadBeforeAChangeOfFormIsNoEscape) {
    for (const char* after : {"=", "\x1b[B", ""}) {
        KeyDecoder decoder = make_key_decoder(true);
        std::vector<KeyEvent> out(16);
        decode_key_byte(decoder, 0x1b, out.data());
        change_key_decoder_form(decoder, false);
        std::string bytes = after;
        decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                         out.data());
        if (key_decoder_pending(decoder)) decode_key_timeout(decoder, out.data());
        EXPECT_EQ(decode_key_byte(decoder, 0x1b, out.data()), 0);
        EXPECT_EQ(decode_key_timeout(decoder, out.data()), 1) << ::testing::PrintToString(bytes);
        EXPECT_EQ(out[0], tap(kKeyEscape));
    }
}

// Alt with a key, as terminals send it, captured from each (its reads as
// they came, a pause longer than the lone-ESC wait between two): Alt is a
// key the editor does not test, so Alt with a key is that key, or nothing
// where the editor has no such key, and never Escape. Most send the ESC
// before the key; xterm and mlterm send the key's byte with bit 7 set, as
// UTF-8 (eight-bit input); tmux holds an ESC ] back and sends it with
// what comes next.
struct AltCase {
    const char* terminal;
    const char* keys;
    std::vector<std::string> reads;
    Events events;
};

void PrintTo(const AltCase& c, std::ostream* os) { *os << c.terminal << " " << c.keys; }

// Each read decoded as one, the lone-ESC wait over after each.
Events decode_reads(const std::vector<std::string>& reads) {
    KeyDecoder decoder = make_key_decoder(false);
    Events events;
    for (const std::string& read : reads) {
        std::vector<KeyEvent> out(read.size() * kKeyEventsPerByte + 1);
        int n = decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(read.data()), static_cast<int>(read.size()),
                                 out.data());
        if (key_decoder_pending(decoder)) n += decode_key_timeout(decoder, out.data() + n);
        events.insert(events.end(), out.begin(), out.begin() + n);
    }
    return events;
}

// The ESC before the key: urxvt, st, sakura (VTE), Alacritty and kitty
// without its protocol all send these same bytes (sakura sends keypad plus
// without the ESC).
const std::vector<AltCase> kEscapePrefixCases = [] {
    std::vector<AltCase> cases;
    for (const char* terminal : {"urxvt", "st", "sakura", "alacritty", "kitty"}) {
        bool rxvt = std::string(terminal) == "urxvt";
        std::vector<AltCase> one = {
            {terminal,
             "Alt+a",
             {"\x1b"
              "a"},
             {}},
            {terminal, "Alt+]", {"\x1b]"}, {tap(kKeyRightBracket)}},
            {terminal, "Alt+=", {"\x1b="}, {tap(kKeyEquals)}},
            {terminal, "Alt+-", {"\x1b-"}, {tap(kKeyMinus)}},
            {terminal, "Alt+Enter", {"\x1b\r"}, {tap(kKeyEnter)}},
            {terminal, "Alt+Escape", {"\x1b\x1b"}, {tap(kKeyEscape)}},
            {terminal, "Alt+[", {"\x1b["}, {tap(kKeyLeftBracket)}},
            {terminal, "Alt+O", {"\x1bO"}, {}},
            {terminal, "Alt+Right", {rxvt ? "\x1b\x1b[C" : "\x1b[1;3C"}, {tap(kKeyRight)}},
            {terminal, "Alt+keypad plus", {std::string(terminal) == "sakura" ? "+" : "\x1b+"}, {tap(kKeyEquals)}},
            {terminal, "Escape", {"\x1b"}, {tap(kKeyEscape)}},
        };
        cases.insert(cases.end(), one.begin(), one.end());
    }
    return cases;
}();

const AltCase kOtherAltCases[] = {
    // xterm and mlterm: eight-bit input.
    {"xterm", "Alt+a", {"\xc3\xa1"}, {}},
    {"xterm", "Alt+]", {"\xc3\x9d"}, {tap(kKeyRightBracket)}},
    {"xterm", "Alt+=", {"\xc2\xbd"}, {tap(kKeyEquals)}},
    {"xterm", "Alt+-", {"\xc2\xad"}, {tap(kKeyMinus)}},
    {"xterm", "Alt+Escape", {"\xc2\x9b"}, {tap(kKeyEscape)}},
    {"xterm", "Alt+[", {"\xc3\x9b"}, {tap(kKeyLeftBracket)}},
    {"xterm", "Alt+O", {"\xc3\x8f"}, {}},
    {"xterm", "Alt+Right", {"\x1b[1;3C"}, {tap(kKeyRight)}},
    {"xterm", "Alt+keypad plus", {"+"}, {tap(kKeyEquals)}},
    {"mlterm", "Alt+Enter", {"\r"}, {tap(kKeyEnter)}},
    {"mlterm", "Alt+Escape", {"\x1b"}, {tap(kKeyEscape)}},
    {"mlterm", "Alt+keypad plus", {"\xc2\xab"}, {tap(kKeyEquals)}},
    {"mlterm", "Alt+]", {"\xc3\x9d"}, {tap(kKeyRightBracket)}},
    // tmux (escape-time 500 ms) in kitty: an ESC ] waits for what follows.
    {"tmux",
     "Alt+a",
     {"\x1b"
      "a"},
     {}},
    {"tmux", "Alt+] Alt+=", {"\x1b]\x1b="}, {tap(kKeyRightBracket), tap(kKeyEquals)}},
    {"tmux", "Alt+-", {"\x1b-"}, {tap(kKeyMinus)}},
    {"tmux", "Alt+Enter", {"\x1b\r"}, {tap(kKeyEnter)}},
    {"tmux", "Alt+Escape", {"\x1b\x1b"}, {tap(kKeyEscape)}},
    {"tmux", "Alt+[ Alt+O", {"\x1b[\x1bO"}, {tap(kKeyLeftBracket)}},
    {"tmux", "Alt+Right", {"\x1b[1;3C"}, {tap(kKeyRight)}},
    {"tmux", "Escape Escape within its escape-time", {"\x1b\x1b"}, {tap(kKeyEscape)}},
    {"tmux", "Escape", {"\x1b"}, {tap(kKeyEscape)}},
    // screen in kitty: Alt+Escape comes as two ESCs 0.3 s apart.
    {"screen", "Alt+]", {"\x1b]"}, {tap(kKeyRightBracket)}},
    {"screen", "Alt+Enter", {"\x1b\r"}, {tap(kKeyEnter)}},
    {"screen", "Alt+Escape", {"\x1b", "\x1b"}, {tap(kKeyEscape), tap(kKeyEscape)}},
    {"screen", "Alt+[", {"\x1b["}, {tap(kKeyLeftBracket)}},
    // Over a slow link an ESC and its key may come in two reads within the wait.
    {"any", "Alt+= in two reads", {"\x1b", "="}, {tap(kKeyEquals)}},
};

class KeyDecoderAltCaseTest : public ::testing::TestWithParam<AltCase> {};

TEST_P(KeyDecoderAltCaseTest, AltWithAKeyIsThatKey) {
    const AltCase& c = GetParam();
    if (c.reads.size() == 2 && c.reads[1] == "=") {
        // Within the wait: the second read comes before the timeout.
        EXPECT_EQ(decode_pieces(c.reads, false), c.events);
        return;
    }
    EXPECT_EQ(decode_reads(c.reads), c.events);
}

std::string alt_case_name(const ::testing::TestParamInfo<AltCase>& info) {
    std::string name = std::string(info.param.terminal) + "_" + info.param.keys;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EscapePrefix, KeyDecoderAltCaseTest, ::testing::ValuesIn(kEscapePrefixCases), alt_case_name);
INSTANTIATE_TEST_SUITE_P(Others, KeyDecoderAltCaseTest, ::testing::ValuesIn(kOtherAltCases), alt_case_name);

// Eight-bit input is Alt with the key of the low seven bits for every
// character U+0080 to U+00FF; other characters are no key.
TEST(KeyDecoderTest, EightBitCharactersAreAltWithTheKeyOfTheirLowSevenBits) {
    for (uint32_t character = 0x80; character <= 0xFF; ++character) {
        std::string utf8 = {static_cast<char>(0xC0 | (character >> 6)), static_cast<char>(0x80 | (character & 0x3F))};
        uint8_t low = static_cast<uint8_t>(character & 0x7F);
        uint8_t code = low == 0x1b ? static_cast<uint8_t>(kKeyEscape) : legacy_byte_scan_code(low);
        EXPECT_EQ(decode(utf8, false), code == 0 ? Events{} : Events{tap(code)}) << std::hex << character;
    }
    EXPECT_EQ(decode("\xc4\x9d\xe2\x80\x9d\xf0\x9f\x98\x9d", false), Events{});  // U+011D, U+201D, U+1F61D
    EXPECT_EQ(decode("\xc3\x1b[B", false), Events{tap(kKeyDown)});               // a lead byte cut short
}

// An ESC before a key's byte is Alt with it; ESC ESC is one Escape, and
// what follows it counts on its own; before a sequence it is Alt, which
// only the sequence's key outlives.
TEST(KeyDecoderTest, EscapeBeforeAKeyIsAltNeverEscape) {
    EXPECT_EQ(decode("\x1b-", false), (Events{tap(kKeyMinus)}));
    EXPECT_EQ(decode("\x1b\r", true), (Events{tap(kKeyEnter)}));
    EXPECT_EQ(decode("\x1b\x1b-", false), (Events{tap(kKeyEscape), tap(kKeyMinus)}));
    EXPECT_EQ(decode("\x1b\x1b\x1b", false), (Events{tap(kKeyEscape), tap(kKeyEscape)}));
    EXPECT_EQ(decode("\x1b\x1b\x1b[A", false), (Events{tap(kKeyEscape), tap(kKeyUp)}));
    EXPECT_EQ(decode("\x1b\x1b[A\x1b", false), (Events{tap(kKeyUp), tap(kKeyEscape)}));
    EXPECT_EQ(decode("\x1b[\r", false), (Events{tap(kKeyLeftBracket), tap(kKeyEnter)}));  // Alt+[, Enter
    EXPECT_EQ(decode("\x1b\x1b[", false), (Events{tap(kKeyLeftBracket)}));
    EXPECT_EQ(decode("\x1bO\r", false), (Events{tap(kKeyEnter)}));  // Alt+O is no key
}

// A terminal's strings (OSC, DCS, APC, PM, SOS) are skipped up to their
// end, whatever they hold, however they are cut; `ESC ]` with nothing
// after it in its read is Alt+], and so is one followed by the ESC of
// another key.
TEST(KeyDecoderTest, TerminalStringsAreSkippedToTheirEnd) {
    struct Case {
        std::vector<std::string> reads;
        Events events;
    };
    const Case cases[] = {
        {{"\x1b]11;rgb:0000/0000/0000\x1b\\-"}, {tap(kKeyMinus)}},         // OSC, ST
        {{"\x1b]11;rgb:0000/0000/0000\a\x1b[B"}, {tap(kKeyDown)}},         // OSC, BEL
        {{"\x1bP1$r0m\x1b\\="}, {tap(kKeyEquals)}},                        // DCS
        {{"\x1b_Gi=1;OK\x1b\\\r"}, {tap(kKeyEnter)}},                      // APC (kitty graphics)
        {{"\x1b^]=[\x1b\\-"}, {tap(kKeyMinus)}},                           // PM
        {{"\x1bX]=[\r\n-\a]"}, {tap(kKeyRightBracket)}},                   // SOS, keys inside
        {{"\x1b]52;c;XT0=\x1b", "\\-"}, {tap(kKeyMinus)}},                 // ST cut by the read
        {{"\x1b]11;rgb:00", "00/0000\a-"}, {tap(kKeyMinus)}},              // body cut by the read
        {{"\x1b]0;]]]\x1b[C"}, {tap(kKeyRight)}},                          // cut short by a key
        {{"\x1b]0;]]\x18-"}, {tap(kKeyMinus)}},                            // cancelled by CAN
        {{"\x1b]"}, {tap(kKeyRightBracket)}},                              // Alt+] alone in its read
        {{"\x1b]", "]"}, {tap(kKeyRightBracket), tap(kKeyRightBracket)}},  // Alt+], then ]
        {{"\x1b]\x1b="}, {tap(kKeyRightBracket), tap(kKeyEquals)}},        // Alt+], Alt+=
        {{"\x1b]\x1b\\-"}, {tap(kKeyMinus)}},                              // an empty string
        {{"\x1bP"}, {}},                                                   // Alt+P
        {{"\x1b_", "="}, {tap(kKeyEquals)}},                               // Alt+_, then =
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_reads(c.reads), c.events) << ::testing::PrintToString(c.reads);
    }
}

// A string or a paste whose end never comes ends when no byte follows
// within kStringEndMilliseconds: the keys after that count.
TEST(KeyDecoderTest, AStringOrAPasteWithoutEndEndsAfterTheLongerWait) {
    for (const std::string start : {"\x1b]11;rgb:", "\x1b[200~]]", "\x1bP1$r", "\x1b[200~\x1b"}) {
        KeyDecoder decoder = make_key_decoder(false);
        std::vector<KeyEvent> out(64);
        EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(start.data()),
                                   static_cast<int>(start.size()), out.data()),
                  0);
        EXPECT_TRUE(key_decoder_pending(decoder));
        EXPECT_EQ(key_decoder_wait_milliseconds(decoder), kStringEndMilliseconds) << ::testing::PrintToString(start);
        EXPECT_EQ(decode_key_timeout(decoder, out.data()), 0);
        EXPECT_FALSE(key_decoder_pending(decoder));
        EXPECT_EQ(key_decoder_wait_milliseconds(decoder), -1);
        EXPECT_EQ(decode("-", false), Events{tap(kKeyMinus)});
        std::string after = "-";
        EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(after.data()), 1, out.data()), 1);
        EXPECT_EQ(out[0], tap(kKeyMinus)) << ::testing::PrintToString(start);
    }
    KeyDecoder decoder = make_key_decoder(false);
    KeyEvent out[kKeyEventsPerByte];
    decode_key_byte(decoder, 0x1b, out);
    EXPECT_EQ(key_decoder_wait_milliseconds(decoder), kLoneEscapeMilliseconds);
}

TEST(KeyDecoderTest, BrokenSequenceEndsAtTheNextEscOrControlByte) {
    EXPECT_EQ(decode("\x1b[12\x1b[B", false), Events{tap(kKeyDown)});
    EXPECT_EQ(decode("\x1b[12\r", false), Events{tap(kKeyEnter)});
    EXPECT_EQ(decode("\x1bO\r", false), Events{tap(kKeyEnter)});
    EXPECT_EQ(decode("\x1b[1\xc3\xa9-", false), Events{tap(kKeyMinus)});
}

TEST(KeyDecoderTest, TenRightTapsInOneReadAreTenTaps) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) bytes += "\x1b[C";
    EXPECT_EQ(decode(bytes, false), Events(10, tap(kKeyRight)));
}

KeyEvent kitty_flags(uint8_t flags) { return {KeyEventType::KittyFlags, 0, flags}; }

TEST(KeyDecoderTest, StartUpAnswersAreReported) {
    EXPECT_EQ(decode("\x1b[?15u", false), (Events{kitty_flags(15)}));
    EXPECT_EQ(decode("\x1b[?0u", false), (Events{kitty_flags(0)}));
    EXPECT_EQ(decode("\x1b[?u", true), (Events{kitty_flags(0)}));
    EXPECT_EQ(decode("\x1b[?31u", true), (Events{kitty_flags(31)}));
    EXPECT_EQ(decode("\x1b[?62;22c", false), (Events{KeyEvent{KeyEventType::Attributes, 0}}));
    EXPECT_EQ(decode("\x1b[?1;2c", true), (Events{KeyEvent{KeyEventType::Attributes, 0}}));
    EXPECT_EQ(decode("\x1b[>1;2;3c", false), Events{});  // secondary attributes
    EXPECT_EQ(decode("\x1b[?15u\x1b[A\x1b[?62c", false),
              (Events{kitty_flags(15), tap(kKeyUp), KeyEvent{KeyEventType::Attributes, 0}}));
}

// The device-attributes answers of real terminals have a dozen fields or
// more; each is the answer, also one longer than the bytes the decoder keeps.
TEST(KeyDecoderTest, AnswersOfAnyLengthAreReported) {
    const KeyEvent attributes{KeyEventType::Attributes, 0};
    std::string fields = "\x1b[?65";
    for (int i = 0; i < 40; ++i) fields += ";" + std::to_string(i);
    const std::string answers[] = {
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",     // xterm as a VT420
        "\x1b[?65;1;2;6;9;15;16;17;18;21;22;28;29c",  // xterm as a VT520
        "\x1b[?63;1;2;3;4;6;7;15;18;22;29c",          // mlterm
        "\x1b[?62;1:2:3:4:5;22c",                     // subfields nobody uses
        "\x1b[?62;99999999999c",                      // a number too large to read
        fields + "c",                                 // longer than the bytes kept
    };
    for (const std::string& answer : answers) {
        EXPECT_EQ(decode(answer + "\x1b[B", false), (Events{attributes, tap(kKeyDown)}))
            << ::testing::PrintToString(answer);
    }
    EXPECT_EQ(decode("\x1b[?15;1;2;3;4;5;6;7u", true), Events{kitty_flags(15)});
    // A key with fields beyond those read is still its key.
    EXPECT_EQ(decode("\x1b[61;1:3;61;9;9;9;9u", true), Events{release(kKeyEquals)});
    // A long sequence that is no answer is dropped to its end, and the key after it counts.
    EXPECT_EQ(decode(fields + "u\x1b[B", false), Events{tap(kKeyDown)});
}

std::string pasted(const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; }

// A paste is no key: everything between its start and its end is dropped,
// whatever it holds, however long, however it is cut into reads.
TEST(KeyDecoderTest, BracketedPasteIsDroppedWhole) {
    const std::string texts[] = {
        "]=[",
        "1]x",
        "\x1b[C\x1b[1;1:1C\x1b\x1b[D\x1b[38;77;0;1;0;1_\x1b[13u\r",  // keys in every form
        "\x1b[200~]\x1b[20",                                         // a paste start inside, an end cut short
        "\x1b[201\x1b\x1b[201",                                      // near ends
        std::string(100000, ']') + "\x1b",                           // longer than any buffer
        "",
    };
    for (bool kitty : {false, true}) {
        for (const std::string& text : texts) {
            std::string bytes = "-" + pasted(text) + "=";
            Events expected{tap(kKeyMinus), tap(kKeyEquals)};
            SCOPED_TRACE(::testing::PrintToString(bytes.substr(0, 80)));
            EXPECT_EQ(decode(bytes, kitty), expected);
            if (bytes.size() > 200) continue;
            for (size_t cut = 1; cut < bytes.size(); ++cut) {
                EXPECT_EQ(decode_pieces({bytes.substr(0, cut), bytes.substr(cut)}, kitty), expected) << "cut " << cut;
            }
        }
    }
}

// While a paste is read, nothing waits for a lone ESC: an ESC in it asks
// for the paste's longer wait, not the lone-ESC one.
TEST(KeyDecoderTest, AnEscapeInsideAPasteAsksForThePastesWait) {
    KeyDecoder decoder = make_key_decoder(false);
    std::vector<KeyEvent> out(64);
    auto feed = [&](const std::string& bytes) {
        return decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                                out.data());
    };
    EXPECT_EQ(feed("\x1b[200~]]\x1b"), 0);
    EXPECT_EQ(key_decoder_wait_milliseconds(decoder), kStringEndMilliseconds);
    EXPECT_EQ(feed("[C[201~"), 0) << "the paste ended early";
    EXPECT_EQ(feed("\x1b[201~\x1b[B"), 1);
    EXPECT_EQ(out[0], tap(kKeyDown));
}

// A stop or a continue ends a paste: the stop discarded what was not read.
TEST(KeyDecoderTest, ChangeOfFormEndsAPaste) {
    KeyDecoder decoder = make_key_decoder(true);
    std::vector<KeyEvent> out(64);
    std::string before = "\x1b[200~]]";
    std::string after = "\x1b[B";
    EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(before.data()),
                               static_cast<int>(before.size()), out.data()),
              0);
    change_key_decoder_form(decoder, false);
    EXPECT_EQ(decode_key_bytes(decoder, reinterpret_cast<const uint8_t*>(after.data()), static_cast<int>(after.size()),
                               out.data()),
              1);
    EXPECT_EQ(out[0], tap(kKeyDown));
}

TEST(KeyDecoderTest, FocusEventsAreReported) {
    const KeyEvent in{KeyEventType::FocusIn, 0};
    const KeyEvent out{KeyEventType::FocusOut, 0};
    EXPECT_EQ(decode("\x1b[O", false), Events{out});
    EXPECT_EQ(decode("\x1b[I", true), Events{in});
    EXPECT_EQ(decode("\x1b[B\x1b[O\x1b[I\x1b[B", true),
              (Events{plain_press(kKeyDown), out, in, plain_press(kKeyDown)}));
    // With parameters they are no focus events; SS3 O is no CSI.
    EXPECT_EQ(decode("\x1b[1O", false), Events{});
    EXPECT_EQ(decode("\x1bOI", false), Events{});
}

TEST(KeyDecoderTest, RandomBytesNeverGiveAnythingButValidEvents) {
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        KeyDecoder decoder = make_key_decoder(round % 2 == 0);
        for (int i = 0; i < 64; ++i) {
            // Mostly bytes of escape sequences, so the parser's corners get visited.
            static const char kAlphabet[] = "\x1b[O;:?<>0123456789uABCDHF~_\r-=+[]\x80\xc2 ";
            uint8_t byte = random() % 4 == 0 ? static_cast<uint8_t>(random())
                                             : static_cast<uint8_t>(kAlphabet[random() % (sizeof kAlphabet - 1)]);
            KeyEvent out[kKeyEventsPerByte];
            int n = decode_key_byte(decoder, byte, out);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, kKeyEventsPerByte);
            for (int e = 0; e < n; ++e) {
                KeyEventType type = out[e].type;
                bool key = type == KeyEventType::Press || type == KeyEventType::PlainPress ||
                           type == KeyEventType::Repeat || type == KeyEventType::Release || type == KeyEventType::Tap;
                ASSERT_TRUE(key ? out[e].code >= 1 && out[e].code <= 127 : out[e].code == 0);
                if (type != KeyEventType::KittyFlags) {
                    ASSERT_EQ(out[e].flags, 0);
                }
            }
            ASSERT_LE(decoder.length, kKeySequenceMax);
        }
    }
}

}  // namespace
}  // namespace qvn

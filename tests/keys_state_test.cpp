// The key table and its handler's byte rule: a make code sets its entry, a
// break code (bit 7) clears entry byte & 0x7F, prefixes included; the main
// loop's test and its wait for a change.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "console/key_state.h"
#include "host/posix/terminal_input.h"

namespace qvn {
namespace {

// Feeds scan-code bytes to keyboard_interrupt and checks what they do to keyState.keys, to the
// change counter, to the host's mark of what key_held saw, and to a thread in wait_for_key_change.
// The tests share one global table, so they begin by storing zero in its entries; the counter is
// not reset, and is therefore compared with a value read earlier in the same test. The wait tests
// read that value first and then let a key event or a wake arrive, since the wait compares against
// it.
void clear_table() {
    for (auto& key : keyState.keys) key.store(0);
}

struct Step {
    uint8_t byte;
    // Only the entries listed are compared; an empty list still checks that the counter moved and
    // that the table holds nothing but 0 and 1.
    std::vector<std::pair<int, uint32_t>> entries;  // entry -> value after the byte
};

struct ByteRuleCase {
    const char* name;
    std::vector<uint8_t> setUp;  // bytes played first, unchecked
    std::vector<Step> steps;
};

// Entries are in decimal: 0xC8 has bit 7 set and 0xC8 & 0x7F is 0x48, so it clears entry 72. In
// the same way 0xE0 clears entry 96 and 0xE1 clears 97.
const ByteRuleCase kByteRuleCases[] = {
    {"UpPressAndRelease", {}, {{0x48, {{72, 1}}}, {0xC8, {{72, 0}}}}},
    {"CursorBlockUpSharesTheKeypadEntry",
     {},
     {{0xE0, {{96, 0}}}, {0x48, {{72, 1}, {96, 0}}}, {0xE0, {{72, 1}}}, {0xC8, {{72, 0}, {96, 0}}}}},
    {"KeypadEnterIsEnter", {}, {{0xE0, {}}, {0x1C, {{28, 1}}}, {0xE0, {}}, {0x9C, {{28, 0}}}}},
    {"RepeatedPressesStayHeldOneReleaseClears",
     {},
     {{0x48, {{72, 1}}}, {0x48, {{72, 1}}}, {0x48, {{72, 1}}}, {0xC8, {{72, 0}}}}},
    {"TwoKeysHeldReleasingOneKeepsTheOther",
     {},
     {{0x48, {{72, 1}}}, {0x50, {{72, 1}, {80, 1}}}, {0xC8, {{72, 0}, {80, 1}}}}},
    {"ReleaseWithoutPressLeavesZero", {}, {{0xC8, {{72, 0}}}}},
    {"PauseSequence",
     {0x61},  // entry 97 held first, to show the prefix clears it
     {{0xE1, {{97, 0}}}, {0x1D, {{29, 1}}}, {0x45, {{69, 1}}}, {0xE1, {{97, 0}}}, {0x9D, {{29, 0}}},
      {0xC5, {{69, 0}}}}},
    {"NumLockShiftWrapSetsAndClearsEntry42",
     {},
     {{0xE0, {}}, {0x2A, {{42, 1}}}, {0xE0, {}}, {0x48, {{72, 1}}}, {0xE0, {}}, {0xC8, {{72, 0}}}, {0xE0, {}},
      {0xAA, {{42, 0}}}}},
    {"ControllerBytesFollowTheSameRule",
     {0x7A, 0x7E, 0x7F},
     {{0xFA, {{122, 0}}}, {0xFE, {{126, 0}}}, {0xFF, {{127, 0}}}, {0x00, {{0, 1}}}}},
};

class ByteRuleTest : public ::testing::TestWithParam<ByteRuleCase> {};

TEST_P(ByteRuleTest, EveryByteSetsOrClearsOneEntry) {
    clear_table();
    const ByteRuleCase& c = GetParam();
    for (uint8_t b : c.setUp) keyboard_interrupt(b);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // The counter must move even when the entry keeps its value, as with 0xC8 while entry 72
        // is already 0.
        uint32_t before = keyState.changes.load();
        keyboard_interrupt(step.byte);
        EXPECT_NE(keyState.changes.load(), before) << "byte " << i << " did not count as a change";
        for (auto [entry, value] : step.entries) {
            EXPECT_EQ(keyState.keys[entry].load(), value) << "entry " << entry << " after byte " << i;
        }
        // The whole table is scanned, so a repeated press that counted up to 2 would fail here.
        for (int k = 0; k < kKeyCount; ++k) {
            uint32_t v = keyState.keys[k].load();
            EXPECT_TRUE(v == 0 || v == 1) << "entry " << k << " holds " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ByteRuleTest, ::testing::ValuesIn(kByteRuleCases),
                         [](const ::testing::TestParamInfo<ByteRuleCase>& info) { return info.param.name; });

TEST(ByteRule, EveryByteValueActsOnItsOwnEntryOnly) {
    // An int, because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        clear_table();
        // Starts from the opposite of what the byte writes: for 0xC8 the entries hold 1, so
        // clearing 72 shows; for 0x48 they hold 0.
        for (int k = 0; k < kKeyCount; ++k) keyState.keys[k].store(b & 0x80 ? 1 : 0);
        keyboard_interrupt(static_cast<uint8_t>(b));
        int entry = b & 0x7F;
        for (int k = 0; k < kKeyCount; ++k) {
            uint32_t expected = k == entry ? (b & 0x80 ? 0 : 1) : (b & 0x80 ? 1 : 0);
            ASSERT_EQ(keyState.keys[k].load(), expected) << "byte " << b << ", entry " << k;
        }
    }
}

// Every test reaches the host, also one that finds what the last found:
// the host's mark, cleared before each test, is set again by it.
TEST(KeyHeld, ReadsTheEntryAfreshAndTellsTheHostWhatItSaw) {
    clear_table();
    // Up's mark is cleared too, so that the last check sees only what this test caused.
    forget_key_seen(kKeyUp);
    forget_key_seen(kKeyDown);
    EXPECT_FALSE(key_held(kKeyDown));
    EXPECT_EQ(key_seen(kKeyDown), KeySeen::Free);
    keyboard_interrupt(kKeyDown);
    for (int i = 0; i < 2; ++i) {
        forget_key_seen(kKeyDown);
        EXPECT_TRUE(key_held(kKeyDown));
        EXPECT_EQ(key_seen(kKeyDown), KeySeen::Held) << "test " << i + 1 << " of the held key";
    }
    keyboard_interrupt(kKeyDown | 0x80);
    forget_key_seen(kKeyDown);
    EXPECT_FALSE(key_held(kKeyDown));
    EXPECT_EQ(key_seen(kKeyDown), KeySeen::Free);
    EXPECT_EQ(key_seen(kKeyUp), KeySeen::Nothing) << "another key's mark was set";
}

TEST(WaitForKeyChange, ReturnsAtOnceWhenTheTableChangedSinceTheTest) {
    clear_table();
    uint32_t seen = keyState.changes.load();
    keyboard_interrupt(kKeyUp);
    std::atomic<bool> returned{false};
    // The wait runs on its own thread, so a missed change fails after about two seconds (200 times
    // 10 ms) and does not hang the test.
    std::thread loop([&] {
        wait_for_key_change(seen);
        returned.store(true);
    });
    for (int i = 0; i < 200 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(returned.load()) << "a change made before the wait was missed";
    if (!returned.load()) wake_key_waiters();
    // The thread uses this test's locals by reference, so it must end before they do.
    loop.join();
    keyboard_interrupt(kKeyUp | 0x80);
}

TEST(WaitForKeyChange, BlocksUntilAKeyEvent) {
    clear_table();
    std::atomic<bool> pressed{false};
    // Read before the thread starts, so the press cannot already be counted in it.
    uint32_t seen = keyState.changes.load();
    std::thread keyboard([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the key event: once the event ends the wait, the flag must already read true.
        pressed.store(true);
        keyboard_interrupt(kKeyEnter);
    });
    wait_for_key_change(seen);
    EXPECT_TRUE(pressed.load()) << "the wait ended before the key came";
    EXPECT_TRUE(key_held(kKeyEnter));
    keyboard.join();
    keyboard_interrupt(kKeyEnter | 0x80);
}

TEST(WaitForKeyChange, WakeEndsTheWaitWithoutAKey) {
    clear_table();
    std::atomic<bool> woken{false};
    uint32_t seen = keyState.changes.load();
    std::thread host([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        woken.store(true);
        wake_key_waiters();
    });
    wait_for_key_change(seen);
    EXPECT_TRUE(woken.load());
    host.join();
    // The wake must end the wait without leaving a key held.
    for (int k = 0; k < kKeyCount; ++k) EXPECT_EQ(keyState.keys[k].load(), 0u) << "entry " << k;
}

}  // namespace
}  // namespace qvn

// The key table and its handler's byte rule: a make code sets its entry, a
// break code (bit 7) clears entry byte & 0x7F, prefixes included; and the
// main loop's wait, which plays one queued byte at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "host/terminal.h"
#include "support/common/test_names.h"

namespace qvn {
namespace {

void clear_table() {
    for (auto& key : keyState.keys) key.store(0);
}

struct Step {
    uint8_t byte;
    std::vector<std::pair<int, uint32_t>> entries;  // entry -> value after the byte
};

struct ByteRuleCase {
    const char* name;
    std::vector<uint8_t> setUp;  // bytes played first, unchecked
    std::vector<Step> steps;
};

void PrintTo(const ByteRuleCase& c, std::ostream* os) { *os << c.name; }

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
     {{0xE1, {{97, 0}}},
      {0x1D, {{29, 1}}},
      {0x45, {{69, 1}}},
      {0xE1, {{97, 0}}},
      {0x9D, {{29, 0}}},
      {0xC5, {{69, 0}}}}},
    {"NumLockShiftWrapSetsAndClearsEntry42",
     {},
     {{0xE0, {}},
      {0x2A, {{42, 1}}},
      {0xE0, {}},
      {0x48, {{72, 1}}},
      {0xE0, {}},
      {0xC8, {{72, 0}}},
      {0xE0, {}},
      {0xAA, {{42, 0}}}}},
    {"ControllerBytesFollowTheSameRule",
     {0x7A, 0x7E, 0x7F},
     {{0xFA, {{122, 0}}}, {0xFE, {{126, 0}}}, {0xFF, {{127, 0}}}, {0x00, {{0, 1}}}}},
};

class KeyStateByteRuleCaseTest : public ::testing::TestWithParam<ByteRuleCase> {};

TEST_P(KeyStateByteRuleCaseTest, EveryByteSetsOrClearsOneEntry) {
    clear_table();
    const ByteRuleCase& c = GetParam();
    for (uint8_t b : c.setUp) keyboard_interrupt(b);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        keyboard_interrupt(step.byte);
        for (auto [entry, value] : step.entries) {
            EXPECT_EQ(keyState.keys[entry].load(), value) << "entry " << entry << " after byte " << i;
        }
        for (int k = 0; k < kKeyCount; ++k) {
            uint32_t v = keyState.keys[k].load();
            EXPECT_TRUE(v == 0 || v == 1) << "entry " << k << " holds " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, KeyStateByteRuleCaseTest, ::testing::ValuesIn(kByteRuleCases), test::ParamName());

TEST(KeyStateByteRuleTest, EveryByteValueActsOnItsOwnEntryOnly) {
    for (int b = 0; b < 256; ++b) {
        clear_table();
        for (int k = 0; k < kKeyCount; ++k) keyState.keys[k].store(b & 0x80 ? 1 : 0);
        keyboard_interrupt(static_cast<uint8_t>(b));
        int entry = b & 0x7F;
        for (int k = 0; k < kKeyCount; ++k) {
            uint32_t expected = k == entry ? (b & 0x80 ? 0 : 1) : (b & 0x80 ? 1 : 0);
            ASSERT_EQ(keyState.keys[k].load(), expected) << "byte " << b << ", entry " << k;
        }
    }
}

// The main loop's wait with a source of keys the test controls.
class KeyStateWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_table();
        fills = 0;
        toQueue.clear();
        set_key_source([](KeyQueue& queue) {
            ++fills;
            for (uint8_t b : toQueue) push_key_byte(queue, b);
            toQueue.clear();
        });
    }
    void TearDown() override {
        set_key_source(host_wait_for_keys);
        clear_table();
    }
    static int fills;
    static std::vector<uint8_t> toQueue;
};

int KeyStateWaitTest::fills = 0;
std::vector<uint8_t> KeyStateWaitTest::toQueue;

// A press and its release queued together (a tap, or a burst in one read)
// reach the table one per wait: the loop sees the key held in between.
TEST_F(KeyStateWaitTest, EachWaitPlaysExactlyOneQueuedByte) {
    toQueue = {kKeyRight, kKeyRight | 0x80, kKeyLeft};
    wait_for_key_change();
    EXPECT_TRUE(key_held(kKeyRight));
    EXPECT_FALSE(key_held(kKeyLeft));
    wait_for_key_change();
    EXPECT_FALSE(key_held(kKeyRight));
    EXPECT_FALSE(key_held(kKeyLeft));
    wait_for_key_change();
    EXPECT_TRUE(key_held(kKeyLeft));
    EXPECT_EQ(fills, 1) << "the host was asked for keys while some were queued";
}

TEST_F(KeyStateWaitTest, AnEmptyQueueAsksTheHostAndPlaysTheFirstByteItGives) {
    toQueue = {kKeyDown, kKeyDown | 0x80};
    wait_for_key_change();
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(key_held(kKeyDown));
    wait_for_key_change();
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(key_held(kKeyDown));
}

// Woken to show the screen again (a resize): the wait returns, the table
// as it was.
TEST_F(KeyStateWaitTest, AHostThatGivesNothingLeavesTheTableAsItWas) {
    keyboard_interrupt(kKeyUp);
    wait_for_key_change();
    EXPECT_EQ(fills, 1);
    for (int k = 0; k < kKeyCount; ++k) EXPECT_EQ(keyState.keys[k].load(), k == kKeyUp ? 1u : 0u) << "entry " << k;
}

}  // namespace
}  // namespace qvn

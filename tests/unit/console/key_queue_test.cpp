// The key queue: a ring of bytes that keeps their order across the end of
// its array and refuses a byte when full, keeping what it holds.
#include <gtest/gtest.h>

#include "console/key_queue.h"

namespace qvn {
namespace {

TEST(KeyQueueTest, KeepsTheOrderAcrossTheEndOfItsArray) {
    KeyQueue queue;
    clear_key_queue(queue);
    uint8_t byte = 0;
    EXPECT_FALSE(pop_key_byte(queue, &byte));
    // Three quarters in, out again, many times over: the ring wraps.
    int next = 0;
    int expected = 0;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < kKeyQueueSize * 3 / 4; ++i) ASSERT_TRUE(push_key_byte(queue, static_cast<uint8_t>(next++)));
        for (int i = 0; i < kKeyQueueSize * 3 / 4; ++i) {
            ASSERT_TRUE(pop_key_byte(queue, &byte));
            ASSERT_EQ(byte, static_cast<uint8_t>(expected++)) << "round " << round << ", byte " << i;
        }
        EXPECT_TRUE(key_queue_empty(queue));
    }
}

TEST(KeyQueueTest, AFullQueueRefusesAByteAndKeepsWhatItHolds) {
    KeyQueue queue;
    clear_key_queue(queue);
    for (int i = 0; i < kKeyQueueSize; ++i) ASSERT_TRUE(push_key_byte(queue, static_cast<uint8_t>(i)));
    EXPECT_EQ(key_queue_room(queue), 0);
    EXPECT_FALSE(push_key_byte(queue, 0xAA));
    uint8_t byte = 0;
    for (int i = 0; i < kKeyQueueSize; ++i) {
        ASSERT_TRUE(pop_key_byte(queue, &byte));
        ASSERT_EQ(byte, static_cast<uint8_t>(i));
    }
    EXPECT_FALSE(pop_key_byte(queue, &byte));
}

}  // namespace
}  // namespace qvn

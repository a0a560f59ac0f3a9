// The key events on their way to the keyboard interrupt: a fixed ring of
// the very bytes keyboard_interrupt takes (a press or a repeat is the make
// code, a release the make code with bit 7 set), in the order the host
// produced them. The console's wait owns one: the host appends to it while
// the main loop waits for a key, and the wait takes them out one at a time.
// Only the main thread touches it.
#pragma once

#include <cstdint>

namespace qvn {

// Room for every event that a full read of the terminal (or of the console's
// records) can give, with the releases of all 128 keys on top.
constexpr int kKeyQueueSize = 1024;

struct KeyQueue {
    uint8_t bytes[kKeyQueueSize];
    int first;  // index of the oldest byte
    int count;  // bytes waiting
};

void clear_key_queue(KeyQueue& queue);
bool key_queue_empty(const KeyQueue& queue);
// Free places left.
int key_queue_room(const KeyQueue& queue);
// Appends one byte; false, storing nothing, when the queue is full. The
// producers read only as much input as leaves room, so this never happens
// unless a producer breaks that rule.
bool push_key_byte(KeyQueue& queue, uint8_t byte);
// Takes the oldest byte; false when there is none.
bool pop_key_byte(KeyQueue& queue, uint8_t* byte);

}  // namespace qvn

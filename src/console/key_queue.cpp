// The key queue: a ring over a fixed array, nothing allocated.
#include "console/key_queue.h"

namespace qvn {

void clear_key_queue(KeyQueue& queue) {
    queue.first = 0;
    queue.count = 0;
}

bool key_queue_empty(const KeyQueue& queue) { return queue.count == 0; }

int key_queue_room(const KeyQueue& queue) { return kKeyQueueSize - queue.count; }

bool push_key_byte(KeyQueue& queue, uint8_t byte) {
    if (queue.count == kKeyQueueSize) return false;
    // The free place lies count places past the oldest byte, wrapped at the array's end: with
    // first 1020 and count 10, the byte goes to 1030 % 1024 = 6.
    queue.bytes[(queue.first + queue.count) % kKeyQueueSize] = byte;
    ++queue.count;
    return true;
}

bool pop_key_byte(KeyQueue& queue, uint8_t* byte) {
    if (queue.count == 0) return false;
    *byte = queue.bytes[queue.first];
    // Only first and count move; the byte taken stays in the array until a later push overwrites
    // it.
    queue.first = (queue.first + 1) % kKeyQueueSize;
    --queue.count;
    return true;
}

}  // namespace qvn

// The main loop in-process, on a thread of its own, fed key events by the
// test as its key source. The loop's wait, finding the queue empty,
// hands control back to the test and sleeps until it is given more; while
// it sleeps the test may read the editor's state, the cell buffer and the
// save. So every step is deterministic: play() returns once the loop has
// played every byte given and waits for the next, whatever the timing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace qvn {
struct KeyQueue;
}

namespace qvn::test {

class LoopDriver {
public:
    LoopDriver();
    ~LoopDriver();  // stops the loop if it still runs

    // Runs run_main_loop on the thread; returns once the loop first waits.
    void start();
    // Queues `bytes` (the bytes keyboard_interrupt takes) and returns once
    // the loop has played them all and waits again, or has ended.
    void play(const std::vector<uint8_t>& bytes);
    void play(std::initializer_list<uint8_t> bytes) { play(std::vector<uint8_t>(bytes)); }
    void press(int code) { play({static_cast<uint8_t>(code)}); }
    void release(int code) { play({static_cast<uint8_t>(code | 0x80)}); }
    void tap(int code) { play({static_cast<uint8_t>(code), static_cast<uint8_t>(code | 0x80)}); }
    // Each time the loop has waited with the queue empty since start().
    int waits() const { return waits_; }
    // The loop returned (Escape on the save list).
    bool ended() const { return ended_; }
    // Ends the loop as the end of the keyboard would: every key let go and
    // the end requested; waits for the thread.
    void stop();

private:
    static void fill(KeyQueue& queue);
    void on_fill(KeyQueue& queue);

    std::thread loop_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool waiting_ = false;  // the loop sleeps in the wait, the queue empty
    bool given_ = false;    // the test gave it more (or asks it to end)
    bool ending_ = false;
    bool ended_ = false;
    int waits_ = 0;
    std::vector<uint8_t> toPlay_;  // given by play(), queued at the loop's next wait
};

}  // namespace qvn::test

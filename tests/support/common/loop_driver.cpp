/*
 * Runs the main loop on a second thread and trades control with the test through one mutex and one
 * condition variable. When the loop's queue is empty, fill counts the wait, wakes the test and
 * sleeps until play or stop sets given_. play then blocks until the wait count rises or the loop
 * ends, so start must come first.
 */
#include "support/common/loop_driver.h"

#include <gtest/gtest.h>

#include <atomic>

#include "console/key_queue.h"
#include "console/key_state.h"
#include "editor/editor_state.h"
#include "editor/main_loop.h"
#include "host/terminal.h"

namespace qvn::test {

namespace {

LoopDriver* current = nullptr;

}  // namespace

LoopDriver::LoopDriver() {
    for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
}

LoopDriver::~LoopDriver() { stop(); }

void LoopDriver::fill(KeyQueue& queue) { current->on_fill(queue); }

// On the loop's thread: the wait found its queue empty; it gets what the
// test plays next.
void LoopDriver::on_fill(KeyQueue& queue) {
    std::unique_lock<std::mutex> hold(lock_);
    ++waits_;
    waiting_ = true;
    // Starts from ending_, not false: a stop() that came while the loop was still playing keys
    // would otherwise be forgotten here and its join would hang.
    given_ = ending_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return given_; });
    waiting_ = false;
    for (uint8_t byte : toPlay_) {
        if (!push_key_byte(queue, byte)) ADD_FAILURE() << "the key queue is full";
    }
    toPlay_.clear();
    if (ending_) {
        for (std::atomic<uint32_t>& key : keyState.keys) key.store(0);
        editor.quitRequested = true;
    }
}

void LoopDriver::start() {
    current = this;
    set_key_source(fill);
    loop_ = std::thread([this] {
        run_main_loop();
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        changed_.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return waiting_ || ended_; });
}

void LoopDriver::play(const std::vector<uint8_t>& bytes) {
    std::unique_lock<std::mutex> hold(lock_);
    if (ended_) {
        ADD_FAILURE() << "keys played after the main loop ended";
        return;
    }
    toPlay_ = bytes;
    // Read before the lock is let go, so the loop's next wait is sure to count higher.
    int before = waits_;
    given_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this, before] { return waits_ > before || ended_; });
}

void LoopDriver::stop() {
    if (!loop_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
        given_ = true;
        changed_.notify_all();
    }
    loop_.join();
    set_key_source(host_wait_for_keys);
    current = nullptr;
}

}  // namespace qvn::test

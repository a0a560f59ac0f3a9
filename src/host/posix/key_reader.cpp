// The key reader thread: poll, read, decode, play. It blocks in poll while
// no key comes, so an idle editor costs nothing; a lone ESC is resolved by
// a short poll timeout. A second thread takes the process signals: a resize
// wakes the main loop to redraw, a stop or a continue gives the terminal
// back or takes it again, any other ends the process. It is a thread
// of its own so that a signal is taken even while the reader waits for the
// main loop to see a tap and the main loop is stuck writing to a terminal
// that has stopped reading.
#include "host/posix/key_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "console/key_state.h"
#include "host/posix/key_decoder.h"
#include "host/posix/terminal_signals.h"
#include "host/posix/terminal_suspend.h"
#include "host/terminal.h"

namespace qvn {

namespace {

constexpr int kReadSize = 256;
// While the table is not yet cleared for the editor, how often the reader
// looks again (only signals are taken meanwhile).
constexpr int kClearedTablePollMilliseconds = 10;

struct KeyReader {
    int input = -1;
    int signals = -1;
    bool endProcessAtEnd = false;
    KeyDecoder decoder = {};
    uint8_t kept[kKeptInputSize] = {};
    int keptCount = 0;
    // A release was played and the main loop may not have seen it yet.
    bool releasePending[kKeyCount] = {};
    // A release of the key was played since the start (its own, or one of
    // a focus-out or a stop): a repeat of it while it is up is no new press.
    bool released[kKeyCount] = {};
    int wakeRead = -1;
    int wakeWrite = -1;
    pthread_t thread = {};
    bool running = false;
    int watcherWakeRead = -1;  // wakes the signal watcher when the reader stops
    int watcherWakeWrite = -1;
    pthread_t watcher = {};
    bool watching = false;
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
// for the first still held.
void press_key(int code) {
    for (int k = 0; k < kKeyCount; ++k) wait_for_pending_release(k);
    if (keyState.keys[code].load() == 0) forget_key_seen(code);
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
    forget_key_seen(code);
    keyboard_interrupt(static_cast<uint8_t>(code | 0x80));
    reader.releasePending[code] = tested;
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
    reader.decoder = make_key_decoder(false);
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

void drain_wake_pipe() {
    char bytes[64];
    while (read(reader.wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// The terminal is gone (end of input, or a read error): the editor ends as
// it does on a hang-up.
void end_of_input() {
    reader.ended.store(true);
    if (reader.endProcessAtEnd) end_by_signal_after_output(SIGHUP);
}

void take_signals() {
    while (int signal = take_signal(reader.signals)) {
        switch (signal) {
            case SIGWINCH:
                note_resize();
                wake_key_waiters();  // the main loop shows the screen again, in full
                break;
            case SIGTSTP:
                stop_for_signal();
                break;
            case SIGCONT:
                continue_after_stop();
                break;
            default:
                end_by_signal_after_output(signal);
        }
    }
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
        pollfd fds[2] = {{reader.wakeRead, POLLIN, 0}, {reader.input, POLLIN, 0}};
        int timeout = !playing                           ? kClearedTablePollMilliseconds
                      : key_decoder_pending(reader.decoder) ? kLoneEscapeMilliseconds
                                                            : -1;
        int ready = poll(fds, playing ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            end_of_input();
            break;
        }
        if (fds[0].revents != 0) drain_wake_pipe();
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

void* run_signal_watcher(void*) {
    while (!reader.stopping.load()) {
        pollfd fds[2] = {{reader.watcherWakeRead, POLLIN, 0}, {reader.signals, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (reader.stopping.load()) break;
        if (fds[1].revents != 0) take_signals();
    }
    return nullptr;
}

void wake(int fd) {
    char byte = 'w';
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
}

void wake_reader() { wake(reader.wakeWrite); }

}  // namespace

bool start_key_reader(const KeyReaderOptions& options) {
    if (reader.running) return true;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    reader.input = options.input;
    reader.signals = options.signals;
    reader.endProcessAtEnd = options.endProcessAtEnd;
    reader.decoder = make_key_decoder(options.kitty);
    reader.keptCount = options.keptCount < kKeptInputSize ? options.keptCount : kKeptInputSize;
    if (reader.keptCount > 0) std::memcpy(reader.kept, options.kept, static_cast<size_t>(reader.keptCount));
    std::memset(reader.releasePending, 0, sizeof reader.releasePending);
    std::memset(reader.released, 0, sizeof reader.released);
    reader.wakeRead = pipeFds[0];
    reader.wakeWrite = pipeFds[1];
    reader.stopping.store(false);
    reader.ended.store(false);
    reader.resetForm.store(false);
    reader.tableCleared.store(false);
    for (std::atomic<KeySeen>& mark : seen.marks) mark.store(KeySeen::Nothing);
    reader.running = pthread_create(&reader.thread, nullptr, run_reader, nullptr) == 0;
    if (!reader.running) {
        close(reader.wakeRead);
        close(reader.wakeWrite);
        reader.wakeRead = reader.wakeWrite = -1;
        return false;
    }
    if (reader.signals >= 0 && pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        reader.watcherWakeRead = pipeFds[0];
        reader.watcherWakeWrite = pipeFds[1];
        reader.watching = pthread_create(&reader.watcher, nullptr, run_signal_watcher, nullptr) == 0;
        if (!reader.watching) {
            close(reader.watcherWakeRead);
            close(reader.watcherWakeWrite);
            reader.watcherWakeRead = reader.watcherWakeWrite = -1;
        }
    }
    return true;
}

void stop_key_reader() {
    if (!reader.running) return;
    reader.stopping.store(true);
    wake_seen_waiter();
    wake_reader();
    pthread_join(reader.thread, nullptr);
    // The watcher may still wake the reader (reset_key_reader_form): its
    // pipe is closed only once the watcher has ended too.
    if (reader.watching) {
        wake(reader.watcherWakeWrite);
        pthread_join(reader.watcher, nullptr);
        reader.watching = false;
        close(reader.watcherWakeRead);
        close(reader.watcherWakeWrite);
        reader.watcherWakeRead = reader.watcherWakeWrite = -1;
    }
    reader.running = false;
    close(reader.wakeRead);
    close(reader.wakeWrite);
    reader.wakeRead = reader.wakeWrite = -1;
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

// The handle of the open save, kept where the console's control handler can
// reach it.
#include "host/windows/open_save.h"

#include <windows.h>

#include <atomic>

namespace qvn {

namespace {

std::atomic<void*> openSaveHandle{nullptr};

}  // namespace

void note_open_save(void* handle) { openSaveHandle.store(handle); }

void forget_open_save(void* handle) {
    void* expected = handle;
    openSaveHandle.compare_exchange_strong(expected, nullptr);
}

// Only flushed, not closed: the main thread may still be using the handle,
// and the end of the process closes it.
void flush_open_save() {
    void* handle = openSaveHandle.load();
    if (handle != nullptr) FlushFileBuffers(static_cast<HANDLE>(handle));
}

}  // namespace qvn

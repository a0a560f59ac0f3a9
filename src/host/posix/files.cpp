// The files on this host, in the order start-up needs them: the save
// folder's listing, and the open files read and written at absolute
// positions (their paths resolved by dos_paths.cpp).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/common/cp437.h"
#include "host/common/map_length.h"
#include "host/common/own_errors.h"
#include "host/common/short_name.h"
#include "host/files.h"
#include "host/posix/open_save.h"
#include "host/posix/positioned_io.h"

namespace qvn {

namespace {

constexpr int kHostPathSize = 4096;

// The host path of the file or folder opened, held here rather than on the
// stack (with the paths being resolved, 16 KiB of it, more than a small
// `ulimit -s` leaves). Only the main thread opens files.
struct PathBuffers {
    char opened[kHostPathSize];
};
PathBuffers paths;

}  // namespace

// ---- Listing a folder: every entry readdir delivers, in its order, with the
// name reported in code page 437 and a plain short upper-case name lowered,
// and the host's real name beside it so the listed file is the one opened.

namespace {

constexpr int kReportedNameSize = 256;  // a host name has at most 255 bytes

// Why the last listing could not open its folder, and the folder it tried.
struct ListingFailure {
    int error = 0;
    char path[kHostPathSize] = {};
};
ListingFailure listingFailure;

bool listing_failed(int error, const char* path) {
    listingFailure.error = error;
    std::snprintf(listingFailure.path, sizeof listingFailure.path, "%s", path);
    return false;
}

}  // namespace

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    char* path = paths.opened;
    if (!host_resolve_path(folderDosPath, path, kHostPathSize)) return listing_failed(ENAMETOOLONG, "");
    DIR* dir = opendir(path);  // an empty path names no folder
    if (dir == nullptr) return listing_failed(errno, path);
    while (struct dirent* e = readdir(dir)) {
        // Each character becomes at most one byte, so the name always fits.
        char reported[kReportedNameSize];
        utf8_to_cp437(e->d_name, reported, kReportedNameSize);
        lower_plain_short_name(reported);
        entry(reported, e->d_name, context);
    }
    closedir(dir);
    return true;
}

int host_listing_error() { return listingFailure.error; }

const char* host_listing_path() { return listingFailure.path; }

// ---- The open files: the configuration file and the save, read and written
// at absolute positions with pread/pwrite, never buffered; mapping a save
// for the scan, guarded against the file being cut short meanwhile; telling
// whether the open save is still the file its path names; closing with a
// flush to disk.

namespace {

int fd_of(HostFile f) { return static_cast<int>(f.handle); }

// The path the open save was opened by, and the file it named then (an open
// descriptor's device and inode never change), to tell later whether the
// path still names that file.
struct OpenSavePath {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    char path[kHostPathSize] = {};
};
OpenSavePath openSavePath;

// The open save's descriptor, or -1, where a signal handler can reach it:
// stored when the save is opened, cleared before it is closed.
std::atomic<int> openSaveFd{-1};

}  // namespace

namespace {

// Opens `path` for `access` (O_RDONLY or O_RDWR), never creating or
// truncating it, and takes its status into *st. O_NONBLOCK keeps a FIFO or
// a device from hanging the open, and is cleared again once the file is
// known to be a regular one; anything else is refused (EISDIR for a
// folder, EINVAL otherwise). -1, with *error set, when it cannot be opened.
int open_regular(const char* path, int access, struct stat* st, int* error) {
    int fd;
    do {
        fd = open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (fstat(fd, st) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(st->st_mode)) {
        *error = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// The seam of positioned_io.h, as the editor leaves it.
PositionedIo positionedIo{::pread, ::pwrite, ::fsync};

void flush_open_save_from_signal() {
    int fd = openSaveFd.exchange(-1);
    if (fd >= 0) positionedIo.sync(fd);
}

HostFile host_open_read(const char* dosPath, int* error) {
    char* path = paths.opened;
    *error = 0;
    if (!host_resolve_path(dosPath, path, kHostPathSize)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    struct stat st;
    int fd = open_regular(path, O_RDONLY, &st, error);
    return fd < 0 ? kNoFile : HostFile{fd};
}

namespace {

// A write lock on the whole file, held by this open file description (not
// the process), so that a second editor on the same save, or a second open
// of it here, finds it taken. False only when another holds it: a file
// system without such locks lets the editor work as before.
bool lock_for_editing(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however long
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
}

}  // namespace

HostFile host_open_save(const char* folderDosPath, const char* hostName, int* error) {
    char* path = paths.opened;
    *error = 0;
    if (!host_resolve_path(folderDosPath, path, kHostPathSize)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    size_t folder = std::strlen(path);
    size_t name = std::strlen(hostName);
    bool slash = folder > 0 && path[folder - 1] != '/';
    if (name == 0) {
        *error = ENOENT;
        return kNoFile;
    }
    if (folder + (slash ? 1 : 0) + name >= static_cast<size_t>(kHostPathSize)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    if (slash) path[folder++] = '/';
    std::memcpy(path + folder, hostName, name + 1);
    struct stat st;
    int fd = open_regular(path, O_RDWR, &st, error);
    if (fd < 0) return kNoFile;
    if (!lock_for_editing(fd)) {
        *error = kErrorSaveInUse;
        close(fd);
        return kNoFile;
    }
    openSaveFd.store(fd);  // a signal that ends the process still closes it
    openSavePath.fd = fd;
    openSavePath.device = st.st_dev;
    openSavePath.inode = st.st_ino;
    std::memcpy(openSavePath.path, path, std::strlen(path) + 1);
    return HostFile{fd};
}

bool host_save_replaced(HostFile f, int64_t* size) {
    if (size != nullptr) {
        // Only the length needs a look at the open file: its identity was
        // taken when it was opened.
        struct stat opened;
        bool known = is_open(f) && fstat(fd_of(f), &opened) == 0;
        *size = known ? opened.st_size : -1;
        if (!known) return false;
    }
    if (!is_open(f) || fd_of(f) != openSavePath.fd) return false;
    // Nothing to be found at the path (removed, or a folder on it made
    // unreadable) counts as replaced: the open file is then not the save.
    struct stat named;
    if (stat(openSavePath.path, &named) != 0) return true;
    return named.st_dev != openSavePath.device || named.st_ino != openSavePath.inode;
}

const char* host_error_text(int error) {
    const char* own = own_error_text(error);
    return own != nullptr ? own : std::strerror(error);
}

namespace {

int ioError = 0;  // what stopped the last read or write

// Moves `count` bytes by calls of `move(done)` (a pread or pwrite of the rest),
// going on after a signal or a short transfer. Stops at the end of the file.
template <typename Move>
int64_t move_all(int64_t count, Move move) {
    ioError = 0;
    int64_t done = 0;
    while (done < count) {
        ssize_t n = move(done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ioError = errno;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

}  // namespace

int64_t host_read_at(HostFile f, int64_t position, void* buffer, int64_t count) {
    if (!is_open(f) || position < 0 || count < 0) return -1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    return move_all(count, [&](int64_t done) {
        return positionedIo.read(fd_of(f), out + done, static_cast<size_t>(count - done), position + done);
    });
}

int64_t host_write_at(HostFile f, int64_t position, const void* buffer, int64_t count) {
    if (!is_open(f) || position < 0 || count < 0) return -1;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    return move_all(count, [&](int64_t done) {
        return positionedIo.write(fd_of(f), in + done, static_cast<size_t>(count - done), position + done);
    });
}

int host_io_error() { return ioError; }

int64_t host_file_size(HostFile f) {
    struct stat st;
    if (!is_open(f) || fstat(fd_of(f), &st) != 0) return -1;
    return st.st_size;
}

const unsigned char* host_map_file(HostFile f, int64_t* size, int* error) {
    int64_t length = length_to_map(f, size, error, EFBIG);
    if (length < 0) *error = errno;
    if (length <= 0) return nullptr;
    size_t bytes = static_cast<size_t>(length);
    void* data = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd_of(f), 0);
    if (data == MAP_FAILED) {
        // A file system that cannot map: read the file into anonymous memory.
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) {
            *error = errno;
            return nullptr;
        }
        errno = 0;
        int64_t got = host_read_at(f, 0, data, length);
        if (got < length) {  // a read failed, or the file shrank while being read
            *error = errno != 0 ? errno : EIO;
            munmap(data, bytes);
            return nullptr;
        }
    }
    *size = length;
    return static_cast<const unsigned char*>(data);
}

void host_unmap_file(const unsigned char* data, int64_t size) {
    if (data != nullptr && size > 0) munmap(const_cast<unsigned char*>(data), static_cast<size_t>(size));
}

namespace {

// The mapping being scanned on this thread, and where a fault in it goes.
struct ScanGuard {
    const unsigned char* data;
    int64_t size;
    sigjmp_buf fault;
};
thread_local ScanGuard* scanGuard = nullptr;
struct sigaction previousBusAction;

// SIGBUS inside the guarded mapping (a page of the file that is gone) jumps
// back to host_scan_file. Any other SIGBUS gets the handler that was there
// before, so the process ends as it would have.
void on_bus_error(int signal, siginfo_t* info, void* context) {
    ScanGuard* guard = scanGuard;
    const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
    if (guard != nullptr && at >= guard->data && at < guard->data + guard->size) siglongjmp(guard->fault, 1);
    sigaction(SIGBUS, &previousBusAction, nullptr);
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        previousBusAction.sa_sigaction(signal, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        previousBusAction.sa_handler(signal);
    }
    // Returning runs the faulting access again, now under that handler.
}

// The scan under the guard: 0, or the error that ended it (EIO when a page
// of the mapping was lost).
int guarded_scan(ScanGuard& guard, FileScanFn scan, int* result) {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previousBusAction) != 0) return errno;
    int error = EIO;
    if (sigsetjmp(guard.fault, 1) == 0) {
        scanGuard = &guard;
        *result = scan(guard.data, guard.size);
        error = 0;
    }
    scanGuard = nullptr;
    sigaction(SIGBUS, &previousBusAction, nullptr);
    return error;
}

}  // namespace

int host_scan_file(HostFile f, FileScanFn scan, int* error) {
    ScanGuard guard{};
    guard.data = host_map_file(f, &guard.size, error);
    if (guard.data == nullptr) return *error != 0 ? -1 : scan(nullptr, 0);
    int result = -1;
    *error = guarded_scan(guard, scan, &result);
    host_unmap_file(guard.data, guard.size);
    return *error == 0 ? result : -1;
}

void host_close(HostFile f) {
    if (!is_open(f)) return;
    int expected = fd_of(f);
    openSaveFd.compare_exchange_strong(expected, -1);
    if (openSavePath.fd == fd_of(f)) openSavePath.fd = -1;
    // Nothing was written through a file opened only to read: a flush would
    // only wait for what other programs wrote to it.
    int flags = fcntl(fd_of(f), F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) != O_RDONLY) positionedIo.sync(fd_of(f));
    close(fd_of(f));
}

}  // namespace qvn

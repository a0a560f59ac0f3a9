// The files on this host, in the order start-up needs them: a path in DOS
// form resolved into the one that exists here, the save folder's listing,
// and the open files read and written at absolute positions.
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

// The paths being formed, resolved and opened, held here rather than on the
// stack (several of these at once would take 16 KiB of it, more than a
// small `ulimit -s` leaves). Only the main thread forms paths.
struct PathBuffers {
    char dosForm[kHostPathSize];      // the DOS-form path with '/' and the drive's folder
    char driveFolder[kHostPathSize];  // the Wine prefix's folder of a drive letter
    char match[kHostPathSize];        // the entry that matches a component ignoring case
    char opened[kHostPathSize];       // the host path of the file or folder opened
};
PathBuffers paths;

}  // namespace

// ---- Paths: a path in DOS form ('\' separators, perhaps a drive letter, any
// letter case) resolved into the path that exists on this host.

namespace {

struct PathBuilder {
    char* text;
    int length;
    int capacity;
    bool fits;
};

void append(PathBuilder& b, const char* s, int n) {
    if (!b.fits) return;
    if (b.length + n >= b.capacity) {
        b.fits = false;
        return;
    }
    std::memcpy(b.text + b.length, s, static_cast<size_t>(n));
    b.length += n;
    b.text[b.length] = 0;
}

void append(PathBuilder& b, const char* s) { append(b, s, static_cast<int>(std::strlen(s))); }

bool is_folder(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_ignoring_case(const char* a, const char* b, int bLength) {
    for (int i = 0; i < bLength; ++i) {
        if (a[i] == 0 || fold(a[i]) != fold(b[i])) return false;
    }
    return a[bLength] == 0;
}

// Looks in `folder` for the single entry that equals `component` ignoring
// case. Copies it into `match` and returns true only when exactly one does.
bool find_single_match(const char* folder, const char* component, int length, char* match, int capacity) {
    DIR* dir = opendir(folder[0] != 0 ? folder : ".");
    if (dir == nullptr) return false;
    int matches = 0;
    while (struct dirent* e = readdir(dir)) {
        if (!same_ignoring_case(e->d_name, component, length)) continue;
        if (++matches == 1) {
            int n = static_cast<int>(std::strlen(e->d_name));
            if (n >= capacity) n = capacity - 1;
            std::memcpy(match, e->d_name, static_cast<size_t>(n));
            match[n] = 0;
        }
    }
    closedir(dir);
    return matches == 1;
}

// The Wine prefix: $WINEPREFIX, else ~/.wine. False without either.
bool wine_prefix(char* out, int capacity) {
    PathBuilder b{out, 0, capacity, true};
    out[0] = 0;
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && prefix[0] != 0) {
        append(b, prefix);
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr) return false;
        append(b, home);
        append(b, "/.wine");
    }
    return b.fits;
}

// "C:" and the like: the folder of that drive in the Wine prefix, in
// `out` whether or not it exists; true when it does.
bool wine_drive_folder(char letter, char* out, int capacity) {
    if (!wine_prefix(out, capacity)) return false;
    PathBuilder b{out, static_cast<int>(std::strlen(out)), capacity, true};
    char drive[] = "/dosdevices/c:";
    drive[12] = (letter >= 'A' && letter <= 'Z') ? static_cast<char>(letter + 32) : letter;
    append(b, drive);
    return b.fits && is_folder(out);
}

bool starts_with_drive_letter(const char* dosPath) {
    bool letter = (dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z');
    return letter && dosPath[1] == ':';
}

}  // namespace

bool host_resolve_path(const char* dosPath, char* out, int capacity) {
    if (capacity < 1) return false;
    char* path = paths.dosForm;
    PathBuilder p{path, 0, kHostPathSize, true};
    path[0] = 0;
    const char* rest = dosPath;
    if (starts_with_drive_letter(dosPath)) {
        char* drive = paths.driveFolder;
        if (wine_drive_folder(dosPath[0], drive, kHostPathSize)) {
            append(p, drive);
            rest = dosPath + 2;
            if (*rest != '\\' && *rest != '/') append(p, "/");
        }
    }
    for (const char* c = rest; *c != 0; ++c) append(p, *c == '\\' ? "/" : c, 1);
    if (!p.fits) return false;

    // Walk the components; one missing with its exact case is replaced by the
    // single entry that matches it ignoring case. Once a component cannot be
    // found at all, the rest is kept as written.
    PathBuilder b{out, 0, capacity, true};
    out[0] = 0;
    bool lost = false;
    const char* c = path;
    while (*c != 0) {
        if (*c == '/') {
            append(b, "/", 1);
            ++c;
            continue;
        }
        const char* end = std::strchr(c, '/');
        int length = end != nullptr ? static_cast<int>(end - c) : static_cast<int>(std::strlen(c));
        int before = b.length;
        append(b, c, length);
        if (!b.fits) return false;
        bool special = (length == 1 && c[0] == '.') || (length == 2 && c[0] == '.' && c[1] == '.');
        struct stat st;
        if (!lost && !special && lstat(out, &st) != 0) {
            out[before] = 0;
            char* match = paths.match;
            if (find_single_match(out, c, length, match, kHostPathSize)) {
                b.length = before;
                append(b, match);
                if (!b.fits) return false;
            } else {
                b.length = before;
                append(b, c, length);
                lost = true;
            }
        }
        c += length;
    }
    return b.fits;
}

bool host_wine_lookup(const char* dosPath, WineLookup* lookup) {
    if (!starts_with_drive_letter(dosPath)) return false;
    lookup->driveFound = wine_drive_folder(dosPath[0], lookup->tried, WineLookup::kSize);
    if (!wine_prefix(lookup->prefix, WineLookup::kSize)) lookup->prefix[0] = 0;
    if (!host_resolve_path(dosPath, lookup->tried, WineLookup::kSize)) lookup->tried[0] = 0;
    return true;
}

bool host_current_folder(char* out, int capacity) {
    return capacity > 0 && getcwd(out, static_cast<size_t>(capacity)) != nullptr;
}

// ---- Listing a folder: every entry readdir delivers, in its order, with the
// name reported in code page 437 and a plain short upper-case name lowered,
// and the host's real name beside it so the listed file is the one opened.

namespace {

constexpr int kReportedNameSize = 256;  // a host name has at most 255 bytes

}  // namespace

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    char* path = paths.opened;
    if (!host_resolve_path(folderDosPath, path, kHostPathSize)) return false;
    DIR* dir = opendir(path);  // an empty path names no folder
    if (dir == nullptr) return false;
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

// ---- The open files: the configuration file and the save, read and written
// at absolute positions with pread/pwrite, never buffered; mapping a save
// for the scan, guarded against the file being cut short meanwhile; telling
// whether the open save is still the file its path names; closing with a
// flush to disk.

namespace {

int fd_of(HostFile f) { return static_cast<int>(f.handle); }

// The path the open save was opened by, to tell later whether it still
// names that file.
struct OpenSavePath {
    int fd = -1;
    char path[kHostPathSize] = {};
};
OpenSavePath openSavePath;

// The open save's descriptor, or -1, where a signal handler can reach it:
// stored when the save is opened, cleared before it is closed.
std::atomic<int> openSaveFd{-1};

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
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return kNoFile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return kNoFile;
    }
    return HostFile{fd};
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
    // Read-write, never created or truncated. O_NONBLOCK keeps a FIFO or a
    // device from hanging the open; anything but a regular file is refused.
    int fd;
    do {
        fd = open(path, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return kNoFile;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = errno;
        close(fd);
        return kNoFile;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return kNoFile;
    }
    if (!lock_for_editing(fd)) {
        *error = kErrorSaveInUse;
        close(fd);
        return kNoFile;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    openSaveFd.store(fd);  // a signal that ends the process still closes it
    openSavePath.fd = fd;
    std::memcpy(openSavePath.path, path, std::strlen(path) + 1);
    return HostFile{fd};
}

bool host_save_replaced(HostFile f, int64_t* size) {
    struct stat opened;
    struct stat named;
    bool known = is_open(f) && fstat(fd_of(f), &opened) == 0;
    if (size != nullptr) *size = known ? opened.st_size : -1;
    if (!known || fd_of(f) != openSavePath.fd) return false;
    // Nothing to be found at the path (removed, or a folder on it made
    // unreadable) counts as replaced: the open file is then not the save.
    if (stat(openSavePath.path, &named) != 0) return true;
    return named.st_dev != opened.st_dev || named.st_ino != opened.st_ino;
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

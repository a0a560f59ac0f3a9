// The files on Windows, in the order start-up needs them: a path in DOS form
// made into the wide-character path the file functions take, the folder
// listing, and the open files.
#include <errno.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/common/map_length.h"
#include "host/common/own_errors.h"
#include "host/common/short_name.h"
#include "host/files.h"
#include "host/windows/console_process.h"
#include "host/windows/wide_text.h"

namespace qvn {

// ---- Paths. The file system itself takes '\' and drive letters and
// ignores letter case, so all that is left is the text's encoding: a
// configuration file written as UTF-8 is read as UTF-8 (its byte-order mark,
// if any, is dropped with the file's reading on every host), anything else
// in the ANSI code page, as Notepad of older Windows versions writes it.

namespace {

constexpr int kWidePathSize = 1024;  // wide characters, terminator included

}  // namespace

bool host_resolve_path(const char* dosPath, char* out, int capacity) {
    if (capacity < 1) return false;
    out[0] = 0;
    if (is_utf8_text(dosPath)) {
        size_t length = std::strlen(dosPath);
        if (length >= static_cast<size_t>(capacity)) return false;
        std::memcpy(out, dosPath, length + 1);
        return true;
    }
    wchar_t wide[kWidePathSize];
    int units = MultiByteToWideChar(CP_ACP, 0, dosPath, -1, wide, kWidePathSize);
    if (units <= 0) return false;
    return wide_to_utf8(wide, out, capacity) < capacity;
}

namespace {

// The host path of `dosPath` (see host_resolve_path) as UTF-16, with
// `name` (UTF-8, may be null) appended after a separator where the folder
// does not end in one. False when it does not fit or cannot be converted.
bool wide_host_path(const char* dosPath, const char* name, wchar_t* out, int capacity) {
    char path[kWidePathSize * 3];
    if (!host_resolve_path(dosPath, path, sizeof path)) return false;
    if (name != nullptr) {
        size_t folder = std::strlen(path);
        bool separator =
            folder > 0 && path[folder - 1] != '\\' && path[folder - 1] != '/' && !(folder == 2 && path[1] == ':');
        size_t length = std::strlen(name);
        if (folder + (separator ? 1 : 0) + length >= sizeof path) return false;
        if (separator) path[folder++] = '\\';
        std::memcpy(path + folder, name, length + 1);
    }
    int units = utf8_to_wide(path, out, capacity);
    return units >= 0 && units < capacity;
}

}  // namespace

// ---- Listing a folder: every entry FindFirstFileW/FindNextFileW delivers,
// in their order, with the name reported in code page 437 ('?'
// where it has no form) and a plain short upper-case name lowered, and the
// real name beside it in UTF-8 so the listed file is the one opened.

namespace {

constexpr int kNameUnits = MAX_PATH;            // WIN32_FIND_DATAW.cFileName
constexpr int kHostNameBytes = kNameUnits * 3;  // each unit at most three UTF-8 bytes

// The folder's search pattern: the folder followed by "*".
bool search_pattern(const char* folderDosPath, wchar_t* out, int capacity) {
    if (!wide_host_path(folderDosPath, nullptr, out, capacity)) return false;
    int length = static_cast<int>(wcslen(out));
    bool separator =
        length > 0 && out[length - 1] != L'\\' && out[length - 1] != L'/' && !(length == 2 && out[1] == L':');
    if (length + (separator ? 2 : 1) >= capacity) return false;
    if (separator) out[length++] = L'\\';
    out[length++] = L'*';
    out[length] = 0;
    return true;
}

int errno_of(DWORD error);

// Why the last listing could not open its folder, and the folder it tried:
// on Windows the path as the configuration gives it.
struct ListingFailure {
    int error = 0;
    char path[kHostNameBytes + 1] = {};
};
ListingFailure listingFailure;

bool listing_failed(int error, const char* path) {
    listingFailure.error = error;
    std::snprintf(listingFailure.path, sizeof listingFailure.path, "%s", path);
    return false;
}

}  // namespace

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    wchar_t pattern[kWidePathSize];
    if (!search_pattern(folderDosPath, pattern, kWidePathSize)) return listing_failed(ENAMETOOLONG, "");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        // A folder without a single entry (a drive's empty root) is still a
        // folder that could be listed.
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return listing_failed(errno_of(error), folderDosPath);
        pattern[wcslen(pattern) - 1] = 0;
        DWORD attributes = GetFileAttributesW(pattern);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
        return listing_failed(ENOENT, folderDosPath);
    }
    do {
        char reported[kNameUnits + 1];
        char hostName[kHostNameBytes + 1];
        wide_to_cp437(found.cFileName, reported, sizeof reported);
        lower_plain_short_name(reported);
        wide_to_utf8(found.cFileName, hostName, sizeof hostName);
        entry(reported, hostName, context);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

int host_listing_error() { return listingFailure.error; }

const char* host_listing_path() { return listingFailure.path; }

// ---- The open files: the configuration file and the save opened with
// CreateFileW (the save never created or truncated), reads and writes at
// absolute positions through OVERLAPPED offsets, mapping for the scan,
// telling whether the open save is still the file its path names, and a
// flush to disk at close.

namespace {

HANDLE handle_of(HostFile f) { return reinterpret_cast<HANDLE>(f.handle); }

// The errno value that stands for a Windows error, for host_error_text.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EBUSY;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DIRECTORY: return EISDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT: return ENOMEM;
        default: return EIO;
    }
}

HostFile open_wide(const wchar_t* path, DWORD access, DWORD share, int* error) {
    HANDLE h = CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = errno_of(GetLastError());
        return kNoFile;
    }
    // Only a plain file will do: not a console, a pipe or a device name
    // such as "CON" or "NUL".
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        *error = EINVAL;
        return kNoFile;
    }
    return HostFile{reinterpret_cast<intptr_t>(h)};
}

// Builds the OVERLAPPED record that positions one ReadFile or WriteFile.
OVERLAPPED at_position(int64_t position) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    return o;
}

// The volume and the file index: what tells one file from another.
bool file_identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return GetFileInformationByHandle(h, info) != 0; }

// The open save's handle, the path it was opened by and the file it named
// then (an open handle's identity never changes).
struct OpenSavePath {
    HANDLE handle = nullptr;
    bool identityKnown = false;
    BY_HANDLE_FILE_INFORMATION identity = {};
    wchar_t path[kWidePathSize] = {};
};
OpenSavePath openSavePath;

constexpr int64_t kLargestTransfer = 1 << 30;

int ioError = 0;  // what stopped the last read or write

// Moves `count` bytes at `position` in pieces of at most kLargestTransfer,
// each through `transfer(done, want, &moved, &overlapped)`, until all are
// moved or a piece moves nothing (the end of the file). Returns the bytes
// moved, or -1 when the first piece fails.
template <typename Transfer>
int64_t move_all(int64_t position, int64_t count, Transfer transfer) {
    ioError = 0;
    int64_t done = 0;
    while (done < count) {
        int64_t want = count - done < kLargestTransfer ? count - done : kLargestTransfer;
        OVERLAPPED o = at_position(position + done);
        DWORD moved = 0;
        if (!transfer(done, static_cast<DWORD>(want), &moved, &o)) {
            ioError = errno_of(GetLastError());
            return done > 0 ? done : -1;
        }
        if (moved == 0) break;
        done += moved;
    }
    return done;
}

}  // namespace

HostFile host_open_read(const char* dosPath, int* error) {
    *error = 0;
    wchar_t path[kWidePathSize];
    if (!wide_host_path(dosPath, nullptr, path, kWidePathSize)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    return open_wide(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, error);
}

bool host_current_folder(char* out, int capacity) {
    wchar_t wide[kWidePathSize];
    DWORD units = GetCurrentDirectoryW(kWidePathSize, wide);
    if (units == 0 || units >= static_cast<DWORD>(kWidePathSize)) return false;
    return wide_to_utf8(wide, out, capacity) < capacity;
}

// Windows itself knows the drive letters: no Wine prefix is looked in.
bool host_wine_lookup(const char*, WineLookup*) { return false; }

HostFile host_open_save(const char* folderDosPath, const char* hostName, int* error) {
    *error = 0;
    if (hostName[0] == 0) {
        *error = ENOENT;
        return kNoFile;
    }
    wchar_t path[kWidePathSize];
    if (!wide_host_path(folderDosPath, hostName, path, kWidePathSize)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    // A folder cannot be opened this way: CreateFileW refuses it without
    // FILE_FLAG_BACKUP_SEMANTICS, so a folder named "x.sav" fails here.
    // Others may read the save but not write it while it is open here: a
    // second editor is refused, and so is this one when another program has
    // the save open for writing.
    HostFile f = open_wide(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, error);
    if (*error == EBUSY) *error = kErrorSaveInUse;
    if (is_open(f)) {
        note_open_save(handle_of(f));
        openSavePath.handle = handle_of(f);
        openSavePath.identityKnown = file_identity(handle_of(f), &openSavePath.identity);
        std::memcpy(openSavePath.path, path, (wcslen(path) + 1) * sizeof(wchar_t));
    }
    return f;
}

bool host_save_replaced(HostFile f, int64_t* size) {
    if (size != nullptr) *size = host_file_size(f);
    if (!is_open(f) || handle_of(f) != openSavePath.handle || !openSavePath.identityKnown) return false;
    const BY_HANDLE_FILE_INFORMATION& opened = openSavePath.identity;
    // Opened for no access at all, only to be told which file the path names.
    HANDLE named = CreateFileW(openSavePath.path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE) return true;  // nothing to be found there now
    BY_HANDLE_FILE_INFORMATION now;
    bool known = file_identity(named, &now);
    CloseHandle(named);
    if (!known) return true;
    return now.dwVolumeSerialNumber != opened.dwVolumeSerialNumber || now.nFileIndexHigh != opened.nFileIndexHigh ||
           now.nFileIndexLow != opened.nFileIndexLow;
}

const char* host_error_text(int error) {
    if (const char* own = own_error_text(error)) return own;
    switch (error) {
        case ENOENT: return "The file was not found";
        case EACCES: return "Access is denied (is the file read-only?)";
        case EBUSY: return "The file is in use by another program (is the game running?)";
        case ENAMETOOLONG: return "The path is too long";
        case EISDIR: return "It is a folder, not a file";
        case EINVAL: return "It is not a plain file";
        case ENOMEM: return "Not enough memory to read the file";
        case ENOSPC: return "The disk is full";
        default: return "The file could not be opened, read or written";
    }
}

int64_t host_read_at(HostFile f, int64_t position, void* buffer, int64_t count) {
    if (!is_open(f) || position < 0 || count < 0) return -1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    return move_all(position, count, [&](int64_t done, DWORD want, DWORD* got, OVERLAPPED* o) {
        // A read that starts at or past the end reports ERROR_HANDLE_EOF: nothing more to read.
        return ReadFile(handle_of(f), out + done, want, got, o) || GetLastError() == ERROR_HANDLE_EOF;
    });
}

int64_t host_write_at(HostFile f, int64_t position, const void* buffer, int64_t count) {
    if (!is_open(f) || position < 0 || count < 0) return -1;
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    return move_all(position, count, [&](int64_t done, DWORD want, DWORD* put, OVERLAPPED* o) {
        return WriteFile(handle_of(f), in + done, want, put, o) != 0;
    });
}

int host_io_error() { return ioError; }

int64_t host_file_size(HostFile f) {
    LARGE_INTEGER size;
    if (!is_open(f) || !GetFileSizeEx(handle_of(f), &size)) return -1;
    return size.QuadPart;
}

const unsigned char* host_map_file(HostFile f, int64_t* size, int* error) {
    int64_t length = length_to_map(f, size, error, ENOMEM);
    if (length < 0) *error = errno_of(GetLastError());
    if (length <= 0) return nullptr;
    HANDLE mapping = CreateFileMappingW(handle_of(f), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
        *error = errno_of(GetLastError());
        return nullptr;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    DWORD viewError = GetLastError();
    // The view keeps the mapping alive until it is unmapped.
    CloseHandle(mapping);
    if (view == nullptr) {
        *error = errno_of(viewError);
        return nullptr;
    }
    *size = length;
    return static_cast<const unsigned char*>(view);
}

void host_unmap_file(const unsigned char* data, int64_t size) {
    if (data != nullptr && size > 0) UnmapViewOfFile(data);
}

// Windows refuses to shorten a file while a view of it is mapped, so the
// scan cannot lose its pages the way it can on POSIX.
int host_scan_file(HostFile f, FileScanFn scan, int* error) {
    int64_t size = 0;
    const unsigned char* data = host_map_file(f, &size, error);
    if (data == nullptr) return *error != 0 ? -1 : scan(nullptr, 0);
    int result = scan(data, size);
    host_unmap_file(data, size);
    return result;
}

void host_close(HostFile f) {
    if (!is_open(f)) return;
    forget_open_save(handle_of(f));
    // Only the save is written; a file opened only to read is not flushed.
    if (openSavePath.handle == handle_of(f)) {
        openSavePath.handle = nullptr;
        FlushFileBuffers(handle_of(f));
    }
    CloseHandle(handle_of(f));
}

}  // namespace qvn

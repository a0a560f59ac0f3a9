// Files on the host: the configuration file, the save folder's listing and
// the open save, read and written at absolute positions without buffering.
// Paths come in DOS form, as the configuration gives them: '\' separators, perhaps a drive
// letter; the host resolves them (see host_resolve_path).
#pragma once

#include <cstdint>

namespace qvn {

struct HostFile {
    intptr_t handle;  // -1: no file
};
constexpr HostFile kNoFile{-1};
inline bool is_open(HostFile f) { return f.handle != -1; }

// Turns a DOS-form path into the host path actually opened: '\' becomes '/',
// a drive letter goes through the Wine prefix, and a component that does
// not exist with its exact case is matched case-insensitively. Returns false
// when the result does not fit `capacity` bytes.
bool host_resolve_path(const char* dosPath, char* out, int capacity);

// Errors of the editor's own, beside the host's error codes (which are
// positive), for host_error_text.
constexpr int kErrorSaveInUse = -1;     // another program holds the save open for editing
constexpr int kErrorSaveTooLarge = -2;  // the save is larger than its positions can address
constexpr int kErrorCannotMap = -3;     // host_scan_file: this host maps no files (see there)

// Opens a file for reading only (the configuration file). On failure
// returns kNoFile and sets *error (an errno value; ENOENT: no such file).
HostFile host_open_read(const char* dosPath, int* error);

// The folder the editor was started in, as the host names it; false when
// it cannot be told or does not fit `capacity` bytes.
bool host_current_folder(char* out, int capacity);

// How a path that starts with a drive letter was looked up in a Wine
// prefix (only the POSIX host does that).
struct WineLookup {
    static constexpr int kSize = 4096;
    char prefix[kSize];  // the prefix: $WINEPREFIX, else ~/.wine
    bool driveFound;     // the prefix has the drive: dosdevices/<letter>: exists
    char tried[kSize];   // the host path tried for the whole path
};

// Fills *lookup and returns true when `dosPath` starts with a drive letter
// and this host looks such a path up in a Wine prefix.
bool host_wine_lookup(const char* dosPath, WineLookup* lookup);

// Opens an existing save for reading and writing, never creating or
// truncating it, and takes it for this editor alone: another editor that
// opens it meanwhile fails with kErrorSaveInUse (the game itself takes no
// such lock). The folder in DOS form, the name as the host
// stores it. On failure returns kNoFile and sets *error (an errno value,
// or kErrorSaveInUse).
HostFile host_open_save(const char* folderDosPath, const char* hostName, int* error);

// Whether the save that host_open_save opened as `f` is no longer the file
// its path names (device and inode compared): another program has put
// another file in its place, as a program that saves by writing a new file
// and renaming it over the old one does, or has removed it. `*size`, where
// given, gets the size of the open file `f` (-1 when it cannot be told),
// from the same look at it: a write checks both.
bool host_save_replaced(HostFile f, int64_t* size = nullptr);

// A short text for a host error code or one of the editor's own, for messages.
const char* host_error_text(int error);

// Positioned I/O. Both return the number of bytes moved, or -1; a call that
// stops short of `count` for a failure leaves its error for host_io_error.
int64_t host_read_at(HostFile f, int64_t position, void* buffer, int64_t count);
int64_t host_write_at(HostFile f, int64_t position, const void* buffer, int64_t count);
// The error (an errno value) that stopped the last read or write above; 0
// when it moved every byte or stopped at the end of the file.
int host_io_error();
int64_t host_file_size(HostFile f);  // -1 on failure

// Maps the whole file read-only. nullptr (and *size 0) for an empty file or
// a failure; then *error is 0 for an empty file and the host's error code
// when the file could not be mapped or read.
const unsigned char* host_map_file(HostFile f, int64_t* size, int* error);
void host_unmap_file(const unsigned char* data, int64_t size);

// The scan's one access to the save: maps the whole file and returns
// `scan(data, size)` (a count, 0 or more) on its bytes; an empty file is
// scanned as no bytes. A file that is cut short, by another program, while
// it is scanned loses the pages under the mapping: reading one ends the scan
// instead of the process, and like a file that cannot be mapped or read it
// gives -1 with *error set (EIO for the lost pages).
//
// A host that cannot map the file (DOS maps none: a save may be larger than
// its memory) returns -1 with *error = kErrorCannotMap at once, without calling `scan`.
// The scanner then reads the open save itself, in windows, into static
// buffers of its own, through these three calls only:
//   - host_file_size(f), once, before the first read;
//   - host_read_at(f, position, buffer, count) at positions from 0 to below
//     that size (below 2^31: a larger save is refused before its scan), in
//     any order, each asking at most kScanReadLimit bytes;
//     it must return `count` unless the file ends first (a short count,
//     host_io_error() 0) or a read fails (-1 or a short count,
//     host_io_error() the host's error code);
//   - host_io_error() after a read that fell short.
// What it finds is what a mapped scan of the same bytes finds. A read that
// fails, or ends short of that size (the file cut short meanwhile, EIO),
// ends the scan as a lost page of a mapping does: scan_characters gives
// kScanOpenFailed with scanOpenError set, and closes the save.
using FileScanFn = int (*)(const unsigned char* data, int64_t size);
int host_scan_file(HostFile f, FileScanFn scan, int* error);

// The most one read of a windowed scan asks for (see host_scan_file).
constexpr int64_t kScanReadLimit = 64 * 1024;

// Closes the file; a file opened for writing (the save) is flushed to disk
// first, one opened only to read is not.
void host_close(HostFile f);

// Lists a folder: calls `entry` once for every entry the platform lists, in
// its order, with the name reported in code page 437 (short upper-case names
// lowered) and the host's real name. False when the folder cannot be opened.
using ListingEntryFn = void (*)(const char* reportedName, const char* hostName, void* context);
bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context);

// After host_list_folder could not open its folder: the host's error code
// (host_error_text), and the folder as the host tried it, its own path
// ("" where the path was too long to form).
int host_listing_error();
const char* host_listing_path();

}  // namespace qvn

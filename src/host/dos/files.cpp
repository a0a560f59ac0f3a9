// The DOS host's files, all through DOS (INT 21h) in real mode: paths as
// DOS paths as they stand, 8.3 names as find-first/find-next give them,
// the save opened read/write and read and written at 32-bit positions.
// The buffers lie in the image, below 1 MiB, so DOS reads and writes them
// directly. A critical error (no disk, a write-protected one) fails the
// call (the stub's INT 24h handler) and is answered as any other failure.
#include <cerrno>

#include "host/common/listing_failure.h"
#include "host/common/own_errors.h"
#include "host/common/short_name.h"
#include "host/dos/dos_host.h"
#include "host/dos/machine.h"
#include "host/files.h"

namespace qvn {

using namespace dos;

namespace {

constexpr int kDosPathSize = 256;
constexpr uint32_t kBlock = 0x8000;  // bytes a DOS read or write moves at most

int lastIoError;

void point_ds_dx(RealCall& r, const void* p) {
    uint16_t offset;
    real_pointer(p, &r.ds, &offset);
    r.edx = offset;
}

// The code of a failed call; after a failure that INT 24h failed (83), the
// extended error says what it was (a write-protected disk, no disk).
int error_of(const RealCall& r) {
    unsigned code = r.eax & 0xFFFF;
    if (code == 83) code = dos_function(0x5900).eax & 0xFFFF;
    return errno_of_dos_error(code);
}

bool copy_path(char* out, int capacity, const char* a, const char* b = "") {
    int n = 0;
    for (const char* p = a; *p != 0; ++p) {
        if (n >= capacity - 1) return false;
        out[n++] = *p;
    }
    for (const char* p = b; *p != 0; ++p) {
        if (n >= capacity - 1) return false;
        out[n++] = *p;
    }
    out[n] = 0;
    return true;
}

char pathBuffer[kDosPathSize];

HostFile open_file(const char* path, uint8_t access, int* error) {
    RealCall r{};
    point_ds_dx(r, path);
    r = dos_function(static_cast<uint16_t>(0x3D00 | access), r);
    if (carry(r)) {
        *error = error_of(r);
        return kNoFile;
    }
    *error = 0;
    return HostFile{static_cast<intptr_t>(r.eax & 0xFFFF)};
}

bool seek_to(HostFile f, uint32_t position, uint8_t from = 0) {
    RealCall r{};
    r.ebx = static_cast<uint32_t>(f.handle);
    r.ecx = position >> 16;
    r.edx = position & 0xFFFF;
    r = dos_function(static_cast<uint16_t>(0x4200 | from), r);
    if (carry(r)) {
        lastIoError = error_of(r);
        return false;
    }
    return true;
}

// Reads (0x3F) or writes (0x40) `count` bytes at `position` in blocks.
int64_t transfer(uint16_t function, HostFile f, int64_t position, uint8_t* buffer, int64_t count) {
    lastIoError = 0;
    if (position < 0 || position > 0xFFFFFFFFll || count < 0) {
        lastIoError = EINVAL;
        return -1;
    }
    if (!seek_to(f, static_cast<uint32_t>(position))) return -1;
    int64_t moved = 0;
    while (moved < count) {
        uint32_t n = count - moved < kBlock ? static_cast<uint32_t>(count - moved) : kBlock;
        RealCall r{};
        r.ebx = static_cast<uint32_t>(f.handle);
        r.ecx = n;
        point_ds_dx(r, buffer + moved);
        r = dos_function(function, r);
        if (carry(r)) {
            lastIoError = error_of(r);
            return moved > 0 ? moved : -1;
        }
        uint32_t got = r.eax & 0xFFFF;
        moved += got;
        if (got < n) {
            if (function == 0x4000) lastIoError = ENOSPC;  // DOS writes short only on a full disk
            break;
        }
    }
    return moved;
}

void commit(HostFile f) {
    RealCall r{};
    r.ebx = static_cast<uint32_t>(f.handle);
    dos_function(0x6800, r);
}

}  // namespace

int dos::errno_of_dos_error(unsigned code) {
    switch (code) {
        case 2:                  // file not found
        case 3:                  // path not found
        case 15:                 // invalid drive
        case 18: return ENOENT;  // no more files
        case 4: return EMFILE;
        case 5: return EACCES;  // access denied: read-only, or a folder
        case 19: return EROFS;  // write-protected disk
        case 21: return ENXIO;  // drive not ready
        case 32:                // sharing violation
        case 33: return EBUSY;  // lock violation
        default: return EIO;
    }
}

bool host_resolve_path(const char* dosPath, char* out, int capacity) { return copy_path(out, capacity, dosPath); }

HostFile host_open_read(const char* dosPath, int* error) { return open_file(dosPath, 0x00, error); }

bool host_current_folder(char* out, int capacity) {
    static char folder[64];
    RealCall r = dos_function(0x1900);
    char drive[4] = {static_cast<char>('A' + (r.eax & 0xFF)), ':', '\\', 0};
    RealCall q{};
    q.edx = 0;
    uint16_t offset;
    real_pointer(folder, &q.ds, &offset);
    q.esi = offset;
    q = dos_function(0x4700, q);
    if (carry(q)) return false;
    return copy_path(out, capacity, drive, folder);
}

bool host_wine_lookup(const char*, WineLookup*) { return false; }

HostFile host_open_save(const char* folderDosPath, const char* hostName, int* error) {
    if (!copy_path(pathBuffer, sizeof pathBuffer, folderDosPath, hostName)) {
        *error = ENAMETOOLONG;
        return kNoFile;
    }
    return open_file(pathBuffer, 0x02, error);
}

// DOS has no inodes: a save cannot be told from one put in its place.
bool host_save_replaced(HostFile f, int64_t* size) {
    if (size != nullptr) *size = host_file_size(f);
    return false;
}

const char* host_error_text(int error) {
    if (const char* own = own_error_text(error)) return own;
    switch (error) {
        case ENOENT: return "The file was not found";
        case EACCES: return "Access is denied (is the file read-only?)";
        case EROFS: return "The disk is write-protected";
        case ENXIO: return "The drive is not ready (is there a disk in it?)";
        case EBUSY: return "The file is in use by another program";
        case EMFILE: return "Too many files are open";
        case ENAMETOOLONG: return "The path is too long";
        case ENOMEM: return "Not enough memory to read the file";
        case ENOSPC: return "The disk is full";
        case EINVAL: return "The position is outside what DOS can reach";
        default: return "The file could not be opened, read or written";
    }
}

// Nothing is read past the end DOS gives: in DOSBox a read may be answered
// from a host buffer that still holds bytes the file has since lost (cut
// short by another program), and a write there would lengthen the save.
int64_t host_read_at(HostFile f, int64_t position, void* buffer, int64_t count) {
    int64_t size = host_file_size(f);
    if (size < 0) return -1;
    if (count > 0 && position >= 0 && position + count > size) count = position < size ? size - position : 0;
    return transfer(0x3F00, f, position, static_cast<uint8_t*>(buffer), count);
}

// Each write is committed at once (DOS 3.3 and later): the edit is on the
// disk, not in DOS's buffers, as unbuffered writes are on the other hosts.
int64_t host_write_at(HostFile f, int64_t position, const void* buffer, int64_t count) {
    if (count == 0) return 0;  // a DOS write of 0 bytes would cut the file there
    int64_t moved = transfer(0x4000, f, position, static_cast<uint8_t*>(const_cast<void*>(buffer)), count);
    commit(f);
    return moved;
}

int host_io_error() { return lastIoError; }

int64_t host_file_size(HostFile f) {
    RealCall r{};
    r.ebx = static_cast<uint32_t>(f.handle);
    r = dos_function(0x4202, r);
    if (carry(r)) {
        lastIoError = error_of(r);
        return -1;
    }
    return (static_cast<int64_t>(r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF);
}

// Nothing maps a file on DOS, and the save may be larger than memory: the
// scanner reads it in windows through host_read_at instead.
const unsigned char* host_map_file(HostFile, int64_t* size, int* error) {
    *size = 0;
    *error = kErrorCannotMap;
    return nullptr;
}

void host_unmap_file(const unsigned char*, int64_t) {}

int host_scan_file(HostFile, FileScanFn, int* error) {
    *error = kErrorCannotMap;
    return -1;
}

void host_close(HostFile f) {
    if (!is_open(f)) return;
    commit(f);
    RealCall r{};
    r.ebx = static_cast<uint32_t>(f.handle);
    dos_function(0x3E00, r);
}

bool host_list_folder(const char* folderDosPath, ListingEntryFn entry, void* context) {
    static uint8_t dta[128];
    static char pattern[kDosPathSize];
    static char reported[16];
    static char name[16];
    if (!copy_path(pattern, sizeof pattern, folderDosPath, "*.*")) return listing_failed(ENAMETOOLONG, "");
    RealCall setDta{};
    point_ds_dx(setDta, dta);
    dos_function(0x1A00, setDta);
    RealCall r{};
    r.ecx = 0x37;  // files, folders, hidden, system, read-only, archive: all but the volume label
    point_ds_dx(r, pattern);
    r = dos_function(0x4E00, r);
    if (carry(r)) {
        unsigned code = r.eax & 0xFFFF;
        if (code == 2 || code == 18) return true;  // the folder is there, with nothing in it
        return listing_failed(error_of(r), folderDosPath);
    }
    do {
        const char* found = reinterpret_cast<const char*>(dta + 0x1E);
        copy_path(name, sizeof name, found);
        copy_path(reported, sizeof reported, found);
        lower_plain_short_name(reported);
        entry(reported, name, context);
        r = dos_function(0x4F00);
    } while (!carry(r));
    return true;
}

}  // namespace qvn

// Stored values: four bytes, least significant first, read and written at an
// absolute position of the open save with positioned, unbuffered I/O.
#include "savedata/stored_value.h"

namespace qvn {

HostFile openSave = kNoFile;

namespace {

// The most bytes read_values reads in one call: the fields a list shows lie
// close together (a category's are consecutive), far less than this apart.
constexpr int64_t kSpanLimit = 1024;

void store_value_bytes(unsigned char* bytes, int32_t value) {
    uint32_t u = static_cast<uint32_t>(value);
    bytes[0] = static_cast<unsigned char>(u & 0xFF);
    bytes[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
    bytes[2] = static_cast<unsigned char>((u >> 16) & 0xFF);
    bytes[3] = static_cast<unsigned char>(u >> 24);
}

}  // namespace

int32_t value_of_bytes(const unsigned char bytes[4]) {
    uint32_t u = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(u);
}

// Every byte that cannot be read counts as 0xFF, so a position before the
// start of the file, or past its end, shows as 4294967295.
bool read_value_bytes(HostFile file, int32_t position, unsigned char bytes[4]) {
    int64_t got = position >= 0 && is_open(file) ? host_read_at(file, position, bytes, 4) : -1;
    for (int64_t i = got < 0 ? 0 : got; i < 4; ++i) bytes[i] = 0xFF;
    return got == 4;
}

int32_t read_value(HostFile file, int32_t position) {
    unsigned char bytes[4];
    read_value_bytes(file, position, bytes);
    return value_of_bytes(bytes);
}

namespace {

// The bytes from `first` up to the end of the last of some values, read in
// one call; `got` is how many came (0 when the values lie far apart).
struct Span {
    int64_t first;
    int64_t got;
    unsigned char bytes[kSpanLimit];
};

void read_span(HostFile file, const int32_t* positions, int count, Span* span) {
    int64_t first = INT64_MAX;
    int64_t end = 0;
    for (int i = 0; i < count; ++i) {
        if (positions[i] < 0) continue;
        if (positions[i] < first) first = positions[i];
        if (int64_t(positions[i]) + 4 > end) end = int64_t(positions[i]) + 4;
    }
    span->first = first;
    span->got = 0;
    if (is_open(file) && first < end && end - first <= kSpanLimit) {
        int64_t got = host_read_at(file, first, span->bytes, end - first);
        span->got = got > 0 ? got : 0;
    }
}

bool span_holds(const Span& span, int32_t position) {
    return position >= 0 && position >= span.first && position - span.first + 4 <= span.got;
}

}  // namespace

void close_open_save() {
    if (is_open(openSave)) host_close(openSave);
    openSave = kNoFile;
}

void read_values(HostFile file, const int32_t* positions, int count, int32_t* values) {
    Span span;
    read_span(file, positions, count, &span);
    // A value that lies in what the one read got is taken from it; any other
    // (the read came short or failed, or the positions lie far apart) is
    // read on its own, so that it is exactly what read_value gives.
    for (int i = 0; i < count; ++i) {
        values[i] = span_holds(span, positions[i]) ? value_of_bytes(span.bytes + (positions[i] - span.first))
                                                   : read_value(file, positions[i]);
    }
}

int lastWriteError = 0;

int value_read_error(int32_t position) {
    if (position < 0) return kWriteBeforeTheStart;
    int error = host_io_error();
    return error != 0 ? error : kWritePastTheEnd;
}

namespace {

WriteOutcome failed(int error) {
    lastWriteError = error;
    return WriteOutcome::Failed;
}

}  // namespace

WriteOutcome write_value(HostFile file, int32_t position, int32_t value, const unsigned char* before) {
    lastWriteError = 0;
    if (!is_open(file) || value < 0) return WriteOutcome::Refused;
    if (position < 0) return failed(kWriteBeforeTheStart);
    // The bytes as they are, to put back if the write stops short (a full
    // disk where the write must allocate). That all four could be read is
    // what says they lie inside the file: a write never changes the file's
    // length.
    unsigned char readNow[4];
    if (before == nullptr) {
        int64_t got = host_read_at(file, position, readNow, 4);
        if (got != 4) return failed(value_read_error(position));
        before = readNow;
    }
    // Another program may have saved the game anew, putting a new file in
    // place of the one open here: edits of the old one would be lost.
    if (host_save_replaced(file)) return WriteOutcome::Replaced;
    unsigned char bytes[4];
    store_value_bytes(bytes, value);
    int64_t put = host_write_at(file, position, bytes, 4);
    if (put == 4) {
        // Replaced between the look and the write: the value went into the
        // old file, which is no longer the save.
        return host_save_replaced(file) ? WriteOutcome::Replaced : WriteOutcome::Written;
    }
    int error = host_io_error();
    if (put <= 0) return failed(error);  // nothing went in
    if (host_write_at(file, position, before, put) == put) return failed(error);
    lastWriteError = error;
    return WriteOutcome::Damaged;
}

}  // namespace qvn

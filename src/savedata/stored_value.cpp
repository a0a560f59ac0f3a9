// Stored values: four bytes, least significant first, read and written at an
// absolute position of the open save with positioned, unbuffered I/O; and the
// six edit operations of the field list with their wrap-around rules.
#include "savedata/stored_value.h"

#include "editor/editor_state.h"
#include "savedata/scanner.h"

namespace qvn {

HostFile openSave = kNoFile;

void close_open_save() {
    if (is_open(openSave)) host_close(openSave);
    openSave = kNoFile;
}

int32_t read_value(HostFile file, int32_t position) {
    // Every byte that cannot be read counts as 0xFF, so a position before the
    // start of the file, or past its end, shows as 4294967295.
    unsigned char bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (position >= 0 && is_open(file)) {
        int64_t got = host_read_at(file, position, bytes, 4);
        for (int64_t i = got < 0 ? 0 : got; i < 4; ++i) bytes[i] = 0xFF;
    }
    uint32_t u = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
    return static_cast<int32_t>(u);
}

WriteOutcome lastEditOutcome = WriteOutcome::Refused;

WriteOutcome write_value(HostFile file, int32_t position, int32_t value) {
    // A write never changes the file's length: all four bytes must already
    // lie inside the file.
    if (!is_open(file) || position < 0 || value < 0) return WriteOutcome::Refused;
    int64_t size = host_file_size(file);
    if (size < 0 || int64_t(position) + 4 > size) return WriteOutcome::Refused;
    // Another program may have saved the game anew, putting a new file in
    // place of the one open here: edits of the old one would be lost.
    if (host_save_replaced(file)) return WriteOutcome::Replaced;
    // The bytes as they are, to put back if the write stops short (a full
    // disk where the write must allocate).
    unsigned char before[4];
    if (host_read_at(file, position, before, 4) != 4) return WriteOutcome::Refused;
    uint32_t u = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {
        static_cast<unsigned char>(u & 0xFF),
        static_cast<unsigned char>((u >> 8) & 0xFF),
        static_cast<unsigned char>((u >> 16) & 0xFF),
        static_cast<unsigned char>(u >> 24),
    };
    int64_t put = host_write_at(file, position, bytes, 4);
    if (put == 4) return WriteOutcome::Written;
    if (put <= 0) return WriteOutcome::Refused;  // nothing went in
    return host_write_at(file, position, before, put) == put ? WriteOutcome::Refused : WriteOutcome::Damaged;
}

int32_t value_position() {
    int32_t character = selected_entry(editor.characterListCursor);
    int32_t field = selected_entry(editor.fieldListCursor);
    if (editor.fieldTable == nullptr || character < 0 || character >= characters.count ||
        field < 0) {
        return -1;  // no such value: reads show 4294967295, edits are refused
    }
    // Anchors are never negative and offsets always are, so this cannot overflow.
    return characters.anchors[character] + editor.fieldTable[field].offset;
}

namespace {

constexpr int32_t kMaximum = 2147483647;

// 32-bit two's-complement sum with wrap-around.
int32_t wrapping_add(int32_t v, int32_t delta) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
}

enum class Edit { DownOne, UpOne, DownHundred, UpHundred, Zero, Maximum };

bool edit_value(Edit edit) {
    lastEditOutcome = WriteOutcome::Refused;
    if (editor.mode != FieldList) return false;
    int32_t position = value_position();
    int32_t next = 0;
    switch (edit) {
        case Edit::DownOne:
            next = wrapping_add(read_value(openSave, position), -1);
            if (next < 0) return false;
            break;
        case Edit::UpOne:
            next = wrapping_add(read_value(openSave, position), 1);
            if (next < 0) return false;
            break;
        case Edit::DownHundred:
            next = wrapping_add(read_value(openSave, position), -100);
            if (next < 0) next = 0;
            break;
        case Edit::UpHundred:
            next = wrapping_add(read_value(openSave, position), 100);
            if (next < 0) next = kMaximum;
            break;
        case Edit::Zero:
            next = 0;
            break;
        case Edit::Maximum:
            next = kMaximum;
            break;
    }
    lastEditOutcome = write_value(openSave, position, next);
    return lastEditOutcome == WriteOutcome::Written || lastEditOutcome == WriteOutcome::Damaged;
}

}  // namespace

bool decrement_by_one() { return edit_value(Edit::DownOne); }
bool increment_by_one() { return edit_value(Edit::UpOne); }
bool decrement_by_hundred() { return edit_value(Edit::DownHundred); }
bool increment_by_hundred() { return edit_value(Edit::UpHundred); }
bool set_to_zero() { return edit_value(Edit::Zero); }
bool set_to_maximum() { return edit_value(Edit::Maximum); }

}  // namespace qvn

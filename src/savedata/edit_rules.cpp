// The six edit operations of the field list, on the value of the selected
// field of the selected character, each written at once: the value, as a
// signed 32-bit number with wrap-around, one up or one down, refused where
// the result is negative; a hundred down or up, a negative result becoming
// 0 or 2147483647; 0; 2147483647.
#include "savedata/edit_rules.h"

#include "editor/editor_state.h"
#include "savedata/field_catalogue.h"
#include "savedata/scanner.h"

namespace qvn {

WriteOutcome lastEditOutcome = WriteOutcome::Refused;

int32_t field_value_position(int32_t field) {
    int32_t character = selected_entry(editor.characterListCursor);
    if (editor.fieldTable == nullptr || character < 0 || character >= characters.count || field < 0) {
        return -1;  // no such value: reads show 4294967295, edits are refused
    }
    // Anchors are never negative and offsets always are, so this cannot overflow.
    return characters.anchors[character] + editor.fieldTable[field].offset;
}

int32_t value_position() { return field_value_position(selected_entry(editor.fieldListCursor)); }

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
    // The bytes read are the ones to put back after a short write: the
    // file is not written in between. The edits that change the value
    // compute it from them.
    unsigned char old[4];
    if (!read_value_bytes(openSave, position, old)) {
        // Not all four bytes could be read (the save cut short by another
        // program, a read that failed): a failure to say, whatever the key,
        // never a refusal by the value rules of bytes that were not read.
        // Nothing is written.
        lastWriteError = value_read_error(position);
        lastEditOutcome = WriteOutcome::Failed;
        return false;
    }
    bool reads = edit != Edit::Zero && edit != Edit::Maximum;
    int32_t current = reads ? value_of_bytes(old) : 0;
    int32_t next = 0;
    switch (edit) {
        case Edit::DownOne:
            next = wrapping_add(current, -1);
            if (next < 0) return false;
            break;
        case Edit::UpOne:
            next = wrapping_add(current, 1);
            if (next < 0) return false;
            break;
        case Edit::DownHundred:
            next = wrapping_add(current, -100);
            if (next < 0) next = 0;
            break;
        case Edit::UpHundred:
            next = wrapping_add(current, 100);
            if (next < 0) next = kMaximum;
            break;
        case Edit::Zero: next = 0; break;
        case Edit::Maximum: next = kMaximum; break;
    }
    lastEditOutcome = write_value(openSave, position, next, old);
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

// An open save with one character on the field list. See field_list_save.h.
#include "support/common/field_list_save.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "host/files.h"
#include "savedata/field_catalogue.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"
#include "savegen/little_endian.h"

namespace qvn::test {

bool open_field_list_save(const TempFolder& folder, const std::vector<unsigned char>& bytes, int32_t anchor,
                          std::string* path) {
    *path = folder.file("slot.sav");
    if (!write_bytes(*path, bytes)) return false;
    int error = 0;
    openSave = host_open_save(folder.path().c_str(), "slot.sav", &error);
    if (!is_open(openSave)) return false;
    characters.count = 1;
    characters.anchors[0] = anchor;
    std::strcpy(characters.names[0], "Robin");
    // The catalogue is built before its first category is read below, and the field table is set
    // after init_editor_state so that the initialisation cannot replace it.
    build_field_catalogue();
    init_editor_state();
    editor.fieldTable = fieldCatalogue.categories[0].entries;
    enter_screen(FieldList, editor.fieldListCursor, fieldCatalogue.categories[0].entryCount);
    return true;
}

void FieldListSaveTest::open_save(int64_t size, int32_t anchor) {
    original_.resize(static_cast<size_t>(size));
    // Kept modulo 256: 3, 10, 17 and so on, index 36 giving 255 and index 37 giving 6. The pattern
    // repeats only after 256 bytes.
    for (size_t i = 0; i < original_.size(); ++i) original_[i] = static_cast<unsigned char>(i * 7 + 3);
    ASSERT_TRUE(open_field_list_save(folder_, original_, anchor, &path_));
}

// Runs after a failed assertion too, and before folder_ is destroyed.
void FieldListSaveTest::TearDown() { close_open_save(); }

// The file is written first, so a failed write leaves original_ unchanged. All four bytes must lie
// inside original_.
void FieldListSaveTest::store(int64_t position, uint32_t value) {
    unsigned char b[4];
    store_le32(b, value);
    ASSERT_EQ(host_write_at(openSave, position, b, 4), 4);
    std::memcpy(original_.data() + position, b, 4);
}

// The pattern's first bytes 03 0A 11 18 read as 0x18110A03; p + 3 must also be inside `b`.
uint32_t FieldListSaveTest::bytes_at(const Bytes& b, int64_t p) { return load_le32(&b.at(static_cast<size_t>(p))); }

}  // namespace qvn::test

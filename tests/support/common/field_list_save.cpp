// An open save with one character on the field list. See field_list_save.h.
#include "support/common/field_list_save.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/transitions.h"
#include "host/files.h"
#include "savedata/field_catalogue.h"
#include "savedata/scanner.h"
#include "savedata/stored_value.h"

namespace qvn::test {

// *path is filled in before anything can fail, so the caller has the name even when false comes
// back. The character list and the editor change only once the save is open.
bool open_field_list_save(const TempFolder& folder, const std::vector<unsigned char>& bytes, int32_t anchor,
                          std::string* path) {
    *path = folder.file("slot.sav");
    if (!write_bytes(*path, bytes)) return false;
    int error = 0;
    openSave = host_open_save(folder.path().c_str(), "slot.sav", &error);
    if (!is_open(openSave)) return false;
    // The character is entered by hand, not scanned for, so `bytes` needs no record in it.
    characters.count = 1;
    characters.anchors[0] = anchor;
    std::strcpy(characters.names[0], "Robin");
    build_field_catalogue();
    init_editor_state();
    // Table and entry count come from the same category, and the catalogue must be built before
    // either is read.
    editor.fieldTable = fieldCatalogue.categories[0].entries;
    enter_screen(FieldList, editor.fieldListCursor, fieldCatalogue.categories[0].entryCount);
    return true;
}

}  // namespace qvn::test

// The field catalogue: the five categories of editable fields, each field a
// display name and its byte offset from the character's anchor.
#pragma once

#include <cstdint>

namespace qvn {

struct FieldEntry {
    const char* name;
    int32_t offset;
};

struct FieldCategory {
    const char* label;
    const FieldEntry* entries;
    int entryCount;  // the list shows visible_rows_for(entryCount) of them
};

constexpr int kCategoryCount = 5;

struct FieldCatalogue {
    FieldCategory categories[kCategoryCount];
};

extern FieldCatalogue fieldCatalogue;

// Fills fieldCatalogue; start-up calls it once.
void build_field_catalogue();

}  // namespace qvn

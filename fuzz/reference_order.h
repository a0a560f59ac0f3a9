// The name order and the bubble sort of the save and character lists,
// written out once more for the fuzz targets, which compare the editor's
// sorts against them. The order is not transitive (a name equals every name
// it begins), so only the exact same sort gives the exact same result.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvn::fuzz {

// Whether name a must come after name b: letters a-z count as A-Z, bytes
// compare as signed 8-bit numbers, over the length of the shorter name.
inline bool reference_after(const std::string& a, const std::string& b) {
    size_t m = a.size() < b.size() ? a.size() : b.size();
    for (size_t j = 0; j < m; ++j) {
        int x = static_cast<unsigned char>(a[j]);
        int y = static_cast<unsigned char>(b[j]);
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x >= 128) x -= 256;
        if (y >= 128) y -= 256;
        if (x != y) return x > y;
    }
    return false;
}

// Bubble sort by name: passes over a shrinking range until one exchanges
// nothing; `Item` has a `name` and travels whole.
template <typename Item>
void reference_sort(std::vector<Item>& items) {
    size_t limit = items.size();
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (size_t i = 0; i + 1 < limit; ++i) {
            if (reference_after(items[i].name, items[i + 1].name)) {
                std::swap(items[i], items[i + 1]);
                exchanged = true;
            }
        }
        if (limit > 0) --limit;
    }
}

}  // namespace qvn::fuzz

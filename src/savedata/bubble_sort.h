// The bubble sort of both name lists (saves and characters): passes over a
// range that shrinks by one each time, exchanging neighbours that
// compare_names puts the other way round, until a pass exchanges nothing.
// Every exchange moves an entry by one place, so two entries that the
// comparison never orders keep the order they came in.
#pragma once

#include <cstddef>
#include <cstring>

#include "savedata/save_list.h"

namespace qvn {

// Exchanges the contents of two fixed slots through a temporary of the same size.
template <size_t N>
void exchange_slots(char (&a)[N], char (&b)[N]) {
    char held[N];
    std::memcpy(held, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, held, N);
}

// name_of(i) gives the name of entry i; exchange(i) swaps entries i and i + 1.
template <typename NameOf, typename Exchange>
void bubble_sort_names(int count, NameOf name_of, Exchange exchange) {
    int limit = count;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < limit; ++i) {
            if (!compare_names(name_of(i), name_of(i + 1))) continue;
            exchange(i);
            exchanged = true;
        }
        --limit;
    }
}

}  // namespace qvn

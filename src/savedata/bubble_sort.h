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
void exchange_entries(char (&a)[N], char (&b)[N]) {
    char held[N];
    std::memcpy(held, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, held, N);
}

template <typename T>
void exchange_entries(T& a, T& b) {
    T held = a;
    a = b;
    b = held;
}

// Sorts names[0] to names[count - 1]; beside[i] (the host name of a save,
// the anchor of a character) moves with names[i].
template <size_t N, typename Beside>
void bubble_sort_names(int count, char (*names)[N], Beside* beside) {
    int limit = count;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int i = 0; i + 1 < limit; ++i) {
            if (!compare_names(names[i], names[i + 1])) continue;
            exchange_entries(names[i], names[i + 1]);
            exchange_entries(beside[i], beside[i + 1]);
            exchanged = true;
        }
        --limit;
    }
}

}  // namespace qvn

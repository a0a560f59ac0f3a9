// The marker walk with 16-byte vectors (SSE2 on x86-64), and with no
// vectors at all for the portable path; what both builds share.
#include <cstring>
#include <utility>

#include "savedata/marker_walk.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn {

MarkerWalk walk_markers(const unsigned char* data, int64_t size, int64_t from, int64_t to, bool vector) {
    if (from < 0) from = 0;
    if (to > size - 1) to = size - 1;
    return {data, size, from, to, vector, from, size - kMarkerWindow, true, 0, 0, 0};
}

bool wide_vectors_available() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

namespace narrow {
#define QVN_LANE_BYTES 16
#include "savedata/marker_walk_body.inc"
#undef QVN_LANE_BYTES
}  // namespace narrow

}  // namespace qvn

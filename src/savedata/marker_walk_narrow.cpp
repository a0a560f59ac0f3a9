// The marker walk with 16-byte vectors (SSE2 on x86-64), and with no
// vectors at all for the portable path; what both builds share.
#include <array>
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

// The 32-byte walk's byte vectors (see marker_walk.h), defined here, where
// that walk's compiler does not see them; set at compile time, so nothing
// of them runs at start-up on a processor without AVX2.
namespace {

template <int... I>
constexpr WideLanes wide_lanes(char byte, std::integer_sequence<int, I...>) {
    return WideLanes{{(static_cast<void>(I), static_cast<unsigned char>(byte))...}};
}

template <int... J>
constexpr std::array<WideLanes, kStepByteCount> all_wide_lanes(std::integer_sequence<int, J...>) {
    return {wide_lanes(kStepBytes[J], std::make_integer_sequence<int, 32>{})...};
}

}  // namespace

constinit const std::array<WideLanes, kStepByteCount> kWideStepBytes =
    all_wide_lanes(std::make_integer_sequence<int, kStepByteCount>{});

namespace narrow {
#define QVN_LANE_BYTES 16
#include "savedata/marker_walk_body.inc"
#undef QVN_LANE_BYTES
}  // namespace narrow

}  // namespace qvn

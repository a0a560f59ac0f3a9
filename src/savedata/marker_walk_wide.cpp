// The marker walk with 32-byte vectors. On x86-64 this file is built for
// AVX2 (see CMakeLists.txt), and the scanner runs it only where the
// processor has AVX2; elsewhere it is built but never chosen.
#include <cstring>
#include <utility>

#include "savedata/marker_walk.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

namespace qvn::wide {
#define QVN_LANE_BYTES 32
#include "savedata/marker_walk_body.inc"
#undef QVN_LANE_BYTES
}  // namespace qvn::wide

// The groups of benchmarks. Each registers its benchmarks with Google
// Benchmark and adds the rows it owns to the closing table, in the order
// in which the table shows them.
#pragma once

#include <vector>

#include "summary.h"

namespace qvn::bench {

// Scan throughput against one plain pass over the same bytes, the
// reference walk, and the growth of the scan's cost with the file.
void register_scan_benchmarks(std::vector<TableRow>& rows);

// Bytes sent to the terminal and CPU per action through the painter and
// the real renderer, and start-up to the first painted frame.
void register_screen_benchmarks(std::vector<TableRow>& rows);

// The real qvn_edit in a pseudo-terminal: idle CPU, and peak memory while
// it scans a large save.
void register_process_benchmarks(std::vector<TableRow>& rows);

}  // namespace qvn::bench

// The closing table of a benchmark run: every figure beside the limit it is
// measured against in the same run, their ratio and the goal for it.
// A reporter collects the runs as Google Benchmark prints them; the table
// is built from them at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qvn::bench {

// Where a number of the table comes from: the CPU time of one iteration of
// benchmark `benchmark`, in seconds (when `counter` is empty), or one of its
// counters; then multiplied by `scale` and divided by the counter `per`
// when one is named.
struct Source {
    std::string benchmark;
    std::string counter;
    double scale = 1.0;
    std::string per;
};

struct TableRow {
    std::string figure;     // what is measured
    std::string unit;       // of value and limit
    Source value;
    Source limit;
    std::string limitName;  // what the limit is
    double goal = 0;        // the ratio value / limit must be at most this; 0: no goal
};

// A time source in a unit: `seconds` is the unit's size in seconds (1e-3 for ms).
Source time_of(const std::string& benchmark, double seconds, const std::string& per = "");
Source counter_of(const std::string& benchmark, const std::string& counter, double scale = 1.0);

// The console output as usual, and every run kept: for each benchmark the
// repetition with the least CPU time per iteration (the least disturbed).
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    struct Result {
        double cpuSeconds = 0;  // per iteration
        std::map<std::string, double> counters;
        std::string error;
    };
    const std::map<std::string, Result>& results() const { return results_; }

private:
    std::map<std::string, Result> results_;
};

// Prints the table as Markdown; returns the number of goals missed. A row
// whose benchmark failed counts as missed; one that a filter left out does not.
int print_table(const TableReporter& reporter, const std::vector<TableRow>& rows, std::FILE* out);

}  // namespace qvn::bench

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
// benchmark `benchmark`, in seconds (when `counter` is empty; its wall-clock
// time with `real`), or one of its counters; then multiplied by `scale` and
// divided by the counter `per` when one is named, and by the number of the
// source in `over` when there is one. With `medianOf` set, the number is the
// median of those sources instead.
struct Source {
    std::string benchmark;
    std::string counter;
    double scale = 1.0;
    std::string per;
    bool real = false;
    std::vector<Source> medianOf;
    std::vector<Source> over;  // none or one
    bool empty() const { return benchmark.empty() && medianOf.empty(); }
};

struct TableRow {
    std::string figure;     // what is measured
    std::string unit;       // of value and reference
    Source value;
    Source limit;           // the reference measured in the same run; empty: none
    std::string limitName;  // what the reference is
    double goal = 0;        // the ratio value / reference must be at most this; 0: no such goal
    double maxValue = 0;    // the value must be at most this (a goal in the unit); 0: none
    bool bothWays = false;  // the ratio must also be at least 1 / goal
};

// A time source in a unit: `seconds` is the unit's size in seconds (1e-3 for ms).
Source time_of(const std::string& benchmark, double seconds, const std::string& per = "");
Source real_time_of(const std::string& benchmark, double seconds);
Source counter_of(const std::string& benchmark, const std::string& counter, double scale = 1.0);
Source median_of(const std::vector<Source>& sources);
Source ratio_of(const Source& value, const Source& divisor);

// The console output as usual, and every run kept: for each benchmark the
// repetition with the least CPU time per iteration (the least disturbed).
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    struct Result {
        double cpuSeconds = 0;  // per iteration
        double realSeconds = 0;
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

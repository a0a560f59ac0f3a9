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
// divided by the counter `per` when one is named. That is taken for each
// repetition, and the number is their median (the least and the greatest
// are shown beside it). It is then divided by the number of the source in
// `over` when there is one. With `medianOf` set, the number is the median
// of those sources instead; with `fasterOf`, the least of them, and the
// table names the one it was.
struct Source {
    std::string benchmark;
    std::string counter;
    double scale = 1.0;
    std::string per;
    bool real = false;
    std::vector<Source> medianOf;
    std::vector<Source> over;  // none or one
    std::vector<Source> fasterOf;
    std::string name;  // what the source is, for a choice among `fasterOf`
    bool empty() const { return benchmark.empty() && medianOf.empty() && fasterOf.empty(); }
};

struct TableRow {
    std::string figure;  // what is measured
    std::string unit;    // of value and reference
    Source value;
    Source limit;           // the reference measured in the same run; empty: none
    std::string limitName;  // what the reference is (after the chosen source's name, if any)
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
// The least of the sources, each named: the table names the one that won.
Source faster_of(const std::vector<Source>& sources);
Source named(Source source, const std::string& name);

// The console output as usual, and every run kept: for each benchmark all
// of its repetitions, of which the table shows the median, with the least
// and the greatest beside it.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    struct Repetition {
        double cpuSeconds = 0;  // per iteration
        double realSeconds = 0;
        std::map<std::string, double> counters;
    };
    struct Result {
        std::vector<Repetition> repetitions;
        std::string error;  // a repetition failed: the benchmark counts as failed
    };
    const std::map<std::string, Result>& results() const { return results_; }

private:
    std::map<std::string, Result> results_;
};

// Prints the table as Markdown; returns the number of goals missed. A row
// whose benchmark failed counts as missed; one that a filter left out does not.
int print_table(const TableReporter& reporter, const std::vector<TableRow>& rows, std::FILE* out);

}  // namespace qvn::bench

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
// are shown beside it), or with `least` their least (the median and the
// greatest beside it). A counter that is itself the median of samples
// taken inside one repetition may name in `leastCounter` the counter with
// their least, shown beside it. The number is then divided by the number
// of the source in `over` when there is one. With `medianOf` set, the
// number is the median of those sources instead.
struct Source {
    std::string benchmark;
    std::string counter;
    double scale = 1.0;
    std::string per;
    bool real = false;
    bool least = false;
    std::string leastCounter;
    std::vector<Source> medianOf;
    std::vector<Source> over;  // none or one
    bool empty() const { return benchmark.empty() && medianOf.empty(); }
};

struct TableRow {
    std::string figure;  // what is measured
    std::string unit;    // of value and reference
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
// The least of the source's repetitions instead of their median.
Source least_of(Source source);
// A counter that is the median of samples, with the counter of their least.
Source median_with_least(const std::string& benchmark, const std::string& counter, const std::string& leastCounter);

// The console output as usual, and every run kept: for each benchmark all
// of its repetitions, of which the table shows the median or the least,
// with the others beside it.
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

// The closing table. See summary.h.
#include "summary.h"

#include <algorithm>
#include <cmath>

namespace qvn::bench {

// The scale is the reciprocal of the unit's length in seconds, since value_in multiplies by it:
// 1e-6 gives 1e6, so 0.00025 s per iteration reads as 250. A non-empty `per` names a counter that
// the result is then divided by.
Source time_of(const std::string& benchmark, double seconds, const std::string& per) {
    return Source{benchmark, "", 1.0 / seconds, per};
}

// With `real` set, value_in starts from the wall-clock time of an iteration instead of its CPU
// time.
Source real_time_of(const std::string& benchmark, double seconds) {
    Source s{benchmark, "", 1.0 / seconds, ""};
    s.real = true;
    return s;
}

Source median_of(const std::vector<Source>& sources) {
    Source s;
    s.medianOf = sources;
    return s;
}

// The copy keeps how `value` is measured and gains one divisor, replacing any it had. evaluate
// divides the two medians, so the result has no range.
Source ratio_of(const Source& value, const Source& divisor) {
    Source s = value;
    s.over = {divisor};
    return s;
}

Source counter_of(const std::string& benchmark, const std::string& counter, double scale) {
    return Source{benchmark, counter, scale, ""};
}

// The least median wins, so the sources must share a unit in which less is better. If one of them
// has no figure, the whole choice has none.
Source faster_of(const std::vector<Source>& sources) {
    Source s;
    s.fasterOf = sources;
    return s;
}

// The name reaches the table only when the source is an entry of faster_of: evaluate copies it
// from the winner.
Source named(Source source, const std::string& name) {
    source.name = name;
    return source;
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the library also reports aggregates such as mean and stddev; taken as
        // repetitions, they would distort the median and the range.
        if (run.run_type != Run::RT_Iteration) continue;
        // The function name lacks the suffixes the library adds for settings such as the minimum
        // time and repetitions, so it matches the name a Source gives. The entry is created even
        // for a failed run, which lets evaluate tell "failed" from "did not run".
        Result& result = results_[run.run_name.function_name];
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        Repetition repetition;
        // The accumulated times cover all iterations of the run, hence the division; a run with
        // none gets 0 instead of dividing by zero.
        double iterations = run.iterations > 0 ? static_cast<double>(run.iterations) : 0;
        repetition.cpuSeconds = iterations > 0 ? run.cpu_accumulated_time / iterations : 0;
        repetition.realSeconds = iterations > 0 ? run.real_accumulated_time / iterations : 0;
        for (const auto& [counter, value] : run.counters) repetition.counters[counter] = value.value;
        result.repetitions.push_back(repetition);
    }
}

namespace {

// A number of the table: the median, and the least and greatest value it
// is the median of (NaN where it is not one benchmark's repetitions).
struct Figure {
    double median = NAN;
    double low = NAN;
    double high = NAN;
    std::string name;  // of the source chosen by faster_of
};

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty or hold
// NaN, which evaluate ensures by returning early. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The source's value in one repetition, or NaN with `why` set.
double value_in(const TableReporter::Repetition& repetition, const Source& source, std::string& why) {
    // A named counter replaces the time, and the scale applies to either. For an iteration of two
    // actions with scale 0.5e6, 0.00004 s becomes 20 µs per action.
    double value = source.real ? repetition.realSeconds : repetition.cpuSeconds;
    if (!source.counter.empty()) {
        auto counter = repetition.counters.find(source.counter);
        if (counter == repetition.counters.end()) {
            why = source.benchmark + " has no " + source.counter;
            return NAN;
        }
        value = counter->second;
    }
    value *= source.scale;
    if (!source.per.empty()) {
        auto per = repetition.counters.find(source.per);
        if (per == repetition.counters.end() || per->second == 0) {
            why = source.benchmark + " has no " + source.per;
            return NAN;
        }
        value /= per->second;
    }
    return value;
}

// The figure a source names, with a NaN median and `why` set when it is
// missing; `ran` tells whether the benchmark ran at all (a filter may leave
// it out).
Figure evaluate(const TableReporter& reporter, const Source& source, std::string& why, bool& ran) {
    Figure figure;
    if (!source.medianOf.empty() || !source.fasterOf.empty()) {
        // Only one list is used: medianOf takes precedence if both are filled.
        bool faster = source.medianOf.empty();
        std::vector<double> values;
        for (const Source& each : faster ? source.fasterOf : source.medianOf) {
            Figure f = evaluate(reporter, each, why, ran);
            // A median or a minimum over the remaining sources would look like a complete figure,
            // so one missing source voids the whole; `why` keeps its reason.
            if (std::isnan(f.median)) return Figure{};
            values.push_back(f.median);
            // The NaN test admits the first source. On a tie the earlier one stays, and the winner
            // brings its own range along.
            if (faster && (std::isnan(figure.median) || f.median < figure.median)) {
                figure = f;
                figure.name = each.name;
            }
        }
        if (!faster) figure.median = median(values);
    } else {
        auto found = reporter.results().find(source.benchmark);
        // Overwritten at each lookup, so after a nested source `ran` speaks of the last benchmark
        // looked up.
        ran = found != reporter.results().end();
        if (!ran) {
            why = source.benchmark + " did not run";
            return figure;
        }
        const TableReporter::Result& result = found->second;
        // One failed repetition discards the benchmark, even if others succeeded.
        if (!result.error.empty() || result.repetitions.empty()) {
            why = source.benchmark + ": " + (result.error.empty() ? "no repetition" : result.error);
            return figure;
        }
        std::vector<double> values;
        for (const TableReporter::Repetition& repetition : result.repetitions) {
            double v = value_in(repetition, source, why);
            if (std::isnan(v)) return figure;
            values.push_back(v);
        }
        figure.median = median(values);
        figure.low = *std::min_element(values.begin(), values.end());
        figure.high = *std::max_element(values.begin(), values.end());
    }
    if (!source.over.empty()) {
        Figure divisor = evaluate(reporter, source.over[0], why, ran);
        // A zero divisor counts as a missing figure, not as infinity.
        if (std::isnan(divisor.median) || divisor.median == 0) return Figure{};
        figure.median /= divisor.median;
        // The range belonged to the undivided value and would not bound the quotient.
        figure.low = NAN;
        figure.high = NAN;
    }
    return figure;
}

// Three significant digits, without an exponent.
std::string number(double value) {
    char text[32];
    double size = std::fabs(value);
    // 123.4 prints as "123", 12.34 as "12.3" and 1.234 as "1.23". Below 1 the decimals stay at
    // three, so 0.01234 prints as "0.012".
    int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "median unit (least–greatest)", the range left out where there is none
// or where every repetition gave the same.
std::string shown(const Figure& f, const std::string& unit) {
    std::string text = number(f.median) + " " + unit;
    // Compares the printed texts, so 100.1 and 100.4, both "100", show no range.
    if (!std::isnan(f.low) && number(f.low) != number(f.high)) {
        text += " (" + number(f.low) + "–" + number(f.high) + ")";
    }
    return text;
}

}  // namespace

// Returns how many rows missed their goal or ran without yielding a figure; each row counts at
// most once.
int print_table(const TableReporter& reporter, const std::vector<TableRow>& rows, std::FILE* out) {
    int missed = 0;
    std::fprintf(out, "\nEach number is the median of its repetitions, the least and the greatest in brackets.\n");
    std::fprintf(out, "\n| Figure | Value | Reference, measured in the same run | Ratio | Goal |\n");
    std::fprintf(out, "|---|---:|---|---:|---|\n");
    for (const TableRow& row : rows) {
        std::string why;
        bool ran = false;
        Figure value = evaluate(reporter, row.value, why, ran);
        bool hasLimit = !row.limit.empty();
        // The limit is evaluated only once the value exists, so that `why` and `ran` still
        // describe the value when that is what is missing.
        Figure limit = std::isnan(value.median) || !hasLimit ? Figure{} : evaluate(reporter, row.limit, why, ran);
        if (std::isnan(value.median) || (hasLimit && std::isnan(limit.median))) {
            std::fprintf(out, "| %s | — | %s | — | %s |\n", row.figure.c_str(), row.limitName.c_str(), why.c_str());
            // A benchmark left out by a filter is no miss, but one that ran and gave no figure is.
            if (ran) ++missed;
            continue;
        }
        std::string reference = "—";
        std::string ratioText = "—";
        double ratio = NAN;
        if (hasLimit) {
            // A zero limit gives an infinite ratio, which fails any ratio goal. Without a limit
            // the ratio stays NaN, and comparisons with NaN are false, so a ratio goal needs a
            // limit.
            ratio = limit.median != 0 ? value.median / limit.median : INFINITY;
            std::string limitName = limit.name;
            if (!row.limitName.empty()) limitName += (limitName.empty() ? "" : " ") + row.limitName;
            reference = shown(limit, row.unit) + " " + limitName;
            ratioText = number(ratio);
        }
        std::string goal;
        bool met = true;
        if (row.goal > 0 && row.bothWays) {
            // The goal bounds the ratio on both sides: 1.25 accepts 0.8 to 1.25.
            met = ratio <= row.goal && ratio >= 1 / row.goal;
            goal = "ratio within " + number(1 / row.goal) + " to " + number(row.goal);
        } else if (row.goal > 0) {
            met = ratio <= row.goal;
            goal = "ratio ≤ " + number(row.goal);
        }
        if (row.maxValue > 0) {
            // The `&& met` keeps a ratio goal already missed from being overwritten by a value
            // within its maximum.
            met = value.median <= row.maxValue && met;
            goal += (goal.empty() ? "" : ", ") + std::string("≤ ") + number(row.maxValue) + " " + row.unit;
        }
        if (goal.empty()) {
            goal = "—";
        } else {
            goal += met ? " met" : " MISSED";
            if (!met) ++missed;
        }
        std::fprintf(out, "| %s | %s | %s | %s | %s |\n", row.figure.c_str(), shown(value, row.unit).c_str(),
                     reference.c_str(), ratioText.c_str(), goal.c_str());
    }
    return missed;
}

}  // namespace qvn::bench

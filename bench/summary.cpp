// The closing table. See summary.h.
#include "summary.h"

#include <algorithm>
#include <cmath>

namespace qvn::bench {

// An empty counter makes value_in read the CPU time, and the scale turns seconds into the unit
// whose length is given: with `seconds` 1e-6 the scale is 1e6, so 0.000012 s is shown as 12. A
// non-empty `per` names a counter of the same repetition that the time is then divided by.
Source time_of(const std::string& benchmark, double seconds, const std::string& per) {
    return Source{benchmark, "", 1.0 / seconds, per};
}

// As time_of, but the `real` flag makes value_in start from wall-clock time instead of CPU time.
Source real_time_of(const std::string& benchmark, double seconds) {
    Source s{benchmark, "", 1.0 / seconds, ""};
    s.real = true;
    return s;
}

// The benchmark name stays empty: evaluate tests `medianOf` first and looks up no benchmark for
// this source itself, only for the ones in the list.
Source median_of(const std::vector<Source>& sources) {
    Source s;
    s.medianOf = sources;
    return s;
}

// The divisor is stored, not applied: evaluate divides the two finished figures, not repetition by
// repetition. A divisor that `value` already had is replaced.
Source ratio_of(const Source& value, const Source& divisor) {
    Source s = value;
    s.over = {divisor};
    return s;
}

Source counter_of(const std::string& benchmark, const std::string& counter, double scale) {
    return Source{benchmark, counter, scale, ""};
}

Source least_of(Source source) {
    source.least = true;
    return source;
}

// The main value is still the median of `counter` over the repetitions; `leastCounter` only
// supplies the least shown in brackets, under the same scale.
Source median_with_least(const std::string& benchmark, const std::string& counter, const std::string& leastCounter) {
    Source s = counter_of(benchmark, counter);
    s.leastCounter = leastCounter;
    return s;
}

// Results are keyed by the registered name without the suffixes the library adds for minimum time
// or repetitions, so a Source can use the plain name given at registration.
void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the library also reports aggregate runs such as mean and median; taking
        // them in would count them as further repetitions.
        if (run.run_type != Run::RT_Iteration) continue;
        Result& result = results_[run.run_name.function_name];
        // One failed repetition is enough for evaluate to reject the whole benchmark, whatever the
        // others measured.
        if (run.error_occurred) {
            result.error = run.error_message;
            continue;
        }
        Repetition repetition;
        // The accumulated times cover all iterations of the run, so they are divided down to one
        // iteration; a run with none gives 0 instead of a division by zero.
        double iterations = run.iterations > 0 ? static_cast<double>(run.iterations) : 0;
        repetition.cpuSeconds = iterations > 0 ? run.cpu_accumulated_time / iterations : 0;
        repetition.realSeconds = iterations > 0 ? run.real_accumulated_time / iterations : 0;
        for (const auto& [counter, value] : run.counters) repetition.counters[counter] = value.value;
        result.repetitions.push_back(repetition);
    }
}

namespace {

// A number of the table: its value (the median, or the least), and the
// least, median and greatest of what it is taken from (NaN where it is not
// one benchmark's repetitions or samples).
struct Figure {
    double value = NAN;
    double low = NAN;
    double median = NAN;
    double high = NAN;
    bool least = false;  // the value is the least
};

// Takes a copy, since sorting reorders it. The list must not be empty. An even count averages the
// middle two: 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The source's value in one repetition, or NaN with `why` set.
double value_in(const TableReporter::Repetition& repetition, const Source& source, std::string& why) {
    // The time is only the default; a named counter replaces it below.
    double value = source.real ? repetition.realSeconds : repetition.cpuSeconds;
    if (!source.counter.empty()) {
        auto counter = repetition.counters.find(source.counter);
        if (counter == repetition.counters.end()) {
            why = source.benchmark + " has no " + source.counter;
            return NAN;
        }
        value = counter->second;
    }
    // The scale can hold more than the unit: 0.5e6 turns 40 µs for an action with its reverse into
    // 20 µs for one action.
    value *= source.scale;
    if (!source.per.empty()) {
        auto per = repetition.counters.find(source.per);
        // A zero counter is treated like an absent one, as dividing by it would give no usable
        // number.
        if (per == repetition.counters.end() || per->second == 0) {
            why = source.benchmark + " has no " + source.per;
            return NAN;
        }
        value /= per->second;
    }
    return value;
}

// The figure a source names, with a NaN value and `why` set when it is
// missing; `ran` tells whether the benchmark ran at all (a filter may leave
// it out).
Figure evaluate(const TableReporter& reporter, const Source& source, std::string& why, bool& ran) {
    Figure figure;
    if (!source.medianOf.empty()) {
        std::vector<double> values;
        for (const Source& each : source.medianOf) {
            // One member without a value makes the whole median missing, and `why` keeps that
            // member's reason.
            Figure f = evaluate(reporter, each, why, ran);
            if (std::isnan(f.value)) return Figure{};
            values.push_back(f.value);
        }
        figure.value = median(values);
    } else {
        auto found = reporter.results().find(source.benchmark);
        // Each lookup overwrites `ran`, so after nested sources it speaks for the last benchmark
        // looked up.
        ran = found != reporter.results().end();
        if (!ran) {
            why = source.benchmark + " did not run";
            return figure;
        }
        const TableReporter::Result& result = found->second;
        if (!result.error.empty() || result.repetitions.empty()) {
            why = source.benchmark + ": " + (result.error.empty() ? "no repetition" : result.error);
            return figure;
        }
        std::vector<double> values;
        for (const TableReporter::Repetition& repetition : result.repetitions) {
            double v = value_in(repetition, source, why);
            // The value is not yet set here, so the figure returned is still NaN, which is how
            // callers recognise failure.
            if (std::isnan(v)) return figure;
            values.push_back(v);
        }
        figure.median = median(values);
        figure.low = *std::min_element(values.begin(), values.end());
        figure.high = *std::max_element(values.begin(), values.end());
        figure.least = source.least;
        figure.value = source.least ? figure.low : figure.median;
        if (!source.leastCounter.empty()) {
            Source least = source;
            least.counter = source.leastCounter;
            // The least is read from the first repetition alone. Setting the greatest to NaN
            // afterwards is what makes shown() print "(least l)" instead of a range.
            figure.low = value_in(result.repetitions[0], least, why);
            if (std::isnan(figure.low)) return Figure{};
            figure.high = NAN;
        }
    }
    if (!source.over.empty()) {
        Figure divisor = evaluate(reporter, source.over[0], why, ran);
        if (std::isnan(divisor.value) || divisor.value == 0) return Figure{};
        // Only the quotient is kept; the other fields fall back to NaN, so a ratio is printed
        // without brackets.
        figure = Figure{figure.value / divisor.value};
    }
    return figure;
}

// Three significant digits, without an exponent.
std::string number(double value) {
    char text[32];
    double size = std::fabs(value);
    // 123.4 gives "123", 12.34 gives "12.3" and 1.234 gives "1.23".
    int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "least unit (median m, greatest g)" for a least; "median unit
// (least–greatest)" for a median, or "median unit (least l)" where only the
// least is known. What is not known, or is the same throughout, is left out.
std::string shown(const Figure& f, const std::string& unit) {
    std::string text = number(f.value) + " " + unit;
    if (f.least) {
        // The printed texts are compared, not the values: 12.31 and 12.34 both read "12.3", so the
        // brackets would add nothing.
        if (number(f.low) != number(f.high)) {
            text += " (median " + number(f.median) + ", greatest " + number(f.high) + ")";
        }
    } else if (!std::isnan(f.low) && std::isnan(f.high)) {
        text += " (least " + number(f.low) + ")";
    } else if (!std::isnan(f.low) && number(f.low) != number(f.high)) {
        text += " (" + number(f.low) + "–" + number(f.high) + ")";
    }
    return text;
}

}  // namespace

// Returns the number of missed goals plus the rows that have no figure although the benchmark last
// looked up did run.
int print_table(const TableReporter& reporter, const std::vector<TableRow>& rows, std::FILE* out) {
    int missed = 0;
    std::fprintf(out,
                 "\nEach number is the median of its repetitions (the least and the greatest in brackets), or the "
                 "least where the brackets give the median and the greatest.\n");
    std::fprintf(out, "\n| Figure | Value | Reference, measured in the same run | Ratio | Goal |\n");
    std::fprintf(out, "|---|---:|---|---:|---|\n");
    for (const TableRow& row : rows) {
        std::string why;
        bool ran = false;
        Figure value = evaluate(reporter, row.value, why, ran);
        bool hasLimit = !row.limit.empty();
        // The reference is evaluated only once the value is known, so that `why` and `ran` still
        // describe the value's own failure.
        Figure limit = std::isnan(value.value) || !hasLimit ? Figure{} : evaluate(reporter, row.limit, why, ran);
        if (std::isnan(value.value) || (hasLimit && std::isnan(limit.value))) {
            std::fprintf(out, "| %s | — | %s | — | %s |\n", row.figure.c_str(), row.limitName.c_str(), why.c_str());
            // A benchmark left out by a filter prints a row with its reason but does not count as
            // missed.
            if (ran) ++missed;
            continue;
        }
        std::string reference = "—";
        std::string ratioText = "—";
        double ratio = NAN;
        if (hasLimit) {
            // A zero reference gives an infinite ratio, which cannot meet an upper bound.
            ratio = limit.value != 0 ? value.value / limit.value : INFINITY;
            reference = shown(limit, row.unit) + " " + row.limitName;
            ratioText = number(ratio);
        }
        std::string goal;
        bool met = true;
        if (row.goal > 0 && row.bothWays) {
            // A goal of 1.25 accepts ratios from 0.8 to 1.25.
            met = ratio <= row.goal && ratio >= 1 / row.goal;
            goal = "ratio within " + number(1 / row.goal) + " to " + number(row.goal);
        } else if (row.goal > 0) {
            met = ratio <= row.goal;
            goal = "ratio ≤ " + number(row.goal);
        }
        if (row.maxValue > 0) {
            // A row with both a ratio goal and a greatest value must meet both. The bound itself
            // passes: 160 against 160 is met.
            met = value.value <= row.maxValue && met;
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

// The closing table. See summary.h.
#include "summary.h"

#include <algorithm>
#include <cmath>

namespace qvn::bench {

Source time_of(const std::string& benchmark, double seconds, const std::string& per) {
    return Source{benchmark, "", 1.0 / seconds, per};
}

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

Source ratio_of(const Source& value, const Source& divisor) {
    Source s = value;
    s.over = {divisor};
    return s;
}

Source counter_of(const std::string& benchmark, const std::string& counter, double scale) {
    return Source{benchmark, counter, scale, ""};
}

void TableReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration) continue;
        const std::string& name = run.run_name.function_name;
        auto known = results_.find(name);
        if (run.error_occurred) {
            if (known == results_.end()) results_[name].error = run.error_message;
            continue;
        }
        double cpu = run.iterations > 0 ? run.cpu_accumulated_time / static_cast<double>(run.iterations) : 0;
        if (known != results_.end() && known->second.error.empty() && known->second.cpuSeconds <= cpu) continue;
        Result& result = results_[name];
        result.cpuSeconds = cpu;
        result.realSeconds = run.iterations > 0 ? run.real_accumulated_time / static_cast<double>(run.iterations) : 0;
        result.error.clear();
        result.counters.clear();
        for (const auto& [counter, value] : run.counters) result.counters[counter] = value.value;
    }
}

namespace {

// The number a source names, or NaN with `why` set when it is missing;
// `ran` tells whether the benchmark ran at all (a filter may leave it out).
double evaluate(const TableReporter& reporter, const Source& source, std::string& why, bool& ran) {
    if (!source.medianOf.empty()) {
        std::vector<double> values;
        for (const Source& each : source.medianOf) {
            double v = evaluate(reporter, each, why, ran);
            if (std::isnan(v)) return NAN;
            values.push_back(v);
        }
        std::sort(values.begin(), values.end());
        size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
    auto found = reporter.results().find(source.benchmark);
    ran = found != reporter.results().end();
    if (!ran) {
        why = source.benchmark + " did not run";
        return NAN;
    }
    const TableReporter::Result& result = found->second;
    if (!result.error.empty()) {
        why = source.benchmark + ": " + result.error;
        return NAN;
    }
    double value = source.real ? result.realSeconds : result.cpuSeconds;
    if (!source.counter.empty()) {
        auto counter = result.counters.find(source.counter);
        if (counter == result.counters.end()) {
            why = source.benchmark + " has no " + source.counter;
            return NAN;
        }
        value = counter->second;
    }
    value *= source.scale;
    if (!source.per.empty()) {
        auto per = result.counters.find(source.per);
        if (per == result.counters.end() || per->second == 0) {
            why = source.benchmark + " has no " + source.per;
            return NAN;
        }
        value /= per->second;
    }
    if (!source.over.empty()) {
        double divisor = evaluate(reporter, source.over[0], why, ran);
        if (std::isnan(divisor) || divisor == 0) return NAN;
        value /= divisor;
    }
    return value;
}

// Three significant digits, without an exponent.
std::string number(double value) {
    char text[32];
    double size = std::fabs(value);
    int decimals = size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

int print_table(const TableReporter& reporter, const std::vector<TableRow>& rows, std::FILE* out) {
    int missed = 0;
    std::fprintf(out, "\n| Figure | Value | Reference, measured in the same run | Ratio | Goal |\n");
    std::fprintf(out, "|---|---:|---|---:|---|\n");
    for (const TableRow& row : rows) {
        std::string why;
        bool ran = false;
        double value = evaluate(reporter, row.value, why, ran);
        bool hasLimit = !row.limit.empty();
        double limit = std::isnan(value) || !hasLimit ? NAN : evaluate(reporter, row.limit, why, ran);
        if (std::isnan(value) || (hasLimit && std::isnan(limit))) {
            std::fprintf(out, "| %s | — | %s | — | %s |\n", row.figure.c_str(), row.limitName.c_str(),
                         why.c_str());
            if (ran) ++missed;
            continue;
        }
        std::string reference = "—";
        std::string ratioText = "—";
        double ratio = NAN;
        if (hasLimit) {
            ratio = limit != 0 ? value / limit : INFINITY;
            reference = number(limit) + " " + row.unit + " " + row.limitName;
            ratioText = number(ratio);
        }
        std::string goal;
        bool met = true;
        if (row.goal > 0 && row.bothWays) {
            met = ratio <= row.goal && ratio >= 1 / row.goal;
            goal = "ratio within " + number(1 / row.goal) + " to " + number(row.goal);
        } else if (row.goal > 0) {
            met = ratio <= row.goal;
            goal = "ratio ≤ " + number(row.goal);
        }
        if (row.maxValue > 0) {
            met = value <= row.maxValue && met;
            goal += (goal.empty() ? "" : ", ") + std::string("≤ ") + number(row.maxValue) + " " + row.unit;
        }
        if (goal.empty()) {
            goal = "—";
        } else {
            goal += met ? " met" : " MISSED";
            if (!met) ++missed;
        }
        std::fprintf(out, "| %s | %s %s | %s | %s | %s |\n", row.figure.c_str(), number(value).c_str(),
                     row.unit.c_str(), reference.c_str(), ratioText.c_str(), goal.c_str());
    }
    return missed;
}

}  // namespace qvn::bench

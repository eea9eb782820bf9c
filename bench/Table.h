#pragma once
// The benchmark's tables: median, min and max of a column of figures, one row each, in the same
// layout for every tool in bench/.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace bench {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Stats {
    double median = kNaN;
    double min = kNaN;
    double max = kNaN;
    int count = 0;
};

// NaN stands for a figure a run could not give; it is left out.
inline Stats StatsOf(std::vector<double> values) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    Stats s;
    s.count = static_cast<int>(values.size());
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

inline std::string Number(double value, int decimals) {
    if (std::isnan(value)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

inline void Row(const std::string& label, const Stats& s, int decimals, const std::string& note = "") {
    std::printf("  %-44s %9s %9s %9s %5d%s%s\n", label.c_str(), Number(s.median, decimals).c_str(),
                Number(s.min, decimals).c_str(), Number(s.max, decimals).c_str(), s.count, note.empty() ? "" : "  ",
                note.c_str());
}

inline void Header(const std::string& title) {
    std::printf("\n%-46s %9s %9s %9s %5s\n", title.c_str(), "median", "min", "max", "runs");
}

// Same-round ratios of ours to a peer.
inline std::vector<double> Ratios(const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i) ratios.push_back(ours[i] / peer[i]);
    return ratios;
}

inline std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace bench

#include "Report.h"

#include <algorithm>
#include <cmath>

namespace {

std::string number(double value)
{
    char text[32];
    const double size = std::fabs(value);
    std::snprintf(text, sizeof text, size >= 100 ? "%.0f" : size >= 10 ? "%.1f" : size >= 1 ? "%.2f" : "%.3f", value);
    return text;
}

std::string jsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

} // namespace

std::string JsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

bool measured(const Figure& figure)
{
    return !figure.Ours.empty() && figure.Skipped.empty() && figure.Failed.empty();
}

// Ours over reference; undefined when the reference is zero.
double ratio(double ours, double reference)
{
    return reference != 0 ? ours / reference : NAN;
}

} // namespace

Target AtMostReferencePlus(double amount, const char* unit)
{
    return {"≤ ref + " + number(amount) + " " + unit,
        [amount](double ours, double reference) { return ours <= reference + amount; }};
}

Target RatioAtMost(double limit)
{
    return {
        "ratio ≤ " + number(limit), [limit](double ours, double reference) { return ratio(ours, reference) <= limit; }};
}

Target Below(double limit, const char* unit)
{
    return {"< " + number(limit) + " " + unit, [limit](double ours, double) { return ours < limit; }};
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Figure& Report::Add(std::string key, std::string label, std::string unit, std::vector<Target> targets)
{
    figures_.push_back({std::move(key), std::move(label), std::move(unit), std::move(targets), {}, {}, {}, {}});
    return figures_.back();
}

bool Report::AnyFailed() const
{
    return std::any_of(figures_.begin(), figures_.end(), [](const Figure& figure) { return !figure.Failed.empty(); });
}

bool Report::AllMet() const
{
    for (const Figure& figure : figures_) {
        if (!measured(figure))
            continue;
        const double ours = Median(figure.Ours);
        const double reference = Median(figure.Reference);
        for (const Target& target : figure.Targets)
            if (!target.Met(ours, reference))
                return false;
    }
    return true;
}

void Report::Print(std::FILE* out, const std::string& machine, const std::string& machineJson) const
{
    std::fprintf(
        out, "Machine: %s. Medians of n alternating runs (Velmira, reference, Velmira, ...).\n\n", machine.c_str());
    std::fprintf(out, "| figure | unit | n | Velmira | reference | ratio | target | result |\n");
    std::fprintf(out, "|---|---|--:|--:|--:|--:|---|---|\n");
    std::string json = "{\"machine\":" + machineJson + ",\"figures\":[";
    bool firstFigure = true;
    for (const Figure& figure : figures_) {
        json += std::string(firstFigure ? "" : ",") + "{\"key\":" + JsonString(figure.Key)
            + ",\"unit\":" + JsonString(figure.Unit);
        firstFigure = false;
        std::string targets;
        for (const Target& target : figure.Targets)
            targets += (targets.empty() ? "" : ", ") + target.Text;

        if (!measured(figure)) {
            const std::string why = figure.Failed.empty() ? "skipped: " + figure.Skipped : "FAILED: " + figure.Failed;
            std::fprintf(out, "| %s | %s | 0 | | | | %s | %s |\n", figure.Label.c_str(), figure.Unit.c_str(),
                targets.c_str(), why.c_str());
            json += figure.Failed.empty() ? ",\"skipped\":" + JsonString(figure.Skipped)
                                          : ",\"failed\":" + JsonString(figure.Failed);
            json += "}";
            continue;
        }

        const double ours = Median(figure.Ours);
        const double reference = Median(figure.Reference);
        std::string result = figure.Targets.empty() ? "" : "met";
        json += ",\"n\":" + std::to_string(figure.Ours.size()) + ",\"ours\":" + jsonNumber(ours) + ",\"reference\":"
            + jsonNumber(reference) + ",\"ratio\":" + jsonNumber(ratio(ours, reference)) + ",\"targets\":[";
        for (size_t i = 0; i < figure.Targets.size(); ++i) {
            const bool met = figure.Targets[i].Met(ours, reference);
            if (!met)
                result = "**missed**";
            json += std::string(i ? "," : "") + "{\"target\":" + JsonString(figure.Targets[i].Text)
                + ",\"met\":" + (met ? "true" : "false") + "}";
        }
        json += "]}";
        const double r = ratio(ours, reference);
        std::fprintf(out, "| %s | %s | %zu | %s | %s | %s | %s | %s |\n", figure.Label.c_str(), figure.Unit.c_str(),
            figure.Ours.size(), number(ours).c_str(), number(reference).c_str(),
            std::isfinite(r) ? number(r).c_str() : "", targets.c_str(), result.c_str());
    }
    json += std::string("],\"all_met\":") + (AllMet() ? "true" : "false")
        + ",\"failed\":" + (AnyFailed() ? "true" : "false") + "}";
    std::fprintf(out, "\n%s\n", json.c_str());
    std::fflush(out);
}

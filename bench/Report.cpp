#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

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

// JSON has no NaN or infinity; an undefined figure is null.
QJsonValue jsonNumber(double value)
{
    return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
}

} // namespace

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

Target RatioAtLeast(double limit)
{
    return {
        "ratio ≥ " + number(limit), [limit](double ours, double reference) { return ratio(ours, reference) >= limit; }};
}

Target Below(double limit, const char* unit)
{
    return {"< " + number(limit) + " " + unit, [limit](double ours, double) { return ours < limit; }};
}

Target AtLeast(double limit, const char* unit)
{
    return {"≥ " + number(limit) + " " + unit, [limit](double ours, double) { return ours >= limit; }};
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

void Report::Print(std::FILE* out, const std::string& machine, const QJsonObject& machineJson) const
{
    std::fprintf(
        out, "Machine: %s. Medians of n alternating runs (Velmira, reference, Velmira, ...).\n\n", machine.c_str());
    std::fprintf(out, "| figure | unit | n | Velmira | reference | ratio | target | result |\n");
    std::fprintf(out, "|---|---|--:|--:|--:|--:|---|---|\n");
    QJsonArray figures;
    for (const Figure& figure : figures_) {
        QJsonObject json{{"key", QString::fromStdString(figure.Key)}, {"unit", QString::fromStdString(figure.Unit)}};
        std::string targets;
        for (const Target& target : figure.Targets)
            targets += (targets.empty() ? "" : ", ") + target.Text;

        if (!measured(figure)) {
            const std::string why = figure.Failed.empty() ? "skipped: " + figure.Skipped : "FAILED: " + figure.Failed;
            std::fprintf(out, "| %s | %s | 0 | | | | %s | %s |\n", figure.Label.c_str(), figure.Unit.c_str(),
                targets.c_str(), why.c_str());
            if (figure.Failed.empty())
                json["skipped"] = QString::fromStdString(figure.Skipped);
            else
                json["failed"] = QString::fromStdString(figure.Failed);
            figures.append(json);
            continue;
        }

        const double ours = Median(figure.Ours);
        const double reference = Median(figure.Reference);
        std::string result = figure.Targets.empty() ? "" : "met";
        json["n"] = static_cast<qint64>(figure.Ours.size());
        json["ours"] = jsonNumber(ours);
        json["reference"] = jsonNumber(reference);
        json["ratio"] = jsonNumber(ratio(ours, reference));
        QJsonArray targetsJson;
        for (const Target& target : figure.Targets) {
            const bool met = target.Met(ours, reference);
            if (!met)
                result = "**missed**";
            targetsJson.append(QJsonObject{{"target", QString::fromStdString(target.Text)}, {"met", met}});
        }
        json["targets"] = targetsJson;
        figures.append(json);
        const double r = ratio(ours, reference);
        std::fprintf(out, "| %s | %s | %zu | %s | %s | %s | %s | %s |\n", figure.Label.c_str(), figure.Unit.c_str(),
            figure.Ours.size(), number(ours).c_str(), number(reference).c_str(),
            std::isfinite(r) ? number(r).c_str() : "", targets.c_str(), result.c_str());
    }
    const QJsonObject run{
        {"machine", machineJson}, {"figures", figures}, {"all_met", AllMet()}, {"failed", AnyFailed()}};
    std::fprintf(out, "\n%s\n", QJsonDocument(run).toJson(QJsonDocument::Compact).constData());
    std::fflush(out);
}

/*
 * Collects paired samples, condenses them and judges them against targets. Callers fill the figure
 * that Add hands out; Print and AllMet then pass each measured figure through summarise, which
 * gives the median of each side and the quantiles of the per-pair ratios, and put that summary to
 * the targets' predicates. A figure that is skipped, failed or without samples bypasses the
 * summary and has no say in AllMet, while AnyFailed looks only at the failure text. Print writes
 * table rows as it goes and gathers the JSON alongside, to be written last.
 */
#include "Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

// Shows about three significant digits by dropping decimals as the magnitude grows: 123.4 gives
// 123, 12.34 gives 12.3, 1.234 gives 1.23 and 0.1234 gives 0.123. The format is chosen before
// rounding, so 99.96 comes out as 100.0. NaN fails each comparison and takes the last format.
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

bool measured(const Figure& figure)
{
    return !figure.Ours.empty() && figure.Skipped.empty() && figure.Failed.empty();
}

// Ours over reference; undefined when the reference is zero.
double ratio(double ours, double reference)
{
    return reference != 0 ? ours / reference : NAN;
}

// The value a share p of the sorted values lies at or below, between the two nearest
// where it falls between them; p = 0.5 is the median.
double quantile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return NAN;
    // For 1, 2, 4, 8 and p = 0.5 the position is 1.5, so the result lies halfway between 2 and 4,
    // which is 3.
    const double at = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(at);
    // With p = 1 or a single value there is no upper neighbour to read, so the last value is the
    // answer.
    if (below + 1 >= sorted.size())
        return sorted.back();
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// Sorts its own copy: the figure's samples must keep their order, since a pair is matched by its
// index on both sides.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

// Each pair's ratio, in the order the pairs were taken; pairs without one left out.
std::vector<double> pairRatios(const Figure& figure)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < figure.Ours.size() && i < figure.Reference.size(); ++i)
        if (const double r = ratio(figure.Ours[i], figure.Reference[i]); !std::isnan(r))
            ratios.push_back(r);
    return ratios;
}

// The ratio is the median of the pairs' ratios, not the ratio of the two medians. Ours 1, 2, 9
// against 1, 4, 3 gives ratios 1, 0.5 and 3, so 1, whereas the medians 2 and 3 would give 0.67.
// The spread quantiles need the ratios sorted, which is done once here.
Summary summarise(const Figure& figure)
{
    std::vector<double> ratios = pairRatios(figure);
    std::sort(ratios.begin(), ratios.end());
    return {median(figure.Ours), median(figure.Reference), ratios.size(), quantile(ratios, 0.5), quantile(ratios, 0),
        quantile(ratios, 0.25), quantile(ratios, 0.75), quantile(ratios, 1)};
}

// "least–most; IQR lower–upper" of the pairs' ratios, empty with fewer than two.
std::string spreadText(const Summary& summary)
{
    if (summary.Ratios < 2)
        return "";
    return number(summary.LeastRatio) + "–" + number(summary.MostRatio) + "; IQR " + number(summary.LowerQuartileRatio)
        + "–" + number(summary.UpperQuartileRatio);
}

} // namespace

// In this and the other targets the text carries the rounded limit while the predicate holds the
// exact one by value: a limit of 1.234 reads 1.23 but is compared as 1.234.
Target AtMostReferencePlus(double amount, const char* unit)
{
    return {"≤ ref + " + number(amount) + " " + unit,
        [amount](const Summary& summary) { return summary.Ours <= summary.Reference + amount; }};
}

// When no pair has a ratio, Ratio is NaN and the comparison is false, so the target counts as
// missed; the same holds for RatioAtLeast.
Target RatioAtMost(double limit)
{
    return {"ratio ≤ " + number(limit), [limit](const Summary& summary) { return summary.Ratio <= limit; }};
}

Target RatioAtLeast(double limit)
{
    return {"ratio ≥ " + number(limit), [limit](const Summary& summary) { return summary.Ratio >= limit; }};
}

Target Below(double limit, const char* unit)
{
    return {"< " + number(limit) + " " + unit, [limit](const Summary& summary) { return summary.Ours < limit; }};
}

Target AtLeast(double limit, const char* unit)
{
    return {"≥ " + number(limit) + " " + unit, [limit](const Summary& summary) { return summary.Ours >= limit; }};
}

Figure& Report::Add(std::string key, std::string label, std::string unit, std::vector<Target> targets)
{
    // Appending to a deque leaves references to its existing elements valid, which a vector would
    // not do when it grows.
    figures_.push_back({std::move(key), std::move(label), std::move(unit), std::move(targets), {}, {}, {}, {}});
    return figures_.back();
}

bool Report::AnyFailed() const
{
    return std::any_of(figures_.begin(), figures_.end(), [](const Figure& figure) { return !figure.Failed.empty(); });
}

// Unmeasured figures are passed over, so this is also true when nothing was measured; a caller
// that must notice failures has to ask AnyFailed as well.
bool Report::AllMet() const
{
    for (const Figure& figure : figures_) {
        if (!measured(figure))
            continue;
        const Summary summary = summarise(figure);
        for (const Target& target : figure.Targets)
            if (!target.Met(summary))
                return false;
    }
    return true;
}

void Report::Print(std::FILE* out, const std::string& machine, const QJsonObject& machineJson) const
{
    std::fprintf(out,
        "Machine: %s. Velmira and reference: medians of n alternating runs (Velmira, reference, Velmira, ...); "
        "ratio: the median of the n pairs' ratios (each Velmira run over the reference run taken with it), "
        "with their spread, least to most and the interquartile range.\n\n",
        machine.c_str());
    std::fprintf(out, "| figure | unit | n | Velmira | reference | ratio | ratio spread | target | result |\n");
    std::fprintf(out, "|---|---|--:|--:|--:|--:|--:|---|---|\n");
    QJsonArray figures;
    for (const Figure& figure : figures_) {
        QJsonObject json{{"key", QString::fromStdString(figure.Key)}, {"unit", QString::fromStdString(figure.Unit)}};
        std::string targets;
        for (const Target& target : figure.Targets)
            targets += (targets.empty() ? "" : ", ") + target.Text;

        if (!measured(figure)) {
            // A failure outranks a skip when both texts are set, and the JSON below makes the same
            // choice.
            const std::string why = figure.Failed.empty() ? "skipped: " + figure.Skipped : "FAILED: " + figure.Failed;
            std::fprintf(out, "| %s | %s | 0 | | | | | %s | %s |\n", figure.Label.c_str(), figure.Unit.c_str(),
                targets.c_str(), why.c_str());
            if (figure.Failed.empty())
                json["skipped"] = QString::fromStdString(figure.Skipped);
            else
                json["failed"] = QString::fromStdString(figure.Failed);
            figures.append(json);
            continue;
        }

        const Summary summary = summarise(figure);
        // Stays empty for a figure without targets; otherwise it starts as met, and one missed
        // target changes it for good.
        std::string result = figure.Targets.empty() ? "" : "met";
        json["n"] = static_cast<qint64>(figure.Ours.size());
        json["ours"] = jsonNumber(summary.Ours);
        json["reference"] = jsonNumber(summary.Reference);
        json["ratio"] = jsonNumber(summary.Ratio);
        // One ratio has no spread, so these keys are absent below two pairs, and a reader of the
        // JSON must allow for that. The ratios are listed in the order the pairs were taken, not
        // sorted.
        if (summary.Ratios >= 2) {
            json["ratio_min"] = jsonNumber(summary.LeastRatio);
            json["ratio_q1"] = jsonNumber(summary.LowerQuartileRatio);
            json["ratio_q3"] = jsonNumber(summary.UpperQuartileRatio);
            json["ratio_max"] = jsonNumber(summary.MostRatio);
            QJsonArray ratios;
            for (const double r : pairRatios(figure))
                ratios.append(jsonNumber(r));
            json["ratios"] = ratios;
        }
        QJsonArray targetsJson;
        for (const Target& target : figure.Targets) {
            const bool met = target.Met(summary);
            if (!met)
                result = "**missed**";
            targetsJson.append(QJsonObject{{"target", QString::fromStdString(target.Text)}, {"met", met}});
        }
        json["targets"] = targetsJson;
        figures.append(json);
        std::fprintf(out, "| %s | %s | %zu | %s | %s | %s | %s | %s | %s |\n", figure.Label.c_str(),
            figure.Unit.c_str(), figure.Ours.size(), number(summary.Ours).c_str(), number(summary.Reference).c_str(),
            std::isfinite(summary.Ratio) ? number(summary.Ratio).c_str() : "", spreadText(summary).c_str(),
            targets.c_str(), result.c_str());
    }
    const QJsonObject run{
        {"machine", machineJson}, {"figures", figures}, {"all_met", AllMet()}, {"failed", AnyFailed()}};
    std::fprintf(out, "\n%s\n", QJsonDocument(run).toJson(QJsonDocument::Compact).constData());
    std::fflush(out);
}

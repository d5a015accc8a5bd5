#pragma once

// The figures of a run, their medians, the spread of their pairs' ratios and their
// targets, printed as a Markdown table for people and as one JSON line for programs.

#include <QJsonObject>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// A figure's samples summed up: the median of each side, and of the ratios of its
// pairs (each of Velmira's runs over the reference's taken with it), so that a change
// in the machine's load between pairs cancels out, with how far those ratios spread.
struct Summary {
    double Ours = 0;
    double Reference = 0;
    size_t Ratios = 0; // the pairs with a ratio: those whose reference is not 0
    double Ratio = 0; // NaN when no pair has one
    double LeastRatio = 0;
    double LowerQuartileRatio = 0;
    double UpperQuartileRatio = 0;
    double MostRatio = 0;
};

struct Target {
    std::string Text;
    std::function<bool(const Summary&)> Met;
};

Target AtMostReferencePlus(double amount, const char* unit);
Target RatioAtMost(double ratio);
Target RatioAtLeast(double ratio);
Target Below(double limit, const char* unit);
Target AtLeast(double limit, const char* unit);

struct Figure {
    std::string Key; // the JSON name
    std::string Label;
    std::string Unit;
    std::vector<Target> Targets;
    std::vector<double> Ours;
    std::vector<double> Reference;
    // Set when the figure has no samples: why it was skipped, or what failed.
    std::string Skipped;
    std::string Failed;

    void Add(double ours, double reference)
    {
        Ours.push_back(ours);
        Reference.push_back(reference);
    }
};

class Report {
public:
    // Figures keep their place in memory, so callers may hold on to them.
    Figure& Add(std::string key, std::string label, std::string unit, std::vector<Target> targets = {});

    void Print(std::FILE* out, const std::string& machine, const QJsonObject& machineJson) const;
    bool AnyFailed() const;
    bool AllMet() const;

private:
    std::deque<Figure> figures_;
};

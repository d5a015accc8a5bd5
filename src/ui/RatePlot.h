#pragma once

#include <QWidget>

class QPainter;

#include <deque>

// A small plot of a rate history, oldest point at the left, one point a second,
// scaled to its own peak. Drawn by itself so the program needs no chart library,
// on a panel of its own so the line shows on a selected line and in any palette.
class RatePlot : public QWidget {
    Q_OBJECT

public:
    explicit RatePlot(const QString& name, QWidget* parent = nullptr);

    // Shows the points; the accessible description is RateSummary of them.
    void SetPoints(const std::deque<double>& points, int capacity);
    // For each point, whether loss was seen in its second: marked under the line
    // by a red triangle on the axis, a shape that does not need its colour seen.
    void SetLosses(const std::deque<bool>& losses);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLosses(QPainter& painter, const QRectF& area, double firstX, double step) const;

    std::deque<double> points_;
    std::deque<bool> losses_;
    int capacity_ = 1;
    double peak_ = 0;
};

// What a screen reader hears of a rate history: "250/s now; over the last 120 s
// lowest 0/s, highest 300/s", or "no datagrams yet" before the first point.
QString RateSummary(const std::deque<double>& points);

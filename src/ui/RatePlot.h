#pragma once

#include <QWidget>

#include <deque>

// A small plot of a rate history, oldest point at the left, one point a second,
// scaled to its own peak. Drawn by itself so the program needs no chart library.
class RatePlot : public QWidget {
    Q_OBJECT

public:
    explicit RatePlot(const QString& name, QWidget* parent = nullptr);

    // Shows the points; the accessible description gives the newest and the peak.
    void SetPoints(const std::deque<double>& points, int capacity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::deque<double> points_;
    int capacity_ = 1;
    double peak_ = 0;
};

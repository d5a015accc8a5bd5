#pragma once

#include <QObject>
#include <QString>
#include <QTime>

#include <chrono>
#include <deque>

// What happened to the rows, one line per event, from the moment the program
// starts, for lining up with packet captures. The places that record are the
// main thread's own handlers and the workers' hand-overs, so the log lives on
// the main thread only and needs no lock.
class EventLog : public QObject {
    Q_OBJECT

public:
    static constexpr int Capacity = 10000;
    // For events of the program rather than of one row.
    static constexpr int NoRow = -1;

    explicit EventLog(QObject* parent = nullptr);

    // Adds a line stamped with the local time now. row is 0 for CH1, or NoRow.
    // Main thread only.
    void Record(int row, const QString& what);
    // Adds a line stamped with the local time of the moment given: when it
    // happened, which a worker's hand-over may bring a little later. Lines stay
    // in the order they are recorded.
    void Record(int row, const QString& what, std::chrono::system_clock::time_point at);

    // The last Capacity lines, oldest first.
    const std::deque<QString>& Lines() const { return lines_; }

    // "HH:MM:SS.mmm CH1 what" for row 0, "HH:MM:SS.mmm what" for NoRow; line
    // breaks in what become spaces.
    static QString FormatLine(const QTime& at, int row, const QString& what);

signals:
    void LineAdded(const QString& line);

private:
    std::deque<QString> lines_;
};

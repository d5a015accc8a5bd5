#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP as an ordinary event of the main thread, so a run
// that is told to stop leaves its channels and reports before it ends. Blocked in
// every thread (the threads started later inherit the mask) and read through a
// signalfd.
class StopSignals : public QObject {
    Q_OBJECT

public:
    // Blocks the signals in the calling thread; call before any other thread starts.
    static void Block();

    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void Stop(int signal);

private:
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

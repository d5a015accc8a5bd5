#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QSocketNotifier;

// Runs functions of other threads on the main thread and lets the caller wait for
// them. The functions pass through a queue guarded by a std::mutex and the main
// thread is woken through an eventfd, so every hand-over is a synchronisation that
// ThreadSanitizer can see (Qt's queued calls synchronise inside uninstrumented code).
class MainThreadHandOver : public QObject {
public:
    // Created on the main thread, before any other thread hands anything over.
    MainThreadHandOver();
    ~MainThreadHandOver() override;

    // Runs the method on the main thread and returns once it has run; on the main
    // thread itself it runs at once.
    void Run(const std::function<void()>& method);
    // Runs the method on the main thread without waiting for it, after everything
    // the calling thread handed over before; on the main thread itself it runs at once.
    void Post(std::function<void()> method);

private:
    // Each waiter has its own condition: with one shared by all, every hand-over's
    // end would wake every waiting thread (a thousand channels ending at once).
    struct Pending {
        const std::function<void()>* method;
        bool done = false;
        std::condition_variable finished;
    };
    // Either a caller waits for it (waiting), or the hand-over owns it (posted).
    struct Item {
        Pending* waiting = nullptr;
        std::function<void()> posted;
    };

    void serve();

    std::mutex mutex_;
    std::deque<Item> queue_;
    int wake_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

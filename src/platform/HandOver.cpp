/*
 * Lets other threads run functions on the thread this object lives on. Run and Post queue an item
 * under the mutex and write to the eventfd; the notifier then calls serve, which empties the queue
 * in order.
 */
#include "HandOver.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>

MainThreadHandOver::MainThreadHandOver()
    : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wake_ < 0)
        throw std::runtime_error("eventfd() failed");
    notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { serve(); });
}

MainThreadHandOver::~MainThreadHandOver()
{
    delete notifier_;
    close(wake_);
}

void MainThreadHandOver::Run(const std::function<void()>& method)
{
    if (QThread::currentThread() == thread()) {
        method();
        return;
    }
    Pending pending{&method, false, {}};
    std::unique_lock lock(mutex_);
    queue_.push_back({&pending, {}});
    eventfd_write(wake_, 1);
    // The wait releases the mutex, which serve needs to reach the item; pending lives on this
    // stack, so returning before done is set would leave serve a dangling pointer.
    pending.finished.wait(lock, [&] { return pending.done; });
}

void MainThreadHandOver::Post(std::function<void()> method)
{
    if (QThread::currentThread() == thread()) {
        method();
        return;
    }
    const std::lock_guard lock(mutex_);
    queue_.push_back({nullptr, std::move(method)});
    eventfd_write(wake_, 1);
}

void MainThreadHandOver::serve()
{
    eventfd_t ignored = 0;
    // Resets the counter before the queue is drained: several writes may become one wake, and a
    // later one wakes again.
    eventfd_read(wake_, &ignored);
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        Item item = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while the function runs, so that other threads can queue meanwhile.
        lock.unlock();
        if (!item.waiting) {
            item.posted();
            lock.lock();
            continue;
        }
        (*item.waiting->method)();
        lock.lock();
        // Under the lock: the waiter, and its condition with it, is gone once it
        // can take the lock again.
        item.waiting->done = true;
        item.waiting->finished.notify_one();
    }
}

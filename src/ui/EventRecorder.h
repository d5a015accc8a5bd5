#pragma once

#include <functional>

class ChannelStatusBoard;
class EventLog;
struct MessageBoxRequest;

// Records every box shown in the event log, as the row's whose button handler or
// whose worker asked for it, stamped when it was asked for. Main thread only.
class EventRecorder {
public:
    EventRecorder(EventLog& log, const ChannelStatusBoard& rows);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    // Runs a handler of a row's button; a box it shows is the row's.
    void Handle(int row, const std::function<void()>& handler);

private:
    void recordBox(const MessageBoxRequest& request);

    EventLog& log_;
    const ChannelStatusBoard& rows_;
    int rowInHand_;
};

/*
 * Holds the application's OnBoxShown hook from construction to destruction and logs the boxes it
 * reports, finding each one's row by the thread that asked for it.
 */
#include "EventRecorder.h"

#include "Application.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "engine/EventText.h"

#include <QScopedValueRollback>

EventRecorder::EventRecorder(EventLog& log, const ChannelStatusBoard& rows)
    : log_(log)
    , rows_(rows)
    , rowInHand_(EventLog::NoRow)
{
    Application->OnBoxShown = [this](const MessageBoxRequest& request) { recordBox(request); };
}

EventRecorder::~EventRecorder()
{
    Application->OnBoxShown = nullptr;
}

void EventRecorder::Handle(int row, const std::function<void()>& handler)
{
    // Puts the former row back even when the handler throws, so a later box is not logged under
    // this row.
    const QScopedValueRollback inHand(rowInHand_, row);
    handler();
}

void EventRecorder::recordBox(const MessageBoxRequest& request)
{
    int row = EventLog::NoRow;
    // On this thread the handler in progress tells the row, or NoRow outside one; for another
    // thread the row is the one with a worker on it.
    if (request.CallingThread == std::this_thread::get_id())
        row = rowInHand_;
    else
        for (int index = 0; index < rows_.RowCount(); ++index)
            if (rows_.Row(index).HasWorkerOn(request.CallingThread))
                row = index;
    log_.Record(
        row, EventText::Box(QString::fromStdString(request.Caption), QString::fromStdString(request.Text)), request.At);
}

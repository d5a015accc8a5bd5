#pragma once

// One row of a status board, its worker started on a real link; the row's log
// lines are kept without their time and row.

#include "OnTheLink.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "support/BoxRecorder.h"
#include "support/Worker.h"

#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class RowOnTheLink : public OnTheLink {
protected:
    RowOnTheLink()
    {
        QObject::connect(&log, &EventLog::LineAdded, &log,
            [this](const QString& line) { events.push_back(line.mid(17).toStdString()); });
    }

    // Starts the row's worker on the channel and waits until the row shows it joined.
    void StartRow(const ChannelSettings& channel)
    {
        settings = channel;
        TMC_Thread* started = SetUpWorker(new TMC_Thread(true), settings, row);
        board.Row(0).Start(*started);
        started->Resume();
        worker = started;
        ASSERT_TRUE(Reaches(ChannelState::Joined));
    }

    // Refreshes until the row shows the state.
    bool Reaches(ChannelState state, const std::function<bool(const ChannelStatus&)>& also = {})
    {
        return WaitUntil([&] {
            board.Refresh();
            return status().State == state && (!also || also(status()));
        });
    }

    // Leave, as the window does it: the row is idle at once.
    void Leave() { board.Row(0).Stop(); }

    const ChannelStatus& status() const { return board.Status(0); }
    std::string sentence() const { return DescribeStatus(status()); }

    ChannelSettings settings;
    EventLog log;
    ChannelStatusBoard board{log};
    std::vector<std::string> events;
    RowButtons row;
    BoxRecorder boxes;
    QPointer<TMC_Thread> worker;
};

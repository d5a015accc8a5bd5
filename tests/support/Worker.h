#pragma once

#include "engine/MC_Thread.h"

#include <QPointer>
#include <QPushButton>

#include <string>

struct ChannelSettings {
    std::string Group;
    std::string Port;
    std::string Source;
    int InterfaceIndex;
};

// A channel row's two buttons, as the window shows them.
struct RowButtons {
    QPushButton Join{"Join"};
    QPushButton Leave{"Leave"};

    RowButtons() { ShowActive(); }
    void ShowActive()
    {
        Join.setEnabled(false);
        Leave.setEnabled(true);
    }
    bool Idle() const { return Join.isEnabled() && !Leave.isEnabled(); }
    bool Active() const { return !Join.isEnabled() && Leave.isEnabled(); }
};

// Hands the settings and buttons to a suspended worker that frees itself when it
// ends, as the window does; the worker is not resumed yet.
inline TMC_Thread* SetUpWorker(TMC_Thread* worker, const ChannelSettings& settings, RowButtons& row)
{
    worker->FreeOnTerminate = true;
    worker->SetMC_Address(settings.Group);
    worker->SetMC_Port(settings.Port);
    worker->SetSRC_Address(settings.Source);
    worker->SetIFNUM(settings.InterfaceIndex);
    worker->SetJoinButton(&row.Join);
    worker->SetLeaveButton(&row.Leave);
    return worker;
}

// SetUpWorker, then resumes it.
inline QPointer<TMC_Thread> StartWorker(TMC_Thread* worker, const ChannelSettings& settings, RowButtons& row)
{
    SetUpWorker(worker, settings, row)->Resume();
    return worker;
}

// Stops every worker still running when it goes out of scope, so that a test that
// ends early never leaves one using the buttons or boxes about to be destroyed.
// Declared after them, it goes first.
struct StopWorkersAtEnd {
    StopWorkersAtEnd() = default;
    StopWorkersAtEnd(const StopWorkersAtEnd&) = delete;
    StopWorkersAtEnd& operator=(const StopWorkersAtEnd&) = delete;
    ~StopWorkersAtEnd() { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }
};

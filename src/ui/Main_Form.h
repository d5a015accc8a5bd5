#pragma once

#include "ChannelStatusLights.h"
#include "Controls.h"
#include "EventRecorder.h"
#include "MonitorWindow.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "engine/MC_Thread.h"

#include "ui_Main_Form.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <optional>
#include <string>

// The program's window: three channel rows, each starting a channel worker on Join
// and stopping it on Leave. The components are the fields of the layout; each row
// is one ChannelRow, which holds its worker, status, rates and events.
class TMainForm : public QMainWindow, public Ui::TMainForm {
public:
    TMainForm();
    ~TMainForm() override;

    // The components of one channel row, as the user sees them.
    struct Row {
        TLabel* Name;
        TEdit* Address;
        TEdit* Port;
        TEdit* Source;
        TEdit* Ifnum;
        TButton* Join;
        TButton* Leave;
    };
    // CH1, CH2 and CH3, in that order: the one table of the rows' components.
    const std::array<Row, ChannelRowCount>& Rows() const { return rows_; }

    void FormCreate();
    void Group1_Join_ButtonClick(TObject* Sender);
    void Group2_Join_ButtonClick(TObject* Sender);
    void Group3_Join_ButtonClick(TObject* Sender);
    void Group1_Leave_ButtonClick(TObject* Sender);
    void Group2_Leave_ButtonClick(TObject* Sender);
    void Group3_Leave_ButtonClick(TObject* Sender);
    void File1Click(TObject* Sender);
    void AboutVelmira1Click(TObject* Sender);
    void Channels1Click(TObject* Sender);
    std::string GetErrorMessage(int code);

    // The channel rows: each row's worker, status, rate history and events.
    ChannelStatusBoard& Board() { return board_; }
    // The lights left of the rows' labels.
    ChannelStatusLights& Status() { return *statusLights_; }
    // The event log, from the program's start.
    EventLog& Log() { return log_; }
    // The channel monitor's window; null until first opened.
    MonitorWindow* Monitor() const { return monitor_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void StartChannel(int index);
    void StopChannel(int index);
    void OnClick(QAbstractButton* button, int index, void (TMainForm::*handler)(TObject*));
    void OnTrigger(QAction* item, void (TMainForm::*handler)(TObject*));
    void NameForScreenReaders();

    std::array<Row, ChannelRowCount> rows_{};
    bool shown_ = false;
    // Before everything that records into it.
    EventLog log_;
    ChannelStatusBoard board_{log_};
    // Before FormCreate, so a box it shows is logged too.
    EventRecorder recorder_{log_, board_};
    ChannelStatusLights* statusLights_ = nullptr;
    QPointer<MonitorWindow> monitor_;
};

extern TMainForm* MainForm;

#pragma once

#include "ChannelMonitor.h"
#include "ChannelStatusLights.h"
#include "engine/MC_Thread.h"
#include "platform/Controls.h"

#include "ui_Main_Form.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <memory>
#include <string>

// The program's window: three channel rows, each starting a channel worker on Join
// and stopping it on Leave. The components are the fields of the layout.
class TMainForm : public QMainWindow, public Ui::TMainForm {
public:
    TMainForm();
    ~TMainForm() override;

    // The components of one channel row, as the user sees them.
    struct Row {
        TEdit* Address;
        TEdit* Port;
        TEdit* Source;
        TEdit* Ifnum;
        TButton* Join;
        TButton* Leave;
    };
    // CH1, CH2 and CH3, in that order.
    std::array<Row, 3> Rows() const;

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

    // The rows' status, shown by the lights left of their labels.
    ChannelStatusLights& Status() { return *statusLights_; }
    // The channel monitor: its event log from the start, its window once opened.
    ChannelMonitor& Monitor() { return *monitor_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The components of one row and its latest worker.
    struct ChannelRow : Row {
        QPointer<TMC_Thread>& Thread;
    };

    void StartChannel(const ChannelRow& row);
    void StopChannel(const ChannelRow& row);
    void OnClick(QAbstractButton* button, void (TMainForm::*handler)(TObject*));
    void OnTrigger(QAction* item, void (TMainForm::*handler)(TObject*));
    void NameForScreenReaders();
    // The row of a Join or Leave button.
    int RowOf(const QAbstractButton* button) const;

    // Cleared when the worker frees itself, so a finished worker is never used.
    QPointer<TMC_Thread> Group1_Thread;
    QPointer<TMC_Thread> Group2_Thread;
    QPointer<TMC_Thread> Group3_Thread;
    bool shown_ = false;
    ChannelStatusLights* statusLights_ = nullptr;
    std::unique_ptr<ChannelMonitor> monitor_;
};

extern TMainForm* MainForm;

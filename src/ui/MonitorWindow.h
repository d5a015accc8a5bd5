#pragma once

#include "engine/ChannelRow.h"
#include "ui/ChannelTableModel.h"
#include "ui/ServicesTableModel.h"

#include <QSortFilterProxyModel>
#include <QWidget>

#include <array>
#include <functional>

class ChannelTableView;
class EventLog;
class QLabel;
class QPlainTextEdit;
class QTableView;
class RatePlot;

// The channel monitor: every row's figures in a table with a rate plot per row,
// the MPEG-TS services of the current line's row under it, and the event log below. It reads the status only while
// shown, each time the status moved on, and holds nothing while hidden; the log and each row's rate history are kept by
// their owners from the program's start.
class MonitorWindow : public QWidget {
    Q_OBJECT

public:
    // A row's rate history, as its row holds it.
    using RatesSource = std::function<const RateSeries&(int row)>;

    MonitorWindow(ChannelTableModel::StatusSource status, RatesSource rates, EventLog& log, QWidget* parent = nullptr);

    // Shows the window, or brings it to the front when it is already shown.
    void Open();
    // The rows' status was read afresh: shown at once while the window is open.
    void StatusChanged();

    ChannelTableView* Table() const { return table_; }
    QTableView* Services() const { return servicesView_; }
    QPlainTextEdit* Log() const { return log_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showServices();

    ChannelTableModel model_;
    QSortFilterProxyModel sorted_;
    RatesSource rates_;
    EventLog& events_;
    ChannelTableView* table_;
    std::array<RatePlot*, ChannelRowCount> plots_{};
    ServicesTableModel services_;
    int servicesRow_ = 0; // the current line's row; CH1 before any line is current
    QLabel* servicesLabel_;
    QTableView* servicesView_;
    QPlainTextEdit* log_;
    bool open_ = false;
    // Centred on its screen when first opened; where the user left it afterwards.
    bool placed_ = false;
    QMetaObject::Connection logFeed_;
};

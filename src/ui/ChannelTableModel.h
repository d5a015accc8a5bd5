#pragma once

#include "engine/ChannelRow.h"
#include "engine/ChannelStatus.h"

#include <QAbstractTableModel>

#include <array>
#include <chrono>
#include <deque>
#include <functional>

// The rows' status as a table, one line per row, idle rows included.
// It shows the values it read at the last Refresh, so the cells of a line
// always belong to one moment.
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using StatusSource = std::function<ChannelStatus(int row)>;
    // A row's rate history, one point a second, oldest first.
    using HistorySource = std::function<const std::deque<double>&(int row)>;
    using Clock = std::chrono::steady_clock;
    // How long a row's new state must hold before its line takes the state's
    // place when sorted by state, so a flapping link does not make lines jump.
    static constexpr std::chrono::seconds StateHold{3};

    enum Column {
        RowColumn,
        StateColumn,
        SourceColumn,
        GroupColumn,
        PortColumn,
        InterfaceColumn,
        HeldColumn,
        DatagramsColumn,
        BytesColumn,
        RateColumn,
        // Shows no text: the window draws the row's rate plot over it. Screen
        // readers hear the rate now and the history's lowest and highest.
        PlotColumn,
        PayloadColumn,
        // In the payload's units: datagrams, or TS packets for MPEG-TS; empty
        // without sequence numbers.
        // "at least" for bare MPEG-TS, "about" for an estimate.
        LostColumn,
        // The channel's own datagrams; the socket's drops, every sender's, apart.
        DroppedColumn,
        SocketDropsColumn,
        // The RTP kinds' datagrams that came after a later one within the reorder
        // window, or after being counted lost; repeated datagrams (bare MPEG-TS too).
        OutOfOrderColumn,
        LateColumn,
        DuplicatesColumn,
        RestartsColumn, // RTP kinds
        // The MPEG-TS kinds' first-priority indicators, in TR 101 290's order;
        // continuity errors with those no loss explains.
        SyncLossColumn,
        SyncByteColumn,
        PatColumn,
        ContinuityErrorsColumn,
        PmtColumn,
        PidColumn,
        LongestGapColumn,
        JitterColumn, // RTP kinds, once the clock rate is known
        OtherSendersColumn,
        // What the kernel granted of the receive queue asked for, and why less.
        QueueColumn,
        LastSenderColumn,
        SinceLastColumn,
        ColumnCount
    };
    static constexpr int RowCount = ChannelRowCount;
    // The raw value of a cell, so numbers sort as numbers.
    static constexpr int SortRole = Qt::UserRole;

    explicit ChannelTableModel(StatusSource source, HistorySource histories = {}, QObject* parent = nullptr);

    // Reads every row's status afresh.
    void Refresh(Clock::time_point now = Clock::now());
    // A row's status as read at the last Refresh.
    const ChannelStatus& Status(int row) const { return statuses_.at(static_cast<size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // The state a line sorts by, and a newer one waiting out StateHold.
    struct SortPlace {
        ChannelState State = ChannelState::Idle;
        ChannelState Pending = ChannelState::Idle;
        Clock::time_point PendingSince;
    };

    QString text(int row, int column) const;
    QVariant sortValue(int row, int column) const;
    QString rateSummary(int row) const;
    // Whether the line's sort place moved on.
    static bool follow(SortPlace& place, ChannelState state, Clock::time_point now);

    StatusSource source_;
    HistorySource histories_;
    std::array<ChannelStatus, RowCount> statuses_;
    std::array<SortPlace, RowCount> sortPlaces_;
};

#pragma once

#include "engine/ChannelRow.h"
#include "engine/ChannelStatus.h"

#include <QAbstractTableModel>

#include <array>
#include <functional>

// The rows' status as a table, one line per row, idle rows included.
// It shows the values it read at the last Refresh, so the cells of a line
// always belong to one moment.
class ChannelTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using StatusSource = std::function<ChannelStatus(int row)>;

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
        // Holds no text: the window draws the row's rate plot over it.
        PlotColumn,
        DroppedColumn,
        LastSenderColumn,
        SinceLastColumn,
        ColumnCount
    };
    static constexpr int RowCount = ChannelRowCount;
    // The raw value of a cell, so numbers sort as numbers.
    static constexpr int SortRole = Qt::UserRole;

    explicit ChannelTableModel(StatusSource source, QObject* parent = nullptr);

    // Reads every row's status afresh.
    void Refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString text(int row, int column) const;
    QVariant sortValue(int row, int column) const;

    StatusSource source_;
    std::array<ChannelStatus, RowCount> statuses_;
};

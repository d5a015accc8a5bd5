#include "ui/ChannelTableModel.h"

#include <limits>
#include <utility>

namespace {

bool hasChannel(const ChannelStatus& status)
{
    return !status.Source.empty() || !status.Group.empty();
}

QString interfaceText(const ChannelStatus& status)
{
    if (status.InterfaceIndex == 0)
        return {};
    if (status.InterfaceName.empty())
        return QStringLiteral("no interface (%1)").arg(status.InterfaceIndex);
    return QStringLiteral("%1 (%2), %3, %4")
        .arg(QString::fromStdString(status.InterfaceName), QString::number(status.InterfaceIndex),
            status.InterfaceUp ? QStringLiteral("up") : QStringLiteral("down"),
            status.Mldv1Forced ? QStringLiteral("MLDv1 forced") : QStringLiteral("MLD auto"));
}

QString heldText(const ChannelStatus& status)
{
    if (!hasChannel(status))
        return {};
    if (!status.HeldByKernel)
        return QStringLiteral("unknown");
    return *status.HeldByKernel ? QStringLiteral("yes") : QStringLiteral("no");
}

bool isNumber(int column)
{
    switch (column) {
    case ChannelTableModel::PortColumn:
    case ChannelTableModel::DatagramsColumn:
    case ChannelTableModel::BytesColumn:
    case ChannelTableModel::RateColumn:
    case ChannelTableModel::DroppedColumn:
    case ChannelTableModel::SinceLastColumn:
        return true;
    default:
        return false;
    }
}

} // namespace

ChannelTableModel::ChannelTableModel(StatusSource source, QObject* parent)
    : QAbstractTableModel(parent)
    , source_(std::move(source))
{
    for (int row = 0; row < RowCount; ++row)
        statuses_[static_cast<size_t>(row)] = source_(row);
}

// Only a line whose values changed is announced, so an open monitor with quiet
// rows redraws nothing.
void ChannelTableModel::Refresh()
{
    for (int row = 0; row < RowCount; ++row) {
        ChannelStatus status = source_(row);
        auto& shown = statuses_[static_cast<size_t>(row)];
        if (status == shown)
            continue;
        shown = std::move(status);
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : RowCount;
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return text(index.row(), index.column());
    case SortRole:
        return sortValue(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (isNumber(index.column()) ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return {};
    }
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QStringLiteral("CH%1").arg(section + 1);
    static const char* const titles[ColumnCount]
        = {"Row", "State", "Source", "Group", "Port", "Interface", "Held by kernel", "Datagrams", "Bytes", "Rate (/s)",
            "Last 120 s", "Dropped by kernel", "Last sender", "Since last"};
    return QString::fromLatin1(titles[section]);
}

QString ChannelTableModel::text(int row, int column) const
{
    const ChannelStatus& status = statuses_[static_cast<size_t>(row)];
    switch (column) {
    case RowColumn:
        return QStringLiteral("CH%1").arg(row + 1);
    case StateColumn:
        return QString::fromLatin1(StateWord(status.State));
    case SourceColumn:
        return QString::fromStdString(status.Source);
    case GroupColumn:
        return QString::fromStdString(status.Group);
    case PortColumn:
        return hasChannel(status) ? QString::number(status.Port) : QString();
    case InterfaceColumn:
        return interfaceText(status);
    case HeldColumn:
        return heldText(status);
    case DatagramsColumn:
        return QString::number(status.Datagrams);
    case BytesColumn:
        return QString::number(status.Bytes);
    case RateColumn:
        return QString::fromStdString(RateText(status.Rate));
    case DroppedColumn:
        return QString::number(status.Dropped);
    case LastSenderColumn:
        return QString::fromStdString(status.LastSender);
    case SinceLastColumn:
        return status.SecondsSinceLast ? QStringLiteral("%1 s").arg(*status.SecondsSinceLast, 0, 'f', 1) : QString();
    default:
        return {};
    }
}

QVariant ChannelTableModel::sortValue(int row, int column) const
{
    const ChannelStatus& status = statuses_[static_cast<size_t>(row)];
    switch (column) {
    case RowColumn:
        return row;
    case StateColumn:
        return static_cast<int>(status.State);
    case PortColumn:
        return hasChannel(status) ? status.Port : -1;
    case DatagramsColumn:
        return QVariant::fromValue<qulonglong>(status.Datagrams);
    case BytesColumn:
        return QVariant::fromValue<qulonglong>(status.Bytes);
    case RateColumn:
        return status.Rate;
    case DroppedColumn:
        return QVariant::fromValue<qulonglong>(status.Dropped);
    case SinceLastColumn:
        // A row that never received sorts after every row that did.
        return status.SecondsSinceLast.value_or(std::numeric_limits<double>::infinity());
    default:
        return text(row, column);
    }
}

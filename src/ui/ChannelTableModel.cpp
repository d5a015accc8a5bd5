/*
 * Presents the channel rows as a flat Qt table. The constructor and Refresh copy each row's status
 * from the source function into statuses_, and data answers from that copy, so cells change only
 * through Refresh; the rate summary alone is read from the histories on request. Display text and
 * sort values are made apart, text for reading and sortValue mostly as raw numbers. The State
 * column sorts by a separate state in sortPlaces_, which follow moves only once a new state has
 * lasted, so a flickering row keeps its place.
 */
#include "ui/ChannelTableModel.h"

#include "ui/RatePlot.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Either name alone is enough. With both empty, the port and kernel cells stay blank and the port
// sorts as -1.
bool hasChannel(const ChannelStatus& status)
{
    return !status.Source.empty() || !status.Group.empty();
}

QString interfaceText(const ChannelStatus& status)
{
    // Index 0 gives a blank cell; an index whose name is empty, say 7, reads "no interface (7)".
    if (status.InterfaceIndex == 0)
        return {};
    if (status.InterfaceName.empty())
        return QStringLiteral("no interface (%1)").arg(status.InterfaceIndex);
    // All four values go in through one call, which fills the places in a single pass; with
    // chained calls, a name containing %2 would have that part replaced by a later value.
    return QStringLiteral("%1 (%2), %3, %4")
        .arg(QString::fromStdString(status.InterfaceName), QString::number(status.InterfaceIndex),
            status.InterfaceUp ? QStringLiteral("up") : QStringLiteral("down"),
            QString::fromLatin1(MldModeText(status.Mld)));
}

QString heldText(const ChannelStatus& status)
{
    if (!hasChannel(status))
        return {};
    // This tests whether an answer is there, not what it is: an empty optional reads "unknown",
    // and only a filled one is dereferenced below.
    if (!status.HeldByKernel)
        return QStringLiteral("unknown");
    return *status.HeldByKernel ? QStringLiteral("yes") : QStringLiteral("no");
}

// Decides alignment only: the listed columns go to the right so their digits line up. A new
// numeric column has to be added here too.
bool isNumber(int column)
{
    switch (column) {
    case ChannelTableModel::PortColumn:
    case ChannelTableModel::DatagramsColumn:
    case ChannelTableModel::BytesColumn:
    case ChannelTableModel::RateColumn:
    case ChannelTableModel::LostColumn:
    case ChannelTableModel::DroppedColumn:
    case ChannelTableModel::SocketDropsColumn:
    case ChannelTableModel::OutOfOrderColumn:
    case ChannelTableModel::LateColumn:
    case ChannelTableModel::DuplicatesColumn:
    case ChannelTableModel::RestartsColumn:
    case ChannelTableModel::SyncLossColumn:
    case ChannelTableModel::SyncByteColumn:
    case ChannelTableModel::PatColumn:
    case ChannelTableModel::ContinuityErrorsColumn:
    case ChannelTableModel::PmtColumn:
    case ChannelTableModel::PidColumn:
    case ChannelTableModel::LongestGapColumn:
    case ChannelTableModel::JitterColumn:
    case ChannelTableModel::OtherSendersColumn:
    case ChannelTableModel::SinceLastColumn:
        return true;
    default:
        return false;
    }
}

// Before the first datagram nothing is known of the payload.
bool payloadKnown(const ChannelStatus& status)
{
    // A blank needs both: no datagram yet and still recognising. After the first datagram, the
    // recognising state is shown by its own name.
    return status.Datagrams != 0 || status.Payload != StreamPayload::Recognising;
}

bool hasRtpSequence(const ChannelStatus& status)
{
    return status.Payload == StreamPayload::Rtp || status.Payload == StreamPayload::MpegTsOverRtp;
}

// A blank cell says the count does not apply to this payload, where a 0 would read as counted and
// none found.
QString countText(bool shown, uint64_t count)
{
    return shown ? QString::number(count) : QString();
}

// In the payload's unit, said as the sentence says it.
QString lostText(const ChannelStatus& status)
{
    if (!HasSequenceNumbers(status.Payload))
        return {};
    const QString count = QString::number(status.LostInNetwork);
    // Tested first, so an estimate is never also worded as a lower bound: an estimated 12 reads
    // "about 12". Otherwise bare MPEG-TS gives "at least 1 TS packet" or "at least 5 TS packets".
    if (status.LossEstimated)
        return QStringLiteral("about ") + count;
    // A lower bound of none is none.
    if (status.Payload == StreamPayload::MpegTs && status.LostInNetwork != 0)
        return QStringLiteral("at least %1 %2")
            .arg(count, status.LostInNetwork == 1 ? QStringLiteral("TS packet") : QStringLiteral("TS packets"));
    return count;
}

QString continuityText(const ChannelStatus& status)
{
    if (!CarriesTs(status.Payload))
        return {};
    const uint64_t errors = status.Indicators.ContinuityErrors;
    // With 7 errors, 2 of them unexplained, the cell reads "7 (2 without loss)"; with none
    // unexplained it reads "7".
    if (status.UnexplainedContinuityErrors == 0)
        return QString::number(errors);
    return QStringLiteral("%1 (%2 without loss)").arg(errors).arg(status.UnexplainedContinuityErrors);
}

// "at least" when other senders shared the socket of bare MPEG-TS, as the sentence says it.
QString droppedText(const ChannelStatus& status)
{
    const QString count = QString::number(status.Dropped);
    // "At least 0" would say nothing, so 0 stays bare; 5 reads "at least 5" when it is a bound and
    // "5" when not.
    return status.DroppedByHostIsBound && status.Dropped != 0 ? QStringLiteral("at least ") + count : count;
}

// Whole milliseconds from 10 ms up, finer below, as a rate is written.
QString millisecondsText(double ms)
{
    return QString::fromStdString(RateText(ms)) + QStringLiteral(" ms");
}

QString gapText(const ChannelStatus& status)
{
    // Nanoseconds to milliseconds: 2500000 becomes 2.5 before RateText writes it. A gap of 0
    // leaves the cell blank.
    return status.LongestGapNs > 0 ? millisecondsText(static_cast<double>(status.LongestGapNs) / 1e6) : QString();
}

QString jitterText(const ChannelStatus& status)
{
    return status.HasJitter ? QStringLiteral("%1 ms").arg(status.JitterSeconds * 1000, 0, 'f', 2) : QString();
}

} // namespace

// Reads every row at once, so source must be callable already, and the cells are filled before the
// first Refresh. histories may be empty, which leaves the rate summary blank.
ChannelTableModel::ChannelTableModel(StatusSource source, HistorySource histories, QObject* parent)
    : QAbstractTableModel(parent)
    , source_(std::move(source))
    , histories_(std::move(histories))
{
    for (int row = 0; row < RowCount; ++row) {
        const auto line = static_cast<size_t>(row);
        statuses_[line] = source_(row);
        // Pending equal to State means no change is under way, so follow sets PendingSince before
        // it ever reads it.
        sortPlaces_[line].State = sortPlaces_[line].Pending = statuses_[line].State;
    }
}

// Only a line whose values changed is announced, so an open monitor with quiet
// rows redraws nothing.
void ChannelTableModel::Refresh(Clock::time_point now)
{
    for (int row = 0; row < RowCount; ++row) {
        const auto line = static_cast<size_t>(row);
        ChannelStatus status = source_(row);
        // Runs on every refresh, even when the status is equal, because a hold can run out while
        // no value changes. The row is then announced too, since its sort value is different.
        bool changed = follow(sortPlaces_[line], status.State, now);
        if (status != statuses_[line]) {
            statuses_[line] = std::move(status);
            changed = true;
        }
        if (changed)
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

// Steadies the state used for sorting. A differing state must be seen at every call from its first
// sighting until StateHold has passed; true is returned only on the call that adopts it. With A
// settled, seeing B at 0 s and A at 1 s discards B, so B at 2 s starts its hold from 2. A third
// state replacing B starts its own hold as well.
bool ChannelTableModel::follow(SortPlace& place, ChannelState state, Clock::time_point now)
{
    if (state == place.State) {
        place.Pending = state;
        return false;
    }
    if (state != place.Pending) {
        place.Pending = state;
        place.PendingSince = now;
        return false;
    }
    if (now - place.PendingSince < StateHold)
        return false;
    place.State = state;
    return true;
}

// Read when a screen reader asks: the history gains a point every second, and
// announcing that would redraw every line of an open monitor each time.
QString ChannelTableModel::rateSummary(int row) const
{
    return histories_ ? RateSummary(histories_(row)) : QString();
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a flat table have no children, so a valid parent has no rows.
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
    // An empty answer makes Qt's accessible cell fall back on the display text, so only the plot
    // column, which has none, needs its own.
    case Qt::AccessibleTextRole:
        if (index.column() == PlotColumn)
            return rateSummary(index.row());
        return {};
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
    // The titles stand in the order of the column numbers, since section picks one directly; a
    // column put in the middle needs its title at the same place.
    static const char* const titles[ColumnCount] = {"Row", "State", "Source", "Group", "Port", "Interface",
        "Held by kernel", "Datagrams", "Bytes", "Rate (/s)", "Last 120 s", "Payload", "Lost in network",
        "Dropped by this host", "Socket drops", "Out of order", "Late", "Duplicates", "Restarts", "Sync losses",
        "Sync byte errors", "PAT errors", "Continuity errors", "PMT errors", "PID errors", "Longest gap", "Jitter",
        "Other senders", "Receive queue", "Last sender", "Since last"};
    return QString::fromLatin1(titles[section]);
}

QString ChannelTableModel::text(int row, int column) const
{
    const ChannelStatus& status = statuses_[static_cast<size_t>(row)];
    switch (column) {
    case RowColumn:
        return QStringLiteral("CH%1").arg(row + 1);
    case StateColumn:
        return QString::fromLatin1(StateWord(status.State, status.WithLoss, status.WithErrors));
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
    case PayloadColumn:
        return payloadKnown(status) ? QString::fromLatin1(StreamPayloadName(status.Payload)) : QString();
    case LostColumn:
        return lostText(status);
    case DroppedColumn:
        return droppedText(status);
    case SocketDropsColumn:
        return QString::number(status.SocketDrops);
    case OutOfOrderColumn:
        return countText(hasRtpSequence(status), status.OutOfOrder);
    case LateColumn:
        return countText(hasRtpSequence(status), status.Late);
    case DuplicatesColumn:
        return countText(HasSequenceNumbers(status.Payload), status.Duplicates);
    case RestartsColumn:
        return countText(hasRtpSequence(status), status.Restarts);
    case SyncLossColumn:
        return countText(CarriesTs(status.Payload), status.Indicators.SyncLosses);
    case SyncByteColumn:
        return countText(CarriesTs(status.Payload), status.Indicators.SyncByteErrors);
    case PatColumn:
        return countText(CarriesTs(status.Payload), status.Indicators.PatErrors);
    case ContinuityErrorsColumn:
        return continuityText(status);
    case PmtColumn:
        return countText(CarriesTs(status.Payload), status.Indicators.PmtErrors);
    case PidColumn:
        return countText(CarriesTs(status.Payload), status.Indicators.PidErrors);
    case LongestGapColumn:
        return gapText(status);
    case JitterColumn:
        return jitterText(status);
    case OtherSendersColumn:
        return QString::number(status.OtherSenders);
    case QueueColumn:
        return status.Queue ? ReceiveQueueText(*status.Queue) : QString();
    case LastSenderColumn:
        return QString::fromStdString(status.LastSender);
    case SinceLastColumn:
        return status.SecondsSinceLast ? QStringLiteral("%1 s").arg(*status.SecondsSinceLast, 0, 'f', 1) : QString();
    default:
        return {};
    }
}

// Gives numbers for ordering because the text would mislead: as text "10" comes before "9", and
// "at least 5" does not compare with a plain count.
QVariant ChannelTableModel::sortValue(int row, int column) const
{
    const ChannelStatus& status = statuses_[static_cast<size_t>(row)];
    switch (column) {
    case RowColumn:
        return row;
    // The held state, not the current one shown in the cell, so the two can differ until StateHold
    // has passed.
    case StateColumn:
        return static_cast<int>(sortPlaces_[static_cast<size_t>(row)].State);
    case PortColumn:
        return hasChannel(status) ? status.Port : -1;
    case DatagramsColumn:
        return QVariant::fromValue<qulonglong>(status.Datagrams);
    case BytesColumn:
        return QVariant::fromValue<qulonglong>(status.Bytes);
    case RateColumn:
        return status.Rate;
    // Signed in both branches, so -1 lies below 0; as an unsigned number it would be the largest.
    case LostColumn:
        // A row without sequence numbers sorts before every row that counts loss.
        return HasSequenceNumbers(status.Payload)
            ? QVariant::fromValue<qlonglong>(static_cast<qlonglong>(status.LostInNetwork))
            : QVariant::fromValue<qlonglong>(-1);
    case DroppedColumn:
        return QVariant::fromValue<qulonglong>(status.Dropped);
    case SocketDropsColumn:
        return QVariant::fromValue<qulonglong>(status.SocketDrops);
    case OutOfOrderColumn:
        return QVariant::fromValue<qulonglong>(status.OutOfOrder);
    case LateColumn:
        return QVariant::fromValue<qulonglong>(status.Late);
    case DuplicatesColumn:
        return QVariant::fromValue<qulonglong>(status.Duplicates);
    case RestartsColumn:
        return QVariant::fromValue<qulonglong>(status.Restarts);
    case SyncLossColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.SyncLosses);
    case SyncByteColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.SyncByteErrors);
    case PatColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.PatErrors);
    case ContinuityErrorsColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.ContinuityErrors);
    case PmtColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.PmtErrors);
    case PidColumn:
        return QVariant::fromValue<qulonglong>(status.Indicators.PidErrors);
    case LongestGapColumn:
        return QVariant::fromValue<qlonglong>(status.LongestGapNs);
    case JitterColumn:
        // A row without jitter sorts before every row that has one.
        return status.HasJitter ? status.JitterSeconds : -1.0;
    case OtherSendersColumn:
        return QVariant::fromValue<qulonglong>(status.OtherSenders);
    case SinceLastColumn:
        // A row that never received sorts after every row that did.
        return status.SecondsSinceLast.value_or(std::numeric_limits<double>::infinity());
    // Source, group, interface, held, payload, queue and last sender sort by their text. The plot
    // column has none and gets an empty value.
    default:
        return text(row, column);
    }
}

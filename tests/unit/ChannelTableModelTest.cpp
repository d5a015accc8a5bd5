/*
 * Tests what the channel table and the services table show, read through the same Qt model
 * interface that a view uses. The channel model pulls a status per row through a callback and
 * keeps what it read until the next Refresh, so the tests change their statuses first, refresh,
 * and then compare cells. Sorting is tested through a proxy that orders by a separate sort role,
 * which lets numbers and states sort by value while the cells show text. The services model
 * instead is handed its data through Show, which either updates the lines in place or rebuilds
 * them.
 */
#include "ui/ChannelTableModel.h"
#include "ui/ServicesTableModel.h"

#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <gtest/gtest.h>

#include <array>

namespace {

using Column = ChannelTableModel::Column;

// Row of a healthy RTP channel. The small counts are all different, so a cell that reads the wrong
// field shows a wrong number.
ChannelStatus receiving()
{
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    status.Source = "2001:db8::5";
    status.Group = "ff3e::1";
    status.Port = 5000;
    status.InterfaceIndex = 2;
    status.InterfaceName = "eth0";
    status.InterfaceUp = true;
    status.HeldByKernel = true;
    status.Datagrams = 1000;
    status.Bytes = 1472000;
    status.Dropped = 3;
    status.OtherSenders = 4;
    status.Rate = 498;
    status.Payload = StreamPayload::Rtp;
    status.LostInNetwork = 5;
    status.OutOfOrder = 1;
    status.Duplicates = 2;
    status.SocketDrops = 30;
    status.Late = 6;
    status.Restarts = 7;
    // Units change on the way to the cell: 812400000 ns is shown as "812 ms", and the jitter of
    // 0.00035 s as "0.35 ms".
    status.LongestGapNs = 812'400'000;
    status.HasJitter = true;
    status.JitterSeconds = 0.00035;
    // The second size is short of the first, so the cell reads "212992 of 8388608 bytes, capped by
    // rmem_max". In lost() the two are equal and a single size is shown.
    status.Queue = ReceiveQueue{8388608, 212992, 212992};
    status.LastSender = "2001:db8::5";
    status.SecondsSinceLast = 0.2;
    return status;
}

// Row of a lost channel carrying bare MPEG-TS, the counterpart to the RTP row: loss and drops are
// lower bounds, the indicators apply, and RTP figures do not. The interface has an index but no
// name, which the table shows as "no interface (7)".
ChannelStatus lost()
{
    ChannelStatus status;
    status.State = ChannelState::Lost;
    status.Source = "2001:db8::9";
    status.Group = "ff3e::2";
    // Zero on purpose: a row that has a channel shows "0", while the idle row leaves the port
    // empty.
    status.Port = 0;
    status.InterfaceIndex = 7;
    status.HeldByKernel = false;
    status.Rate = 0.5;
    status.Datagrams = 40;
    status.Payload = StreamPayload::MpegTs;
    status.LostInNetwork = 21;
    status.Indicators = {.SyncLosses = 1, .SyncByteErrors = 4, .PatErrors = 2, .ContinuityErrors = 9, .PidErrors = 3};
    status.UnexplainedContinuityErrors = 2;
    status.Dropped = 6;
    status.DroppedByHostIsBound = true;
    status.Duplicates = 1;
    status.LongestGapNs = 2'500'000;
    status.Queue = ReceiveQueue{8388608, 8388608, 212992};
    return status;
}

// Rows 0, 1 and 2 are a receiving, an idle and a lost channel. The model reads the statuses when
// it is built, so they must stay declared before it: members are initialised in the order of
// declaration.
class ChannelTableModelTest : public testing::Test {
protected:
    QString cell(int row, Column column) const { return model.index(row, column).data().toString(); }

    std::array<ChannelStatus, 3> statuses{receiving(), ChannelStatus{}, lost()};
    ChannelTableModel model{[this](int row) { return statuses[static_cast<size_t>(row)]; }};
};

struct CellCase {
    const char* name;
    int row;
    Column column;
    const char* text;

    // GoogleTest finds this function by its argument and prints the case's name instead of the
    // bytes of the struct.
    friend void PrintTo(const CellCase& param, std::ostream* out) { *out << param.name; }
};

// Joins the fixture with the parameters, so that the cases below use the same three rows as the
// other tests.
class ChannelTableCell : public ChannelTableModelTest, public testing::WithParamInterface<CellCase> { };

TEST_P(ChannelTableCell, ShowsTheRowsStatus)
{
    EXPECT_EQ(cell(GetParam().row, GetParam().column).toStdString(), GetParam().text);
}

// A lower bound of none reads as none.
TEST_F(ChannelTableModelTest, BareTsLossAndDropsOfNoneReadNone)
{
    // The row still carries bare MPEG-TS and DroppedByHostIsBound is still true, yet a zero must
    // not read "at least 0".
    statuses[2].LostInNetwork = 0;
    statuses[2].Dropped = 0;
    model.Refresh();
    EXPECT_EQ(cell(2, Column::LostColumn).toStdString(), "0");
    EXPECT_EQ(cell(2, Column::DroppedColumn).toStdString(), "0");
}

// An empty cell and a "0" mean different things: empty says the figure does not apply or is not
// known, as with PAT errors of an RTP row or loss on an idle one; "0" says it was watched and
// nothing happened, as with the PMT errors of row 2. The names become part of the test names, so
// they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelTableCell,
    testing::Values(CellCase{"Row", 0, Column::RowColumn, "CH1"},
        CellCase{"StateWord", 0, Column::StateColumn, "Receiving"},
        CellCase{"Source", 0, Column::SourceColumn, "2001:db8::5"},
        CellCase{"Group", 0, Column::GroupColumn, "ff3e::1"}, CellCase{"Port", 0, Column::PortColumn, "5000"},
        CellCase{"Interface", 0, Column::InterfaceColumn, "eth0 (2), up, MLD auto"},
        CellCase{"Held", 0, Column::HeldColumn, "yes"}, CellCase{"Datagrams", 0, Column::DatagramsColumn, "1000"},
        CellCase{"Bytes", 0, Column::BytesColumn, "1472000"}, CellCase{"WholeRate", 0, Column::RateColumn, "498"},
        CellCase{"Payload", 0, Column::PayloadColumn, "RTP"}, CellCase{"LostInNetwork", 0, Column::LostColumn, "5"},
        CellCase{"Dropped", 0, Column::DroppedColumn, "3"}, CellCase{"OutOfOrder", 0, Column::OutOfOrderColumn, "1"},
        CellCase{"Duplicates", 0, Column::DuplicatesColumn, "2"},
        CellCase{"QueueCapped", 0, Column::QueueColumn, "212992 of 8388608 bytes, capped by rmem_max"},
        CellCase{"OtherSenders", 0, Column::OtherSendersColumn, "4"},
        CellCase{"LastSender", 0, Column::LastSenderColumn, "2001:db8::5"},
        CellCase{"SinceLast", 0, Column::SinceLastColumn, "0.2 s"},
        CellCase{"IdleRowState", 1, Column::StateColumn, "Idle"}, CellCase{"IdleRowNoPort", 1, Column::PortColumn, ""},
        CellCase{"IdleRowNoInterface", 1, Column::InterfaceColumn, ""},
        CellCase{"IdleRowHeldLeftEmpty", 1, Column::HeldColumn, ""},
        CellCase{"IdleRowCountsZero", 1, Column::DatagramsColumn, "0"},
        CellCase{"IdleRowNeverReceived", 1, Column::SinceLastColumn, ""},
        CellCase{"IdleRowNoPayload", 1, Column::PayloadColumn, ""},
        CellCase{"IdleRowClaimsNoLoss", 1, Column::LostColumn, ""},
        CellCase{"MpegTsPayload", 2, Column::PayloadColumn, "MPEG-TS"},
        CellCase{"LostInTsPacketsALowerBound", 2, Column::LostColumn, "at least 21 TS packets"},
        CellCase{"SocketDrops", 0, Column::SocketDropsColumn, "30"}, CellCase{"Late", 0, Column::LateColumn, "6"},
        CellCase{"Restarts", 0, Column::RestartsColumn, "7"},
        CellCase{"RtpHasNoContinityCounters", 0, Column::ContinuityErrorsColumn, ""},
        CellCase{"LongestGap", 0, Column::LongestGapColumn, "812 ms"},
        CellCase{"ShortLongestGap", 2, Column::LongestGapColumn, "2.5 ms"},
        CellCase{"Jitter", 0, Column::JitterColumn, "0.35 ms"},
        CellCase{"NoJitterWithoutRtp", 2, Column::JitterColumn, ""},
        CellCase{"ContinuityErrorsWithThoseWithoutLoss", 2, Column::ContinuityErrorsColumn, "9 (2 without loss)"},
        CellCase{"SyncLosses", 2, Column::SyncLossColumn, "1"},
        CellCase{"SyncByteErrors", 2, Column::SyncByteColumn, "4"}, CellCase{"PatErrors", 2, Column::PatColumn, "2"},
        CellCase{"PmtErrorsNone", 2, Column::PmtColumn, "0"}, CellCase{"PidErrors", 2, Column::PidColumn, "3"},
        CellCase{"RtpHasNoPat", 0, Column::PatColumn, ""}, CellCase{"RtpHasNoSyncBytes", 0, Column::SyncByteColumn, ""},
        CellCase{"HostDropsALowerBound", 2, Column::DroppedColumn, "at least 6"},
        CellCase{"BareTsDuplicatesRepeatedWhole", 2, Column::DuplicatesColumn, "1"},
        CellCase{"BareTsHasNoRestarts", 2, Column::RestartsColumn, ""},
        CellCase{"IdleRowNoGap", 1, Column::LongestGapColumn, ""},
        CellCase{"MpegTsHasNoRtpOrder", 2, Column::OutOfOrderColumn, ""},
        CellCase{"QueueGranted", 2, Column::QueueColumn, "8388608 bytes"},
        CellCase{"LostStateWord", 2, Column::StateColumn, "Lost"},
        CellCase{"PortZeroOfAChannel", 2, Column::PortColumn, "0"},
        CellCase{"InterfaceGone", 2, Column::InterfaceColumn, "no interface (7)"},
        CellCase{"NotHeld", 2, Column::HeldColumn, "no"}, CellCase{"SlowRate", 2, Column::RateColumn, "0.5"}),
    [](const testing::TestParamInfo<CellCase>& info) { return info.param.name; });

TEST_F(ChannelTableModelTest, HasALinePerRowAndRightAlignsNumbersOnly)
{
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), Column::ColumnCount);
    for (int column = 0; column < Column::ColumnCount; ++column) {
        const auto alignment = model.index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        // The columns that must align right, listed by hand; a new number column has to be added.
        // Queue is not among them: its cell holds a phrase, not a bare number.
        const bool number = column == Column::PortColumn || column == Column::DatagramsColumn
            || column == Column::BytesColumn || column == Column::RateColumn || column == Column::DroppedColumn
            || column == Column::LostColumn || column == Column::OutOfOrderColumn || column == Column::DuplicatesColumn
            || column == Column::OtherSendersColumn || column == Column::SinceLastColumn
            || column == Column::SocketDropsColumn || column == Column::LateColumn || column == Column::RestartsColumn
            || column == Column::ContinuityErrorsColumn || column == Column::LongestGapColumn
            || column == Column::JitterColumn || column == Column::SyncLossColumn || column == Column::SyncByteColumn
            || column == Column::PatColumn || column == Column::PmtColumn || column == Column::PidColumn;
        EXPECT_EQ(alignment.testFlag(Qt::AlignRight), number)
            << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
    }
}

TEST_F(ChannelTableModelTest, ShowsTheStatusReadAtTheLastRefresh)
{
    // The changed status must not appear before Refresh, so the cell still says "Idle". One
    // Refresh sends one dataChanged. HeldByKernel without a value reads "unknown" here, but stays
    // empty on a row without a channel.
    QSignalSpy changed(&model, &ChannelTableModel::dataChanged);
    statuses[1] = receiving();
    statuses[1].Datagrams = 7;
    statuses[1].HeldByKernel.reset();
    EXPECT_EQ(cell(1, Column::StateColumn), QStringLiteral("Idle"));

    model.Refresh();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(cell(1, Column::StateColumn), QStringLiteral("Receiving"));
    EXPECT_EQ(cell(1, Column::DatagramsColumn), QStringLiteral("7"));
    EXPECT_EQ(cell(1, Column::HeldColumn), QStringLiteral("unknown"));
}

TEST_F(ChannelTableModelTest, SortsNumbersAsNumbers)
{
    // Sorted as text the order would be 10, 100, 9, that is CH1, CH3, CH2. As numbers it is 9, 10,
    // 100.
    statuses[0].Datagrams = 10;
    statuses[1].Datagrams = 9;
    statuses[2].Datagrams = 100;
    model.Refresh();
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(ChannelTableModel::SortRole);
    sorted.sort(Column::DatagramsColumn, Qt::AscendingOrder);
    QStringList order;
    for (int row = 0; row < sorted.rowCount(); ++row)
        order.append(sorted.index(row, Column::RowColumn).data().toString());
    EXPECT_EQ(order, (QStringList{"CH2", "CH1", "CH3"}));
}

// Gives the row labels from top to bottom as the proxy orders them.
QStringList linesSortedBy(QSortFilterProxyModel& sorted)
{
    QStringList order;
    for (int row = 0; row < sorted.rowCount(); ++row)
        order.append(sorted.index(row, Column::RowColumn).data().toString());
    return order;
}

TEST_F(ChannelTableModelTest, SortsStatesByMeaningNotByTheirWords)
{
    statuses[0].State = ChannelState::Lost;
    statuses[1].State = ChannelState::Joining;
    statuses[2].State = ChannelState::Receiving;
    // A new model takes its sort places from the states it first reads. The fixture's model has
    // already read other states, and a line there moves only once its new state has held for a
    // while.
    ChannelTableModel fresh{[this](int row) { return statuses[static_cast<size_t>(row)]; }};
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&fresh);
    sorted.setSortRole(ChannelTableModel::SortRole);
    sorted.sort(Column::StateColumn, Qt::AscendingOrder);
    // Alphabetically it would be Joining, Lost, Receiving.
    EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH2", "CH3", "CH1"}));
}

TEST_F(ChannelTableModelTest, ReceivingWithLossIsSaidSoAndSortsAsReceiving)
{
    // The loss is on the last row, between Joined and Lost in meaning. It sorts where plain
    // Receiving would, so gaining or losing the qualifier does not move a line.
    statuses = {receiving(), lost(), receiving()};
    statuses[0].State = ChannelState::Joined;
    statuses[2].WithLoss = true;
    ChannelTableModel fresh{[this](int row) { return statuses[static_cast<size_t>(row)]; }};
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&fresh);
    sorted.setSortRole(ChannelTableModel::SortRole);
    sorted.sort(Column::StateColumn, Qt::AscendingOrder);
    EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH1", "CH3", "CH2"}));
    EXPECT_EQ(fresh.index(2, Column::StateColumn).data().toString(), QStringLiteral("Receiving with loss"));
}

TEST_F(ChannelTableModelTest, ReceivingWithErrorsIsSaidSoAndSortsAsReceiving)
{
    statuses = {lost(), receiving(), receiving()};
    statuses[1].WithErrors = true;
    statuses[2].State = ChannelState::Joined;
    ChannelTableModel fresh{[this](int row) { return statuses[static_cast<size_t>(row)]; }};
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&fresh);
    sorted.setSortRole(ChannelTableModel::SortRole);
    sorted.sort(Column::StateColumn, Qt::AscendingOrder);
    // Alphabetically it would be Joined, Lost, Receiving with errors.
    EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH3", "CH2", "CH1"}));
    EXPECT_EQ(fresh.index(1, Column::StateColumn).data().toString(), QStringLiteral("Receiving with errors"));
    // With both flags set the cell names the loss. The text follows at the next Refresh, without
    // the delay that applies to sorting.
    statuses[1].WithLoss = true;
    fresh.Refresh();
    EXPECT_EQ(fresh.index(1, Column::StateColumn).data().toString(), QStringLiteral("Receiving with loss"));
}

TEST_F(ChannelTableModelTest, ALineTakesItsNewStatesPlaceOnlyOnceTheStateHeld)
{
    statuses = {receiving(), receiving(), receiving()};
    statuses[0].State = ChannelState::Joined;
    ChannelTableModel fresh{[this](int row) { return statuses[static_cast<size_t>(row)]; }};
    // Refresh is given its time explicitly, counted from this point, so the hold can be tested
    // without waiting.
    const auto start = ChannelTableModel::Clock::now();
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&fresh);
    sorted.setSortRole(ChannelTableModel::SortRole);
    // Makes the proxy sort again when the model reports changed data. Without it the lines would
    // stay put whatever the model did, and the checks in the loop would prove nothing.
    sorted.setDynamicSortFilter(true);
    sorted.sort(Column::StateColumn, Qt::AscendingOrder);
    ASSERT_EQ(linesSortedBy(sorted), (QStringList{"CH1", "CH2", "CH3"}));

    // CH2's link flaps: Lost and Receiving by turns. Its line stays where it is,
    // while the cell shows each state as it comes.
    using std::chrono::milliseconds;
    // A step is 500 ms. Ticks 1, 4, 5, 8 and 9 are Lost, the others Receiving, so no state lasts
    // longer than two ticks. The loop ends on Receiving, so the Lost that follows at 6000 ms
    // starts its hold anew.
    for (int tick = 1; tick <= 11; ++tick) {
        statuses[1].State = tick % 4 < 2 ? ChannelState::Lost : ChannelState::Receiving;
        fresh.Refresh(start + milliseconds(500 * tick));
        EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH1", "CH2", "CH3"})) << tick;
        EXPECT_EQ(sorted.index(1, Column::StateColumn).data().toString(), StateWord(statuses[1].State));
    }
    // Lost for good: it moves once the state held long enough.
    statuses[1].State = ChannelState::Lost;
    const auto lostFrom = start + milliseconds(6000);
    fresh.Refresh(lostFrom);
    // Half a second short of the hold the line has not moved; at exactly StateHold it has, so the
    // limit itself counts as held. CH2 then goes below CH3, which is still receiving.
    fresh.Refresh(lostFrom + ChannelTableModel::StateHold - milliseconds(500));
    EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH1", "CH2", "CH3"}));
    fresh.Refresh(lostFrom + ChannelTableModel::StateHold);
    EXPECT_EQ(linesSortedBy(sorted), (QStringList{"CH1", "CH3", "CH2"}));
}

TEST_F(ChannelTableModelTest, ThePlotCellTellsScreenReadersTheRateNowAndItsRange)
{
    // One rate per second, the newest last: four entries are "the last 4 s" and 120 is the rate
    // now, even though 300 was the highest. An empty history must not be searched for a lowest or
    // highest value.
    std::array<std::deque<double>, 3> histories{std::deque<double>{250, 0, 300, 120}, {}, {0.5}};
    // The second callback spells out its return type, because a lambda would otherwise return a
    // copy of the history instead of a reference to it.
    ChannelTableModel plotted{[this](int row) { return statuses[static_cast<size_t>(row)]; },
        [&](int row) -> const std::deque<double>& { return histories[static_cast<size_t>(row)]; }};
    const auto heard = [&](int row) {
        return plotted.index(row, Column::PlotColumn).data(Qt::AccessibleTextRole).toString().toStdString();
    };
    EXPECT_EQ(heard(0), "120/s now; over the last 4 s lowest 0/s, highest 300/s");
    EXPECT_EQ(heard(1), "no datagrams yet");
    EXPECT_EQ(heard(2), "0.5/s now; over the last 1 s lowest 0.5/s, highest 0.5/s");
    // Seen, the cell is empty: the plot is drawn over it.
    EXPECT_EQ(plotted.index(0, Column::PlotColumn).data().toString(), QString());

    // The history is read through the reference, so the new rate is heard after Refresh without
    // building another model.
    histories[1].push_back(40);
    plotted.Refresh();
    EXPECT_EQ(heard(1), "40/s now; over the last 1 s lowest 40/s, highest 40/s");
}

// Two programs sharing one list of streams: FirstStream and StreamCount mark a program's part of
// it. Program 9 has an empty part and the PCR PID 0x1FFF, which the table shows as "none". A rate
// is packets times 188 bytes times 8 bits over the span of 1 s: 2500 packets give 3760000 bit/s.
TsServices twoPrograms()
{
    TsServices services;
    services.SpanNs = 1'000'000'000;
    services.ProgramCount = 2;
    services.Programs[0] = {.Number = 1, .PmtPid = 4096, .PcrPid = 256, .FirstStream = 0, .StreamCount = 2};
    services.Programs[1] = {.Number = 9, .PmtPid = 4200, .PcrPid = 0x1FFF, .FirstStream = 2, .StreamCount = 0};
    services.StreamCount = 2;
    services.Streams[0] = {.Pid = 256, .Type = 0x1B, .Packets = 2500}; // 3.76 Mbit/s
    services.Streams[1] = {.Pid = 257, .Type = 0xC3, .Packets = 80}; // 120.3 kbit/s
    return services;
}

// A line a stream, a program that names none a line of its own; PIDs as analysers
// write them, stream types named where they are well known.
TEST(ServicesTableModel, ShowsEachProgramsStreams)
{
    // Cells are joined with a bar, so an empty one stays visible: the line of program 9 ends in
    // three empty cells for stream, type and rate. Type 0xC3 has no well-known name and shows only
    // its number.
    ServicesTableModel model;
    model.Show(twoPrograms());
    QStringList lines;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.index(row, column).data().toString());
        lines.append(cells.join(u'|'));
    }
    EXPECT_EQ(lines,
        (QStringList{"1|4096 (0x1000)|256 (0x0100)|256 (0x0100)|0x1B (H.264 video)|3.76 Mbit/s",
            "1|4096 (0x1000)|256 (0x0100)|257 (0x0101)|0xC3|120.3 kbit/s", "9|4200 (0x1068)|none|||"}));
    EXPECT_EQ(model.headerData(ServicesTableModel::PcrPidColumn, Qt::Horizontal, Qt::DisplayRole), "PCR PID");

    // Showing no services must clear the lines of the earlier call.
    model.Show({});
    EXPECT_EQ(model.rowCount(), 0);
}

// The rates move on every second: the lines stay, so a selection on them holds; a
// new stream makes the lines anew.
TEST(ServicesTableModel, RatesChangeInPlaceAndNewStreamsMakeNewLines)
{
    ServicesTableModel model;
    model.Show(twoPrograms());
    // The spies start after the first Show, so the reset that made the lines is not counted.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    TsServices later = twoPrograms();
    // 5000 packets in 1 s are 7.52 Mbit/s. Only the count differs, so the model reports changed
    // data and no reset.
    later.Streams[0].Packets *= 2;
    model.Show(later);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.index(0, ServicesTableModel::RateColumn).data().toString(), "7.52 Mbit/s");

    // Program 9 now owns the stream at position 2. The table still has three lines, because the
    // new stream takes the place of the program's empty line; the number of lines alone would not
    // reveal the change.
    later.Programs[1].StreamCount = 1;
    later.StreamCount = 3;
    later.Streams[2] = {.Pid = 300, .Type = 0x0F, .Packets = 10};
    model.Show(later);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.index(2, ServicesTableModel::TypeColumn).data().toString(), "0x0F (AAC audio)");
}

} // namespace

// What a row's worker did, logged and shown when it happened, checked against a
// capture of the link: the MLDv2 reports of its join and leave and its first
// datagram, each stamped by the kernel as it passed the peer's end.

#include "OnTheLink.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "platform/UniqueDescriptor.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// How far a log line may stand from the frame of the same moment: the stamps'
// milliseconds, and a worker that waits for its turn on a loaded host. A stamp
// taken when the main thread got to the moment, or at the next refresh, is later
// by busyMainThread or more.
constexpr auto fewMilliseconds = 5ms;
// How long the main thread is kept from serving anything after each moment, as a
// busy window would be.
constexpr auto busyMainThread = 150ms;
// The kernel sends the report of a membership change from its MLD work two timer
// ticks after the change (up to 8 ms at 250 Hz), later still on a loaded host.
constexpr auto reportDeferral = 100ms;

// How much later the frame passed than the log line says, from the line's local
// time of day to the millisecond.
std::chrono::milliseconds wireAfterLine(const QString& line, std::chrono::system_clock::time_point wire)
{
    const QTime logged = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
    const qint64 wireMilliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(wire.time_since_epoch()).count();
    qint64 after = logged.msecsTo(QDateTime::fromMSecsSinceEpoch(wireMilliseconds).time());
    // Across midnight.
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    if (after > day / 2)
        after -= day;
    else if (after < -day / 2)
        after += day;
    return std::chrono::milliseconds(after);
}

class EventTimesOnTheWire : public OnTheLink {
protected:
    void SetUp() override
    {
        OnTheLink::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings = {UniqueGroup(), "5003", NamespacePair::PeerSource, link->HostInterfaceIndex()};
        arrivals = UniqueDescriptor(link->OpenHostCapture());
        QObject::connect(&log, &EventLog::LineAdded, &log, [this](const QString& line) {
            lines.push_back(line);
            shownAtLine.push_back(status().State);
            refreshesAtLine.push_back(refreshed - changed);
        });
        // What the lights show comes with Refreshed; the refresher's own are those
        // that follow no change of the row.
        QObject::connect(&board, &ChannelStatusBoard::Refreshed, &board, [this] { ++refreshed; });
        QObject::connect(&board.Row(0), &ChannelRow::Changed, &board, [this] { ++changed; });
    }

    void TearDown() override
    {
        // A test that ended early leaves no worker waiting on a box.
        boxes.Answer();
        OnTheLink::TearDown();
    }

    // As the window does it: the row takes the worker before it runs.
    void Join()
    {
        TMC_Thread* joining = SetUpWorker(new TMC_Thread(true), settings, buttons);
        board.Row(0).Start(*joining);
        joining->Resume();
        worker = joining;
    }

    // Keeps the main thread from serving anything until the kernel's table shows
    // the membership count, and for a while after.
    void busyUntilIncludeCount(int count) const
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) != count
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(busyMainThread);
    }

    // The stamp of the first report record of one of the types naming the channel.
    std::optional<std::chrono::system_clock::time_point> reported(std::initializer_list<int> types) const
    {
        const auto seen = [&](const std::vector<MldRecord>& records) { return Seen(records, settings.Group, types); };
        for (const MldRecord& record : CaptureMldRecords(capture, seen))
            if (Seen({record}, settings.Group, types))
                return record.At;
        return std::nullopt;
    }

    // The line of a membership change stands at its report, less the kernel's
    // deferral of the report.
    static void expectReportFollows(const QString& line, std::chrono::system_clock::time_point report)
    {
        EXPECT_GE(wireAfterLine(line, report), -fewMilliseconds) << line.toStdString();
        EXPECT_LE(wireAfterLine(line, report), reportDeferral) << line.toStdString();
    }

    const ChannelStatus& status() const { return board.Status(0); }
    int port() const { return std::stoi(settings.Port); }

    ChannelSettings settings;
    EventLog log;
    ChannelStatusBoard board{log};
    // Each line, the row's state when it was logged, and how many refreshes of the
    // refresher's own had run by then.
    std::vector<QString> lines;
    std::vector<ChannelState> shownAtLine;
    std::vector<int> refreshesAtLine;
    int refreshed = 0;
    int changed = 0;
    RowButtons buttons;
    BoxRecorder boxes;
    QPointer<TMC_Thread> worker;
    // The frames that arrive at the host.
    UniqueDescriptor arrivals;
};

TEST_F(EventTimesOnTheWire, JoinFirstDatagramAndLeaveAreLoggedAndShownWhenTheyHappenedOnTheWire)
{
    Join();
    busyUntilIncludeCount(1);
    const auto joinReport = reported({MldRecord::AllowNewSources, MldRecord::ChangeToInclude});
    ASSERT_TRUE(joinReport);
    ASSERT_TRUE(WaitUntil([&] { return lines.size() == 1; }));
    EXPECT_TRUE(lines[0].contains(QStringLiteral(" CH1 kernel holds it, "))) << lines[0].toStdString();
    expectReportFollows(lines[0], *joinReport);
    // The lights show it with the line, before the refresher ran at all.
    EXPECT_EQ(shownAtLine[0], ChannelState::Joined);
    EXPECT_EQ(refreshesAtLine[0], 0);

    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port(), 5);
    const auto firstDatagram = CaptureDatagram(arrivals.Get(), settings.Group, port());
    ASSERT_TRUE(firstDatagram);
    std::this_thread::sleep_for(busyMainThread);
    ASSERT_TRUE(WaitUntil([&] { return lines.size() == 2; }));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" CH1 first datagram"))) << lines[1].toStdString();
    EXPECT_LE(std::chrono::abs(wireAfterLine(lines[1], *firstDatagram)), fewMilliseconds) << lines[1].toStdString();
    EXPECT_EQ(shownAtLine[1], ChannelState::Receiving);

    board.Row(0).Stop();
    busyUntilIncludeCount(0);
    const auto leaveReport = reported({MldRecord::BlockOldSources});
    ASSERT_TRUE(leaveReport);
    ASSERT_TRUE(WaitUntil([&] { return lines.size() == 3; }));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" CH1 left"))) << lines[2].toStdString();
    expectReportFollows(lines[2], *leaveReport);
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A UDP socket of the host bound to [::]:port, as another program holds it.
UniqueDescriptor holdPort(int port)
{
    UniqueDescriptor holder(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_any;
    if (holder.Get() < 0 || bind(holder.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot hold the port");
    return holder;
}

TEST_F(EventTimesOnTheWire, AFailedSetUpShowsItsBoxCaptionWhileTheBoxIsOpenThenIdle)
{
    struct Case {
        const char* what;
        // Makes the set-up fail; what it gives back is held until the box closed.
        std::function<UniqueDescriptor()> arrange;
        const char* caption;
    };
    const Case cases[] = {
        {"the port held by another socket", [this] { return holdPort(port()); }, "bind() Error"},
        // Last: the link is gone for good.
        {"the interface gone",
            [this] {
                link->DeleteHostInterface();
                return UniqueDescriptor();
            },
            "Join Error"},
    };
    for (const Case& failing : cases) {
        SCOPED_TRACE(failing.what);
        const UniqueDescriptor held = failing.arrange();
        boxes.Clear();
        boxes.Hold();
        Join();
        ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty(); }));
        ASSERT_TRUE(WaitUntil([&] { return status().State != ChannelState::Joining; }));
        EXPECT_EQ(status().State, ChannelState::Failed);
        EXPECT_EQ(DescribeStatus(status()),
            std::string("Failed: ") + failing.caption + "; the row is idle once the box is closed.");
        EXPECT_EQ(boxes.Boxes()[0].Caption, failing.caption);
        // The box stays open: a refresh does not turn the row back to Joining.
        board.Refresh();
        EXPECT_EQ(status().State, ChannelState::Failed);

        boxes.Answer();
        ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
        EXPECT_EQ(status().State, ChannelState::Idle);
        EXPECT_FALSE(board.Refreshing());
    }
    // Nothing was joined, so nothing was reported.
    const auto named = [&](const std::vector<MldRecord>& records) {
        const in6_addr group = ParseAddress(settings.Group);
        return std::any_of(records.begin(), records.end(),
            [&](const MldRecord& record) { return IN6_ARE_ADDR_EQUAL(&record.Group, &group); });
    };
    EXPECT_FALSE(named(CaptureMldRecords(capture, named, 300ms)));
}

} // namespace

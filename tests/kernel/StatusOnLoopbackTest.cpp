// A row's status against a real worker on the loopback interface; needs no root.

#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The address in its usual text form.
std::string canonical(const std::string& address)
{
    const in6_addr parsed = ParseAddress(address);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &parsed, text, sizeof text);
    return text;
}

class StatusOnLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        settings = {UniqueGroup(), reserved.Text(), "::1", LoopbackIndex()};
        // Each line without its time.
        QObject::connect(&log, &EventLog::LineAdded, &log, [this](const QString& line) {
            events.push_back(line.mid(13).toStdString());
            stateAtLine.push_back(status().State);
        });
    }

    // As the window does it: the row takes the worker before it runs.
    void Join(TMC_Thread* joining = new TMC_Thread(true))
    {
        reserved.Release();
        TMC_Thread* started = SetUpWorker(joining, settings, row);
        board.Row(1).Start(*started);
        started->Resume();
        worker = started;
    }

    void Leave() { board.Row(1).Stop(); }

    // Refreshes until the row shows the state.
    bool ReachesState(ChannelState state, const std::function<bool(const ChannelStatus&)>& also = {})
    {
        return WaitUntil([&] {
            board.Refresh();
            return status().State == state && (!also || also(status()));
        });
    }

    const ChannelStatus& status() const { return board.Status(1); }
    int port() const { return std::stoi(settings.Port); }

    ReservedUdpPort reserved;
    ChannelSettings settings;
    EventLog log;
    ChannelStatusBoard board{log};
    std::vector<std::string> events;
    // The row's state as each line was logged.
    std::vector<ChannelState> stateAtLine;
    RowButtons row;
    BoxRecorder boxes;
    QPointer<TMC_Thread> worker;
    StopWorkersAtEnd stopWorkers;
};

TEST_F(StatusOnLoopback, JoinedThenReceivingWithTheCountThenQuietThenIdle)
{
    EXPECT_FALSE(board.Refreshing());
    Join();
    EXPECT_EQ(status().State, ChannelState::Joining);
    EXPECT_TRUE(board.Refreshing());

    // The worker's hand-over, before any refresh of the test's own.
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 1; }));
    ASSERT_TRUE(ReachesState(ChannelState::Joined));
    EXPECT_EQ(status().InterfaceName, "lo");
    EXPECT_EQ(status().InterfaceIndex, LoopbackIndex());
    EXPECT_TRUE(status().InterfaceUp);
    EXPECT_EQ(status().HeldByKernel, true);
    EXPECT_EQ(status().Group, canonical(settings.Group));
    EXPECT_EQ(status().Source, "::1");
    EXPECT_EQ(status().Port, port());
    EXPECT_EQ(status().Datagrams, 0u);
    EXPECT_EQ(DescribeStatus(status()).rfind("Joined: (::1, " + canonical(settings.Group) + ") port " + settings.Port
                      + " on lo (" + std::to_string(LoopbackIndex()) + "), held by the kernel; 0 datagrams",
                  0),
        0u)
        << DescribeStatus(status());

    SendToLoopback(port(), 25, 100);
    // The worker's hand-over, before any refresh of the test's own.
    ASSERT_TRUE(WaitUntil([&] { return events.size() == 2; }));
    ASSERT_TRUE(ReachesState(ChannelState::Receiving, [](const ChannelStatus& s) { return s.Datagrams == 25; }));
    EXPECT_EQ(status().Bytes, 2500u);
    EXPECT_EQ(status().OtherSenders, 0u);
    EXPECT_EQ(status().LastSender, "::1");
    EXPECT_EQ(DescribeStatus(status()).rfind("Receiving: ", 0), 0u);

    // Three seconds on, with nothing more sent.
    board.SetClock([] { return ChannelStatusBoard::Clock::now() + 3s; });
    board.Refresh();
    EXPECT_EQ(status().State, ChannelState::Joined);
    EXPECT_EQ(status().Datagrams, 25u);
    ASSERT_TRUE(status().SecondsSinceLast);
    EXPECT_GE(*status().SecondsSinceLast, 3.0);

    Leave();
    EXPECT_EQ(status().State, ChannelState::Idle);
    EXPECT_FALSE(board.Refreshing());
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(boxes.Boxes().empty());

    // What the worker did, shown on the row by the time its line is logged, not at
    // the next refresh.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].rfind("CH2 kernel holds it, ", 0), 0u) << events[0];
    EXPECT_EQ(stateAtLine[0], ChannelState::Joined);
    EXPECT_EQ(events[1], "CH2 first datagram");
    EXPECT_EQ(stateAtLine[1], ChannelState::Receiving);
    EXPECT_EQ(events[2], "CH2 left");
}

TEST_F(StatusOnLoopback, CountsDatagramsFromOtherSendersApart)
{
    settings.Source = "2001:db8::1";
    Join();
    ASSERT_TRUE(ReachesState(ChannelState::Joined));

    // From ::1, which is not the source; the row is read when the last has come.
    SendToLoopback(port(), 4, 10);
    ASSERT_TRUE(WaitUntil([&] {
        board.Refresh();
        return status().OtherSenders == 4;
    }));
    EXPECT_EQ(status().State, ChannelState::Joined);
    EXPECT_EQ(status().Datagrams, 0u);
    EXPECT_EQ(status().LastSender, "::1");
    EXPECT_NE(
        DescribeStatus(status()).find("0 datagrams, 0/s, 0 dropped by this host, 4 from other senders; last from ::1"),
        std::string::npos)
        << DescribeStatus(status());
}

// A worker that takes nothing until let go, so that its queue overflows meanwhile.
class HeldBackWorker : public TMC_Thread {
public:
    HeldBackWorker()
        : TMC_Thread(true)
    {
    }
    std::atomic<bool> Holding{true};
    std::atomic<bool> Held{false};

protected:
    int ReceiveBatch(SOCKET socket, mmsghdr* messages, unsigned count) override
    {
        while (Holding) {
            Held = true;
            std::this_thread::sleep_for(1ms);
        }
        return TMC_Thread::ReceiveBatch(socket, messages, count);
    }
};

TEST_F(StatusOnLoopback, EveryDatagramIsEitherTakenOrCountedAsDroppedByTheHost)
{
    auto* heldBack = new HeldBackWorker;
    Join(heldBack);
    ASSERT_TRUE(ReachesState(ChannelState::Joined));
    const std::optional<ReceiveQueue> queue = worker->Counters().Queue();
    ASSERT_TRUE(queue);
    EXPECT_GT(queue->GrantedBytes, 0);

    // The first datagram wakes the worker, which is then held back while far more
    // than its queue holds arrives: the last ones are dropped with no datagram
    // queued after them to report the drops.
    constexpr size_t size = 65000;
    SendToLoopback(port(), 1, size);
    ASSERT_TRUE(WaitUntil([&] { return heldBack->Held.load(); }));
    const int sent = 1 + 2 * 2 * queue->GrantedBytes / static_cast<int>(size) + 50;
    SendToLoopback(port(), sent - 1, size);
    heldBack->Holding = false;

    ASSERT_TRUE(ReachesState(ChannelState::Receiving,
        [&](const ChannelStatus& s) {
            return s.Dropped > 0 && s.Datagrams + s.Dropped == static_cast<uint64_t>(sent);
        }))
        << status().Datagrams << " taken, " << status().Dropped << " dropped of " << sent;
    EXPECT_EQ(UdpReceiveQueue(port()).Drops, static_cast<long>(status().Dropped));
    EXPECT_NE(DescribeStatus(status()).find(", " + std::to_string(status().Dropped) + " dropped by this host;"),
        std::string::npos)
        << DescribeStatus(status());
    // What this host dropped is loss too: the row is never shown as a whole channel.
    EXPECT_TRUE(status().WithLoss);
    EXPECT_EQ(DescribeStatus(status()).rfind("Receiving with loss: ", 0), 0u) << DescribeStatus(status());
}

// RTP datagrams from ::1 to [::1]:port, with sequence numbers from first on.
void sendRtpToLoopback(int port, uint16_t first, int count)
{
    const int sender = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    for (int i = 0; i < count; ++i) {
        // A version 2 RTP header before a payload large enough that few fill the queue.
        const auto sequence = static_cast<uint16_t>(first + i);
        std::vector<uint8_t> datagram(65000, 0xAB);
        const uint8_t header[] = {0x80, 96, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0,
            0, 0, 0x11, 0x22, 0x33, 0x44};
        std::copy(std::begin(header), std::end(header), datagram.begin());
        ASSERT_EQ(sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
    }
    close(sender);
}

TEST_F(StatusOnLoopback, WhatTheHostDroppedIsNotLossInTheNetwork)
{
    auto* heldBack = new HeldBackWorker;
    Join(heldBack);
    ASSERT_TRUE(ReachesState(ChannelState::Joined));
    const std::optional<ReceiveQueue> queue = worker->Counters().Queue();
    ASSERT_TRUE(queue);

    // Enough to recognise RTP, then far more than the queue holds while the worker
    // is held back, then more once it drains again: the gap in the sequence is the
    // host's.
    ASSERT_NO_FATAL_FAILURE(sendRtpToLoopback(port(), 0, 8));
    ASSERT_TRUE(WaitUntil([&] { return heldBack->Held.load(); }));
    heldBack->Holding = false;
    ASSERT_TRUE(WaitUntil([&] { return worker->Counters().Stream().Datagrams == 8; }));
    heldBack->Holding = true;
    const int flood = 2 * 2 * queue->GrantedBytes / 65000 + 50;
    ASSERT_NO_FATAL_FAILURE(sendRtpToLoopback(port(), 8, 1));
    ASSERT_TRUE(WaitUntil([&] { return heldBack->Held.load(); }));
    ASSERT_NO_FATAL_FAILURE(sendRtpToLoopback(port(), 9, flood - 1));
    heldBack->Holding = false;
    ASSERT_TRUE(WaitUntil([&] { return worker->Counters().Read().Dropped > 0; }));
    ASSERT_NO_FATAL_FAILURE(sendRtpToLoopback(port(), static_cast<uint16_t>(8 + flood), 10));

    const uint64_t sent = 8 + static_cast<uint64_t>(flood) + 10;
    ASSERT_TRUE(WaitUntil([&] {
        const ReceiveCounts counts = worker->Counters().Read();
        return counts.Datagrams + counts.Dropped == sent && worker->Counters().Stream().Datagrams == counts.Datagrams;
    }));
    const StreamCounts stream = worker->Counters().Stream();
    EXPECT_EQ(stream.Payload, StreamPayload::Rtp);
    EXPECT_EQ(stream.LostInNetwork, 0u);
    EXPECT_EQ(worker->Counters().TakeLoss().Count, 0u);
}

TEST_F(StatusOnLoopback, AWorkerThatFailsToSetUpLeavesTheRowIdle)
{
    settings.Group = "2001:db8::42"; // not multicast: the join fails
    boxes.Hold();
    Join();
    EXPECT_EQ(status().State, ChannelState::Joining);
    QSignalSpy refreshed(&board, &ChannelStatusBoard::Refreshed);
    // While the box is open the row says which box, never Joining.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Boxes().empty() && status().State != ChannelState::Joining; }));
    EXPECT_EQ(DescribeStatus(status()), "Failed: Join Error; the row is idle once the box is closed.");
    boxes.Answer();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(status().State, ChannelState::Idle);
    EXPECT_FALSE(board.Refreshing());
    EXPECT_GE(refreshed.count(), 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Caption, "Join Error");
}

TEST_F(StatusOnLoopback, TheRateIsTakenOverTheLastSpanStartingAtTheJoin)
{
    // The clock stands still at moments chosen after the worker's join.
    ChannelRow::Clock::time_point now;
    board.SetClock([&] { return now; });
    Join();
    ASSERT_TRUE(WaitUntil([&] { return status().State == ChannelState::Joined; }));
    const ChannelRow::Clock::time_point joinedAt = worker->Counters().Channel()->JoinedAt;
    const auto countReaches = [&](uint64_t datagrams) {
        return WaitUntil([&] {
            board.Refresh();
            return status().Datagrams == datagrams;
        });
    };

    now = joinedAt + 500ms;
    SendToLoopback(port(), 10, 100);
    ASSERT_TRUE(countReaches(10));
    EXPECT_EQ(status().Rate, 0.0); // no span of a second yet
    now = joinedAt + 1s;
    board.Refresh();
    // From the join, not from the click before it.
    EXPECT_DOUBLE_EQ(status().Rate, 10.0);

    now = joinedAt + 1500ms;
    SendToLoopback(port(), 30, 100);
    ASSERT_TRUE(countReaches(40));
    now = joinedAt + 2s;
    board.Refresh();
    // Over the last second only; the average since the join would be 20.
    EXPECT_DOUBLE_EQ(status().Rate, 30.0);
    EXPECT_EQ(board.Row(1).Rates().Points().back(), 30.0);

    // The next Join starts a history of its own.
    Leave();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    Join();
    EXPECT_TRUE(board.Row(1).Rates().Points().empty());
}

TEST_F(StatusOnLoopback, WhatTheWorkerDidIsStampedWhenItHappenedNotWhenTheMainThreadGotToIt)
{
    Join();
    // The main thread serves nothing until the kernel holds the channel, and for a
    // while after.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) != 1
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    const QTime joinedBy = QTime::currentTime();
    std::this_thread::sleep_for(50ms);

    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }));
    const QString line = log.Lines().front();
    ASSERT_TRUE(line.contains(QStringLiteral(" CH2 kernel holds it, "))) << line.toStdString();
    EXPECT_LE(QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz")), joinedBy) << line.toStdString();
}

} // namespace

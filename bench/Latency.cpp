#include "Figures.h"

#include "Observe.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"

#include <sys/socket.h>

#include <atomic>
#include <thread>

namespace {

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Watches the peer's capture on a thread of its own for the first report that
// announces the channel and the first that withdraws it, and notes when each
// arrived. The moment is taken right after the frame is read, before anything
// else is looked at.
class ReportWatch {
public:
    ReportWatch(int capture, const Channel& channel)
        : group_(ParseAddress(channel.Group))
        , source_(ParseAddress(channel.Source))
        , thread_([this, capture] { Run(capture); })
    {
    }

    ~ReportWatch()
    {
        stop_.store(true);
        thread_.join();
    }

    bool Announced() const { return announcedAt_.load() != 0; }
    bool Withdrawn() const { return withdrawnAt_.load() != 0; }
    Clock::time_point AnnouncedAt() const { return Clock::time_point(Clock::duration(announcedAt_.load())); }
    Clock::time_point WithdrawnAt() const { return Clock::time_point(Clock::duration(withdrawnAt_.load())); }

private:
    void Run(int capture)
    {
        size_t looked = 0;
        CaptureMldRecords(
            capture,
            [&](const std::vector<MldRecord>& records) {
                const Clock::rep now = Clock::now().time_since_epoch().count();
                for (; looked < records.size(); ++looked) {
                    const MldRecord& record = records[looked];
                    if (!carriesChannel(record))
                        continue;
                    if (record.Type == MldRecord::AllowNewSources || record.Type == MldRecord::ChangeToInclude)
                        noteFirst(announcedAt_, now);
                    if (record.Type == MldRecord::BlockOldSources)
                        noteFirst(withdrawnAt_, now);
                }
                return stop_.load() || (Announced() && Withdrawn());
            },
            std::chrono::seconds(10));
    }

    bool carriesChannel(const MldRecord& record) const
    {
        return IN6_ARE_ADDR_EQUAL(&record.Group, &group_) && record.Sources.size() == 1
            && IN6_ARE_ADDR_EQUAL(&record.Sources[0], &source_);
    }

    static void noteFirst(std::atomic<Clock::rep>& moment, Clock::rep now)
    {
        Clock::rep unseen = 0;
        moment.compare_exchange_strong(unseen, now);
    }

    in6_addr group_;
    in6_addr source_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> announcedAt_{0};
    std::atomic<Clock::rep> withdrawnAt_{0};
    std::thread thread_;
};

// A user leaves a channel that has long settled into its receive loop. Right after
// the joined hand-over Velmira's worker has not slept yet, and a stop request then
// would be seen at once, which flatters it.
void settle()
{
    ServeFor(std::chrono::milliseconds(20));
}

// Frames of earlier cycles, such as the kernel's repeated reports, are not this cycle's.
void discardQueued(int capture)
{
    char frame[2048];
    while (recv(capture, frame, sizeof frame, MSG_DONTWAIT) >= 0) { }
}

} // namespace

Latency LoopbackLatency(const MakeJoiner& make)
{
    const Channel channel{UniqueGroup(), 0, "2001:db8::1", LoopbackIndex()};
    MembershipWatch membership(channel);
    const auto joiner = make();

    joiner->Start(channel);
    const Clock::time_point held = Await(
        *joiner, [&] { return membership.Held(); }, "the membership");
    Await(
        *joiner, [&] { return joiner->Joined(); }, "the receive loop");
    settle();
    joiner->Stop();
    const Clock::time_point gone = Await(
        *joiner, [&] { return !membership.Held(); }, "the membership to go");
    Await(
        *joiner, [&] { return joiner->Ended(); }, "the end");

    return {milliseconds(held - joiner->StartedAt()), milliseconds(gone - joiner->StoppedAt())};
}

Latency WireLatency(const MakeJoiner& make, const NamespacePair& link, int capture)
{
    const Channel channel{UniqueGroup(), 0, NamespacePair::PeerSource, link.HostInterfaceIndex()};
    discardQueued(capture);
    ReportWatch reports(capture, channel);
    const auto joiner = make();

    joiner->Start(channel);
    Await(
        *joiner, [&] { return reports.Announced() && joiner->Joined(); }, "the report announcing the channel");
    settle();
    joiner->Stop();
    Await(
        *joiner, [&] { return reports.Withdrawn() && joiner->Ended(); }, "the report withdrawing the channel");

    return {milliseconds(reports.AnnouncedAt() - joiner->StartedAt()),
        milliseconds(reports.WithdrawnAt() - joiner->StoppedAt())};
}

// A headless run's exit status: which outcome wins, and loss judged in the
// stream's own unit with this host's drops in both the lost and the expected.

#include "headless/ExitStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One datagram is one packet here, so the same count serves as Datagrams and Received, and a host
// drop counts the same in both host fields. For example, rtp(990, 0, 10) is 10 lost of 1000
// expected.
ChannelOutcome rtp(uint64_t received, uint64_t lostInNetwork, uint64_t lostByHost = 0)
{
    ChannelOutcome outcome;
    outcome.Figures.Payload = StreamPayload::Rtp;
    outcome.Figures.Datagrams = received;
    outcome.Figures.Received = received;
    outcome.Figures.LostInNetwork = lostInNetwork;
    outcome.Figures.LostByHost = lostByHost;
    outcome.Figures.DroppedByHost = lostByHost;
    return outcome;
}

// Seven TS packets a datagram: a dropped datagram is seven lost packets.
ChannelOutcome bareTs(uint64_t datagrams, uint64_t droppedDatagrams, uint64_t lostInNetwork = 0)
{
    ChannelOutcome outcome;
    outcome.Figures.Payload = StreamPayload::MpegTs;
    outcome.Figures.Datagrams = datagrams;
    outcome.Figures.Received = datagrams * 7;
    // Already in TS packets, unlike the dropped datagrams, so it is not multiplied. bareTs(990, 5,
    // 35) therefore loses 5 * 7 + 35 = 70 packets of 6930 + 70 = 7000, which is 1 %.
    outcome.Figures.LostInNetwork = lostInNetwork;
    outcome.Figures.LostByHost = droppedDatagrams * 7;
    outcome.Figures.DroppedByHost = droppedDatagrams;
    return outcome;
}

// Leaves Received and both loss counts at their defaults, so a loss can only come from
// DroppedByHost. SocketDrops is set to show that it does not count.
ChannelOutcome unsequenced(uint64_t datagrams, uint64_t dropped, uint64_t socketDrops = 0)
{
    ChannelOutcome outcome;
    outcome.Figures.Payload = StreamPayload::NoSequenceNumbers;
    outcome.Figures.Datagrams = datagrams;
    outcome.Figures.DroppedByHost = dropped;
    outcome.Figures.SocketDrops = socketDrops;
    return outcome;
}

// The figures stay at their defaults; the flag alone has to decide the status.
ChannelOutcome failed()
{
    ChannelOutcome outcome;
    outcome.SetUpFailed = true;
    return outcome;
}

// Set up without failure, yet not one datagram arrived.
ChannelOutcome silent()
{
    return unsequenced(0, 0);
}

// Pins the order in which outcomes win: failed set-up, then silence, then loss beyond the limit,
// and all received only when none of these applies.
TEST(ExitStatus, TheFirstThatAppliesInUnitsOfTheStream)
{
    struct Case {
        const char* name;
        std::vector<ChannelOutcome> channels;
        // In percent, and compared per channel: 10 lost of 1000 passes at 1.0 and fails at 0.99.
        double maxLoss;
        HeadlessStatus status;
    };
    // In the case named "lossy", one channel loses 10 of 100 beside a whole one. Pooled, that
    // would be 10 of 1100, under the limit of 5 %, so the expected status holds only if each
    // channel is judged by itself.
    const Case cases[] = {
        {"whole", {rtp(1000, 0), bareTs(100, 0), unsequenced(50, 0)}, 0, AllReceived},
        // Set-up failed comes first, whatever else any channel did, before or after it.
        {"set-up failed after silence and loss", {silent(), rtp(90, 10), failed()}, 0, SetUpFailed},
        {"set-up failed before", {failed(), silent()}, 0, SetUpFailed},
        // Nothing received comes before loss, in either order of the channels.
        {"silent, then lossy", {silent(), rtp(90, 10)}, 0, NothingReceived},
        {"lossy, then silent", {rtp(90, 10), silent()}, 0, NothingReceived},
        {"lossy", {rtp(1000, 0), rtp(90, 10)}, 5, LossBeyondLimit},
        // Exactly at the limit is not beyond it.
        {"RTP at the limit", {rtp(990, 10)}, 1.0, AllReceived},
        {"RTP beyond the limit", {rtp(990, 10)}, 0.99, LossBeyondLimit},
        {"host drops count as loss", {rtp(990, 0, 10)}, 0.99, LossBeyondLimit},
        {"any loss beyond 0", {rtp(100000, 1)}, 0, LossBeyondLimit},
        // 10 datagrams dropped of 1000 are 70 TS packets of 7000: 1 %, not 10 of 7060.
        {"MPEG-TS host drops in TS packets, beyond", {bareTs(990, 10)}, 0.99, LossBeyondLimit},
        {"MPEG-TS host drops in TS packets, at the limit", {bareTs(990, 10)}, 1.0, AllReceived},
        {"MPEG-TS network and host loss add up", {bareTs(990, 5, 35)}, 0.99, LossBeyondLimit},
        // Without sequence numbers, only the channel's own datagrams this host dropped.
        {"no sequence numbers at the limit", {unsequenced(99, 1)}, 1.0, AllReceived},
        {"no sequence numbers beyond", {unsequenced(99, 1)}, 0.5, LossBeyondLimit},
        {"another sender's flood is not the channel's loss", {unsequenced(1000, 0, 50000)}, 0, AllReceived},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeRun(c.channels, c.maxLoss), c.status) << c.name;
}

// With --fail-on-errors a stream broken without loss is status 5, after every other;
// timing errors and continuity errors a loss explains do not break it.
TEST(ExitStatus, AStreamBrokenWithoutLossFailsOnlyWhenAskedAndAfterTheOthers)
{
    // Starts from a channel without loss, so the status can only come from what the change sets.
    // The indicators must be assigned before the change runs, because many changes write through
    // them. The changes capture nothing, which lets them convert to a plain function pointer.
    const auto broken = [](void (*change)(ChannelFigures&)) {
        ChannelOutcome outcome = bareTs(1000, 0);
        outcome.Figures.Indicators = TsIndicators{};
        change(outcome.Figures);
        return outcome;
    };
    struct Case {
        const char* name;
        std::vector<ChannelOutcome> channels;
        bool failOnErrors;
        HeadlessStatus status;
    };
    // A single count is enough to break the stream, except for MostStreams, where 1 is normal and
    // 2 breaks it. Continuity is judged by UnexplainedContinuityErrors; ContinuityErrors alone,
    // even at 5, leaves the run as all received.
    const Case cases[] = {
        {"a restart", {rtp(1000, 0), broken([](ChannelFigures& f) { f.Restarts = 1; })}, true, StreamBroken},
        {"not asked", {broken([](ChannelFigures& f) { f.Restarts = 1; })}, false, AllReceived},
        {"two RTP streams at once once", {broken([](ChannelFigures& f) { f.MostStreams = 2; })}, true, StreamBroken},
        {"one RTP stream", {broken([](ChannelFigures& f) { f.MostStreams = 1; })}, true, AllReceived},
        {"sync loss", {broken([](ChannelFigures& f) { f.Indicators->SyncLosses = 1; })}, true, StreamBroken},
        {"sync byte", {broken([](ChannelFigures& f) { f.Indicators->SyncByteErrors = 1; })}, true, StreamBroken},
        {"PAT", {broken([](ChannelFigures& f) { f.Indicators->PatErrors = 1; })}, true, StreamBroken},
        {"PMT", {broken([](ChannelFigures& f) { f.Indicators->PmtErrors = 1; })}, true, StreamBroken},
        {"PID", {broken([](ChannelFigures& f) { f.Indicators->PidErrors = 1; })}, true, StreamBroken},
        {"transport", {broken([](ChannelFigures& f) { f.Indicators->TransportErrors = 1; })}, true, StreamBroken},
        {"CRC", {broken([](ChannelFigures& f) { f.Indicators->CrcErrors = 1; })}, true, StreamBroken},
        {"continuity without loss", {broken([](ChannelFigures& f) { f.UnexplainedContinuityErrors = 1; })}, true,
            StreamBroken},
        {"continuity a loss explains", {broken([](ChannelFigures& f) { f.Indicators->ContinuityErrors = 5; })}, true,
            AllReceived},
        {"PCR and PTS timing", {broken([](ChannelFigures& f) {
             // All three timing counts are set at once, so the case fails if any one of them
             // starts to break the stream.
             f.Indicators->PcrRepetitionErrors = 4;
             f.Indicators->PcrDiscontinuityErrors = 1;
             f.Indicators->PtsErrors = 2;
         })},
            true, AllReceived},
        // A channel that lost too much, received nothing or failed keeps its status.
        {"loss first", {broken([](ChannelFigures& f) { f.Restarts = 1; }), rtp(90, 10)}, true, LossBeyondLimit},
        {"silence first", {broken([](ChannelFigures& f) { f.Restarts = 1; }), silent()}, true, NothingReceived},
        {"set-up failure first", {failed(), broken([](ChannelFigures& f) { f.Restarts = 1; })}, true, SetUpFailed},
    };
    // The limit is 0 and the list of pairs is empty, so every channel is judged by its own loss
    // before the errors are looked at.
    for (const Case& c : cases)
        EXPECT_EQ(JudgeRun(c.channels, 0, {}, c.failOnErrors), c.status) << c.name;
}

// First and Second are channel numbers, matched against Figures.Channel. The merge expected
// Datagrams + LostAfterMerge: pair(1, 2, 990, 10) is 10 of 1000, exactly 1 %, whereas 10 of 990
// would already exceed a limit of 1.0.
PairFigures pair(int first, int second, uint64_t datagrams, uint64_t lostAfterMerge)
{
    PairFigures figures;
    figures.First = first;
    figures.Second = second;
    figures.Counts.Datagrams = datagrams;
    figures.Counts.LostAfterMerge = lostAfterMerge;
    return figures;
}

// The legs of a merged pair are judged by what the merge lost, of what it expected;
// a channel outside the pair still by its own loss.
TEST(ExitStatus, ThePairsLegsAreJudgedByTheMerge)
{
    // The builders above leave Channel at its default, so a leg needs its number set here before a
    // pair can refer to it. The outcome is taken by value and returned changed.
    const auto numbered = [](ChannelOutcome outcome, int channel) {
        outcome.Figures.Channel = channel;
        return outcome;
    };
    struct Case {
        const char* name;
        std::vector<ChannelOutcome> channels;
        std::vector<PairFigures> pairs;
        double maxLoss;
        HeadlessStatus status;
    };
    // In the first case the legs lose 1 % and 2 % by themselves, yet pass at a limit of 0 because
    // the merge lost nothing. The merge excuses only loss: a leg that received nothing still
    // decides the status, even when the merged stream is whole. Channel 3 belongs to no pair, so
    // its 10 lost of 100 count.
    const Case cases[] = {
        {"each leg lost, the merge nothing", {numbered(rtp(990, 10), 1), numbered(rtp(980, 20), 2)},
            {pair(1, 2, 1000, 0)}, 0, AllReceived},
        {"lost on both legs", {numbered(rtp(990, 10), 1), numbered(rtp(990, 10), 2)}, {pair(1, 2, 995, 5)}, 0,
            LossBeyondLimit},
        {"the merge's loss at the limit", {numbered(rtp(990, 10), 1), numbered(rtp(990, 10), 2)}, {pair(1, 2, 990, 10)},
            1.0, AllReceived},
        {"the merge's loss beyond the limit", {numbered(rtp(990, 10), 1), numbered(rtp(990, 10), 2)},
            {pair(1, 2, 990, 10)}, 0.99, LossBeyondLimit},
        {"a lone channel's loss still counts",
            {numbered(rtp(990, 10), 1), numbered(rtp(1000, 0), 2), numbered(rtp(90, 10), 3)}, {pair(1, 2, 1000, 0)}, 0,
            LossBeyondLimit},
        {"a silent leg is still nothing received", {numbered(rtp(1000, 0), 1), numbered(silent(), 2)},
            {pair(1, 2, 1000, 0)}, 0, NothingReceived},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeRun(c.channels, c.maxLoss, c.pairs), c.status) << c.name;
}

// Checks the two numbers behind the percentage directly, since a wrong unit in both could still
// give the right ratio.
TEST(ExitStatus, LossAndExpectedAreInTheStreamsUnit)
{
    struct Case {
        const char* name;
        ChannelOutcome channel;
        uint64_t lost;
        uint64_t expected;
    };
    // Expected is what was received plus what was lost. For bare MPEG-TS the loss is 10 * 7 + 3 =
    // 73 and the expected count 990 * 7 + 73 = 7003. Without sequence numbers the unit is the
    // datagram, and the 500 socket drops appear in neither number.
    const Case cases[] = {
        {"RTP", rtp(990, 6, 4), 10, 1000},
        {"bare MPEG-TS", bareTs(990, 10, 3), 73, 7003},
        {"no sequence numbers", unsequenced(990, 10, 500), 10, 1000},
    };
    for (const Case& c : cases) {
        const ChannelLoss loss = LossOf(c.channel.Figures);
        EXPECT_EQ(loss.Lost, c.lost) << c.name;
        EXPECT_EQ(loss.Expected, c.expected) << c.name;
    }
}

} // namespace

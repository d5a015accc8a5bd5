// The status sentence: the state word first, then the channel and its figures.

#include "engine/ChannelRow.h"
#include "engine/ChannelStatus.h"
#include "engine/EventLog.h"
#include "engine/MC_Thread.h"
#include "host/KernelView.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Baseline for the sentence tests: a held channel on an interface that is up, with a known source
// and recent traffic. A case copies it and changes a few fields, so a differing word in the
// sentence traces back to those fields. Changing a value here changes the expected text of nearly
// all cases below.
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
    status.Payload = StreamPayload::NoSequenceNumbers;
    // Not a whole number, so that rounding shows: 498.2 is said as "498/s". The slow case further
    // down uses 0.5, which keeps its decimal.
    status.Rate = 498.2;
    status.LastSender = "2001:db8::5";
    // Said with one decimal: 0.23 becomes "0.2 s ago".
    status.SecondsSinceLast = 0.23;
    return status;
}

TEST(ChannelStatusText, SaysTheStateWordFirstAndWhatTheRowHolds)
{
    // The sentence is compared as a whole, so punctuation and the order of the clauses are part of
    // what the test fixes. The name only labels a failure.
    struct Case {
        const char* name;
        ChannelStatus status;
        const char* sentence;
    };
    std::vector<Case> cases;
    // A default-constructed status is the idle row; its empty source, group and port must not leak
    // into the sentence.
    cases.push_back({"idle", ChannelStatus{}, "Idle: no channel joined on this row."});
    ChannelStatus joining;
    joining.State = ChannelState::Joining;
    cases.push_back({"joining", joining, "Joining: resolving the channel, binding its port and joining it."});
    cases.push_back({"receiving", receiving(),
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // No datagram of the channel has been counted, yet the socket has heard something. The last
    // sender is therefore an address other than the channel's source, and the sentence must still
    // name it. A payload still being recognised adds no clause, and 12.04 keeps its decimal as
    // "12.0".
    ChannelStatus quiet = receiving();
    quiet.State = ChannelState::Joined;
    quiet.Datagrams = 0;
    quiet.Payload = StreamPayload::Recognising;
    quiet.Rate = 0;
    quiet.Dropped = 7;
    quiet.OtherSenders = 3;
    quiet.LastSender = "2001:db8::9";
    quiet.SecondsSinceLast = 12.04;
    cases.push_back({"joined, others", quiet,
        "Joined: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; 0 datagrams, 0/s, 7 dropped by this "
        "host, "
        "3 from other senders; last from 2001:db8::9 12.0 s ago."});

    // Empty optionals mean "not known", which differs from false or zero. A reset HeldByKernel
    // says the tables cannot be read instead of claiming that the channel is not held, and a reset
    // SecondsSinceLast gives "no datagram yet" in place of the last sender.
    ChannelStatus fresh = receiving();
    fresh.State = ChannelState::Joined;
    fresh.Datagrams = 0;
    fresh.Payload = StreamPayload::Recognising;
    fresh.Rate = 0;
    fresh.LastSender.clear();
    fresh.SecondsSinceLast.reset();
    fresh.HeldByKernel.reset();
    cases.push_back({"joined, tables unreadable", fresh,
        "Joined: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), the kernel's membership tables cannot be read; "
        "0 datagrams, 0/s, 0 dropped by this host; no datagram yet."});

    // A rate below one must not round to "0/s" or "1/s", either of which would misstate a stream
    // that sends one datagram every two seconds.
    ChannelStatus slow = receiving();
    slow.Rate = 0.5;
    cases.push_back({"slow", slow,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 0.5/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // The interface has no name any more, so the sentence takes "eth0" from FormerInterfaceName
    // and adds "which is gone". The index 2 is kept from the time of the join.
    ChannelStatus gone = receiving();
    gone.State = ChannelState::Lost;
    gone.InterfaceName.clear();
    gone.FormerInterfaceName = "eth0";
    gone.InterfaceUp = false;
    gone.HeldByKernel = false;
    cases.push_back({"gone", gone,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), which is gone, not held by the kernel; no sequence "
        "numbers; 1000 datagrams, "
        "498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // Differs from the case above in that InterfaceName is still set: a named interface that is
    // not up is "down", one without its name is "gone".
    ChannelStatus down = receiving();
    down.State = ChannelState::Lost;
    down.InterfaceUp = false;
    down.HeldByKernel = false;
    cases.push_back({"down", down,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), which is down, not held by the kernel; no sequence "
        "numbers; 1000 datagrams, "
        "498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // The interface stays up here, so neither "gone" nor "down" explains the loss. DroppedByKernel
    // adds the reason and tells the user what to do, right after the membership clause and before
    // the payload.
    ChannelStatus dropped = receiving();
    dropped.State = ChannelState::Lost;
    dropped.HeldByKernel = false;
    dropped.DroppedByKernel = true;
    cases.push_back({"dropped for good", dropped,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), not held by the kernel, which dropped the membership for "
        "good; Leave, then Join to join it again; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; "
        "last from 2001:db8::5 0.2 s "
        "ago."});

    // The kernel chose the interface and its real index is known, so both the name and "picked by
    // the kernel" appear.
    ChannelStatus picked = receiving();
    picked.InterfaceChosenByKernel = true;
    cases.push_back({"IF-ID 0, found", picked,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), picked by the kernel, held by the kernel; no "
        "sequence numbers; "
        "1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});
    // The same choice by the kernel, but with index 0 and no name the sentence cannot say which
    // interface it was. InterfaceUp is still true from the baseline and must not bring in any
    // wording about the link.
    ChannelStatus unseen = receiving();
    unseen.State = ChannelState::Lost;
    unseen.InterfaceChosenByKernel = true;
    unseen.InterfaceIndex = 0;
    unseen.InterfaceName.clear();
    unseen.HeldByKernel = false;
    cases.push_back({"IF-ID 0, not found", unseen,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on the interface the kernel picks (0), not found in its tables, not "
        "held by the kernel; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 "
        "0.2 s ago."});

    // The MLDv1 warning stands between the membership and the payload. The kernel still holds the
    // channel and datagrams still arrive, so the state word stays "Receiving"; what changes is
    // what the routers are told.
    ChannelStatus querier = receiving();
    querier.Mld = MldMode::Mldv1Querier;
    cases.push_back({"MLDv1 querier", querier,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MLDv1: an MLDv1 querier on the "
        "link made the kernel fall back to MLDv1, so the routers are told an any-source join and the source filter "
        "is not announced; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 "
        "0.2 s ago."});
    // MLDv2 carries the source filter to the routers, so forcing it takes nothing away. The
    // sentence must equal the plain receiving one word for word.
    ChannelStatus v2 = receiving();
    v2.Mld = MldMode::Mldv2Forced;
    cases.push_back({"MLDv2 forced: no warning", v2,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // Same consequence as with an MLDv1 querier, but another cause: a setting on this interface
    // and not a router on the link. The two openings must stay apart, because the remedy lies in a
    // different place.
    ChannelStatus v1 = receiving();
    v1.Mld = MldMode::Mldv1Forced;
    cases.push_back({"MLDv1", v1,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MLDv1 is forced on this "
        "interface, "
        "so the routers are told an any-source join and the source filter is not announced; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    // The second check holds independently of the texts above: rfind with position 0 can only
    // match at the very start, so 0 means the sentence begins with the state word and a colon. The
    // one-argument StateWord is enough, because no case here sets WithLoss or WithErrors.
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeStatus(c.status), c.sentence) << c.name;
        EXPECT_EQ(DescribeStatus(c.status).rfind(std::string(StateWord(c.status.State)) + ":", 0), 0u) << c.name;
    }
}

TEST(ChannelStatusText, NamesThePayloadAndSaysWhereDatagramsWereLost)
{
    // The figures that vary with the payload. withLoss is set by hand, since DescribeStatus takes
    // the flag as given: 21 lost packets alone would not change the state word.
    struct Case {
        const char* name;
        StreamPayload payload;
        bool withLoss;
        uint64_t datagrams;
        double rate;
        uint64_t lost;
        uint64_t dropped;
        const char* sentence;
    };
    // The payload decides how network loss is worded. RTP numbers its datagrams, so the figure is
    // exact and a zero is worth saying: "0 lost in the network". Bare MPEG-TS gives "at least 21
    // TS packets". Without sequence numbers the clause is left out altogether, because nothing was
    // measured; only this host's drops remain.
    const Case cases[] = {
        {"MPEG-TS over RTP, lost in the network", StreamPayload::MpegTsOverRtp, true, 199995, 49980, 5, 0,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MPEG-TS over RTP; "
            "199995 datagrams, 49980/s, 5 lost in the network, 0 dropped by this host; last from 2001:db8::5 0.0 s "
            "ago."},
        {"RTP, whole", StreamPayload::Rtp, false, 1200, 250, 0, 0,
            "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; RTP; 1200 datagrams, 250/s, "
            "0 lost in the network, 0 dropped by this host; last from 2001:db8::5 0.0 s ago."},
        {"MPEG-TS, counted in TS packets", StreamPayload::MpegTs, true, 1200, 250, 21, 0,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MPEG-TS; 1200 "
            "datagrams, 250/s, at least 21 TS packets lost in the network, 0 dropped by this host; last from "
            "2001:db8::5 0.0 s ago."},
        {"no sequence numbers, dropped by this host", StreamPayload::NoSequenceNumbers, true, 500, 90, 0, 4000,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence "
            "numbers; 500 datagrams, 90/s, 4000 dropped by this host; last from 2001:db8::5 0.0 s ago."},
    };
    for (const Case& c : cases) {
        ChannelStatus status = receiving();
        status.Payload = c.payload;
        status.WithLoss = c.withLoss;
        status.Datagrams = c.datagrams;
        status.Rate = c.rate;
        status.LostInNetwork = c.lost;
        status.Dropped = c.dropped;
        // Less than a tenth of a second still prints a figure, "0.0 s ago", and does not fall back
        // to "no datagram yet".
        status.SecondsSinceLast = 0.01;
        EXPECT_EQ(DescribeStatus(status), c.sentence) << c.name;
    }
}

// Each figure as it is said: singular forms, loss as exact, a lower bound or an
// estimate, and every error that is not loss named.
TEST(ChannelStatusText, SaysEachFigureInWordsThatFitIt)
{
    // A plain function pointer is enough for set, because the lambdas in the table capture
    // nothing. Each one edits a fresh copy of the baseline.
    struct Case {
        const char* name;
        void (*set)(ChannelStatus&);
        const char* figures; // between the payload and the last sender
    };
    const Case cases[] = {
        {"one of each",
            [](ChannelStatus& s) {
                // A count of one takes the singular in each clause: "1 datagram", "1 duplicate",
                // "1 restart". Duplicates and restarts are zero in the baseline and then go
                // unmentioned, unlike the loss and drop figures, which are said even at zero.
                s.Payload = StreamPayload::Rtp;
                s.Datagrams = 1;
                s.LostInNetwork = 1;
                s.Dropped = 1;
                s.Duplicates = 1;
                s.Restarts = 1;
            },
            "RTP; 1 datagram, 498/s, 1 lost in the network, 1 dropped by this host, 1 duplicate, 1 restart"},
        {"one TS packet, a lower bound",
            [](ChannelStatus& s) {
                // The continuity counter of a TS packet has four bits, so sixteen packets lost in
                // a row on one PID leave no trace. Hence "at least", also with the singular "1 TS
                // packet".
                s.Payload = StreamPayload::MpegTs;
                s.LostInNetwork = 1;
            },
            "MPEG-TS; 1000 datagrams, 498/s, at least 1 TS packet lost in the network, 0 dropped by this host"},
        {"an outage beyond the sequence space",
            [](ChannelStatus& s) {
                // RTP sequence numbers have 16 bits and wrap after 65536, so a gap of 120000
                // cannot be read off them. LossEstimated turns the exact figure into "about
                // 120000". The longest gap of 812400000 ns is 812.4 ms, said as "812 ms".
                s.Payload = StreamPayload::Rtp;
                s.LostInNetwork = 120000;
                s.LossEstimated = true;
                s.Outages = 1;
                s.LongestGapNs = 812'400'000;
            },
            "RTP; 1000 datagrams, 498/s, about 120000 lost in the network, 0 dropped by this host, 1 outage, the "
            "longest gap 812 ms"},
        {"reordered",
            [](ChannelStatus& s) {
                // Reordered, late and repeated datagrams are named after the drops, in this fixed
                // order, while the loss stays 0: they arrived, so they must not be counted as
                // missing.
                s.Payload = StreamPayload::MpegTsOverRtp;
                s.OutOfOrder = 7;
                s.Late = 2;
                s.Duplicates = 3;
            },
            "MPEG-TS over RTP; 1000 datagrams, 498/s, 0 lost in the network, 0 dropped by this host, 7 out of order, 2 "
            "late, 3 duplicates"},
        {"errors that are not loss",
            [](ChannelStatus& s) {
                // Of the 9 continuity errors only the 4 that no loss explains are said. Naming the
                // total would report the same damage twice, once as loss and once as errors.
                s.Payload = StreamPayload::MpegTsOverRtp;
                s.Restarts = 2;
                s.Streams = 2;
                s.Indicators.ContinuityErrors = 9;
                s.UnexplainedContinuityErrors = 4;
                s.Indicators.SyncByteErrors = 3;
            },
            "MPEG-TS over RTP; 1000 datagrams, 498/s, 0 lost in the network, 0 dropped by this host, 2 restarts, 2 RTP "
            "streams at once, 4 continuity errors without loss, 3 sync-byte errors"},
        {"every other indicator, one and many",
            [](ChannelStatus& s) {
                // The members not named in the initialiser are zero, so only the nine listed here
                // may appear. Ones and larger counts alternate to cover singular and plural. With
                // nothing lost the text is "0 lost in the network", without "at least" or "TS
                // packets", although the payload is bare MPEG-TS.
                s.Payload = StreamPayload::MpegTs;
                s.Indicators = {.SyncLosses = 1,
                    .PatErrors = 2,
                    .PmtErrors = 1,
                    .PidErrors = 3,
                    .TransportErrors = 1,
                    .CrcErrors = 2,
                    .PcrRepetitionErrors = 1,
                    .PcrDiscontinuityErrors = 2,
                    .PtsErrors = 1};
            },
            "MPEG-TS; 1000 datagrams, 498/s, 0 lost in the network, 0 dropped by this host, 1 sync "
            "loss, 2 PAT errors, 1 PMT error, 3 PID errors, 1 transport error, 2 CRC errors, 1 PCR repetition error, 2 "
            "PCR discontinuity errors, 1 PTS error"},
        // Other senders shared the socket: the continuity counters give only a bound.
        {"this host's drops a lower bound",
            [](ChannelStatus& s) {
                // Two separate figures: 5 is what can be put down to this channel, with "at least"
                // because of DroppedByHostIsBound, and 800 is what the socket dropped from all
                // senders together.
                s.Payload = StreamPayload::MpegTs;
                s.Dropped = 5;
                s.DroppedByHostIsBound = true;
                s.SocketDrops = 800;
            },
            "MPEG-TS; 1000 datagrams, 498/s, 0 lost in the network, at least 5 dropped by this "
            "host (800 of every sender's)"},
        // The alarm behind "with errors" is named; an old one, or none, is not.
        {"the alarm behind the errors",
            [](ChannelStatus& s) {
                // WithAlarm brings in the clause about the last error, here 1500000000 ns said as
                // "1.5 s". WithErrors is left false, so the state word stays plain "Receiving":
                // the two flags act separately in the sentence.
                s.Payload = StreamPayload::MpegTs;
                s.Indicators.PatErrors = 1;
                s.LastAlarm = {.What = TsAlarm::PatMissing, .Ongoing = true, .MissingNs = 1'500'000'000};
                s.WithAlarm = true;
            },
            "MPEG-TS; 1000 datagrams, 498/s, 0 lost in the network, 0 dropped by this host, 1 PAT "
            "error; the last error: PAT missing for 1.5 s"},
        {"an alarm no longer shown",
            [](ChannelStatus& s) {
                // The alarm is still recorded in LastAlarm, but WithAlarm is not set, so it is not
                // named. The count of PAT errors stays, since it covers the whole run.
                s.Payload = StreamPayload::MpegTs;
                s.Indicators.PatErrors = 1;
                s.LastAlarm = {.What = TsAlarm::PatMissing, .MissingNs = 1'500'000'000};
            },
            "MPEG-TS; 1000 datagrams, 498/s, 0 lost in the network, 0 dropped by this host, 1 PAT "
            "error"},
        // Another sender's flood fills the same queue: said, never as the channel's.
        {"the socket dropped others' too",
            [](ChannelStatus& s) {
                // Here the channel's own 5 drops are exact, so "at least" is missing, but the
                // bracket with the socket's total still follows.
                s.Dropped = 5;
                s.SocketDrops = 800;
            },
            "no sequence numbers; 1000 datagrams, 498/s, 5 dropped by this host (800 of every sender's)"},
    };
    // The head and the tail of the sentence come from the baseline and are the same for all cases,
    // so the table lists only the part between them. A clause that moved outside that part would
    // fail here too.
    for (const Case& c : cases) {
        ChannelStatus status = receiving();
        c.set(status);
        const std::string sentence = DescribeStatus(status);
        const std::string expected = std::string("Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the "
                                                 "kernel; ")
            + c.figures + "; last from 2001:db8::5 0.2 s ago.";
        EXPECT_EQ(sentence, expected) << c.name;
    }
}

TEST(ChannelStatusText, LossAndErrorsQualifyOnlyReceivingAndLossWins)
{
    struct Case {
        ChannelState state;
        bool withLoss;
        bool withErrors;
        const char* word;
    };
    // Both flags set gives "with loss", since loss outranks errors. Outside Receiving the flags
    // are ignored: a row that is Joined or Lost shows its plain word even if they are still set
    // from earlier.
    const Case cases[] = {
        {ChannelState::Receiving, false, false, "Receiving"},
        {ChannelState::Receiving, true, false, "Receiving with loss"},
        {ChannelState::Receiving, false, true, "Receiving with errors"},
        {ChannelState::Receiving, true, true, "Receiving with loss"},
        {ChannelState::Joined, true, true, "Joined"},
        {ChannelState::Lost, true, true, "Lost"},
        {ChannelState::Failed, false, true, "Failed"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(StateWord(c.state, c.withLoss, c.withErrors), c.word);
        ChannelStatus status = receiving();
        status.State = c.state;
        status.WithLoss = c.withLoss;
        status.WithErrors = c.withErrors;
        // For Failed only StateWord is compared; the start of its sentence is not checked here.
        if (c.state != ChannelState::Failed) {
            EXPECT_EQ(DescribeStatus(status).rfind(std::string(c.word) + ": ", 0), 0u) << c.word;
        }
    }
    // The errors argument may be left out and then counts as false.
    EXPECT_STREQ(StateWord(ChannelState::Receiving, true), "Receiving with loss");
}

TEST(ChannelStatusText, StateWords)
{
    // With one argument both qualifiers default to false, which gives the bare words.
    EXPECT_STREQ(StateWord(ChannelState::Idle), "Idle");
    EXPECT_STREQ(StateWord(ChannelState::Joining), "Joining");
    EXPECT_STREQ(StateWord(ChannelState::Joined), "Joined");
    EXPECT_STREQ(StateWord(ChannelState::Receiving), "Receiving");
    EXPECT_STREQ(StateWord(ChannelState::Lost), "Lost");
    EXPECT_STREQ(StateWord(ChannelState::Failed), "Failed");
}

// What makes a row "with loss" or "with errors": the channel's own loss, never
// another sender's datagrams the socket dropped; errors that are not loss.
TEST(ChannelStatusRises, LossIsTheChannelsOwnAndErrorsAreWhatIsNotLoss)
{
    // change turns the earlier reading into the later one. loss and errors are the expected
    // answers of LossRose and ErrorsRose for that pair.
    struct Case {
        const char* name;
        void (*change)(ChannelStatus&);
        bool loss;
        bool errors;
    };
    // Mostly one change per entry, so an answer can be put down to a single figure. Reordered,
    // late and repeated datagrams raise neither answer, and SocketDrops does not either, however
    // far it jumps, because it counts other senders as well.
    const Case cases[] = {
        {"nothing new", [](ChannelStatus&) {}, false, false},
        {"lost in the network", [](ChannelStatus& s) { ++s.LostInNetwork; }, true, false},
        {"lost by this host", [](ChannelStatus& s) { ++s.LostByHost; }, true, false},
        {"dropped by this host", [](ChannelStatus& s) { ++s.Dropped; }, true, false},
        {"another sender's drops", [](ChannelStatus& s) { s.SocketDrops += 1000; }, false, false},
        {"out of order", [](ChannelStatus& s) { ++s.OutOfOrder; }, false, false},
        {"late", [](ChannelStatus& s) { ++s.Late; }, false, false},
        {"duplicates", [](ChannelStatus& s) { ++s.Duplicates; }, false, false},
        {"explained continuity errors", [](ChannelStatus& s) { ++s.Indicators.ContinuityErrors; }, false, false},
        {"a restart", [](ChannelStatus& s) { ++s.Restarts; }, false, true},
        {"two streams at once", [](ChannelStatus& s) { s.Streams = 2; }, false, true},
        {"continuity errors without loss",
            [](ChannelStatus& s) {
                // Both counts rise together, as an unexplained error is also a continuity error.
                // The entry above that raises only the total expects no error, so it is the
                // unexplained count that decides.
                ++s.Indicators.ContinuityErrors;
                ++s.UnexplainedContinuityErrors;
            },
            false, true},
        {"sync losses", [](ChannelStatus& s) { ++s.Indicators.SyncLosses; }, false, true},
        {"sync-byte errors", [](ChannelStatus& s) { ++s.Indicators.SyncByteErrors; }, false, true},
        {"PAT errors", [](ChannelStatus& s) { ++s.Indicators.PatErrors; }, false, true},
        {"PMT errors", [](ChannelStatus& s) { ++s.Indicators.PmtErrors; }, false, true},
        {"PID errors", [](ChannelStatus& s) { ++s.Indicators.PidErrors; }, false, true},
        {"transport errors", [](ChannelStatus& s) { ++s.Indicators.TransportErrors; }, false, true},
        {"CRC errors", [](ChannelStatus& s) { ++s.Indicators.CrcErrors; }, false, true},
        // Timing, not breakage.
        {"PCR repetition errors", [](ChannelStatus& s) { ++s.Indicators.PcrRepetitionErrors; }, false, false},
        {"PCR discontinuity errors", [](ChannelStatus& s) { ++s.Indicators.PcrDiscontinuityErrors; }, false, false},
        {"PTS errors", [](ChannelStatus& s) { ++s.Indicators.PtsErrors; }, false, false},
        // A table still missing keeps the row with errors, no count rising.
        {"an alarm still on", [](ChannelStatus& s) { s.LastAlarm = {.What = TsAlarm::PatMissing, .Ongoing = true}; },
            false, true},
        {"an alarm over", [](ChannelStatus& s) { s.LastAlarm = {.What = TsAlarm::PatMissing}; }, false, false},
    };
    for (const Case& c : cases) {
        ChannelStatus before = receiving();
        before.Payload = StreamPayload::MpegTsOverRtp;
        before.Streams = 1;
        // The counts start at 3 and not at 0, so the functions have to compare two readings. One
        // that merely asked whether a count is above zero would fail on "nothing new".
        before.LostInNetwork = before.LostByHost = before.Dropped = before.SocketDrops = 3;
        before.Restarts = before.UnexplainedContinuityErrors = 3;
        // Eleven values, one per indicator. A new indicator would start at 0 unless a value is
        // added here.
        before.Indicators = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
        // The later reading is a copy, so apart from what change does the two are equal.
        ChannelStatus now = before;
        c.change(now);
        EXPECT_EQ(LossRose(before, now), c.loss) << c.name;
        EXPECT_EQ(ErrorsRose(before, now), c.errors) << c.name;
        // Of the errors, all but restarts and streams at once raise an alarm.
        const bool rtpOnly = now.Restarts != before.Restarts || now.Streams != before.Streams;
        // A PAT error expects true here. A restart expects false, although ErrorsRose is true for
        // it: it makes the row show errors, but there is no alarm to name.
        EXPECT_EQ(AlarmRose(before, now), c.errors && !rtpOnly) << c.name;
    }
}

// A row reads its worker's figures once a second: an indicator that raised an
// alarm keeps it named for 10 s, a restart makes errors but names none, and the
// most RTP streams at once stay what a run is judged by once the others stop.
TEST(ChannelStatusRises, ARowNamesTheAlarmWhileAnIndicatorIsRecentAndKeepsTheMostStreams)
{
    const char* group = "ff3e::4244";
    const char* source = "2001:db8:1::2";
    // Builds the socket address as the kernel would hand it over, with the port in network byte
    // order.
    const auto address = [](const char* text) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(5000);
        address.sin6_addr = ParseAddress(text);
        return address;
    };
    // Looked up and not assumed, because the view and the published join below must agree on the
    // index.
    const int loopback = LoopbackIndex();
    // A hand-made view passed to Refresh in place of the kernel's real tables. It lists the group
    // on the loopback and the source filter on it, matching the channel published below, so the
    // test needs no real membership.
    KernelView holding;
    holding.Filters = std::vector<SourceFilterEntry>{{loopback, "lo", ParseAddress(group), ParseAddress(source), 1, 0}};
    holding.Groups = std::vector<GroupEntry>{{loopback, "lo", ParseAddress(group), 1, true}};

    EventLog log;
    ChannelRow row(0, log);
    // The row's clock returns this variable by reference, so adding to it moves the row's time.
    // The ten seconds pass without any waiting, and the test does not depend on how fast it runs.
    ChannelRow::Clock::time_point now = ChannelRow::Clock::now();
    row.SetClock([&] { return now; });
    // A worker never resumed: the test's thread publishes in its place.
    const auto worker = std::make_unique<TMC_Thread>(true);
    // Start ties the row to the worker before anything is published. The worker is declared after
    // the row and so is destroyed first, which is why Stop is called at the end while the worker
    // still exists.
    row.Start(*worker);
    ChannelCounters& counters = worker->Counters();
    counters.PublishJoined(address(group), address(source), loopback);
    // These figures are running totals kept across the readings below. The PAT error stays at 1,
    // so it counts as a rise only the first time it is read. The alarm is not marked as ongoing,
    // so only its recency can keep it named.
    StreamCounts stream;
    stream.Payload = StreamPayload::MpegTsOverRtp;
    stream.Streams = 3;
    stream.Indicators.PatErrors = 1;
    stream.LastAlarm = {.What = TsAlarm::PatMissing, .MissingNs = 600'000'000};
    // One reading of the row. Time moves first, so the datagram carries the new time and is fresh
    // when Refresh looks at it; the status is taken last. In the other order the row would judge a
    // datagram as old as the step.
    const auto readAfter = [&](std::chrono::seconds later) {
        now += later;
        counters.CountBatch(1, 1316, 0, now);
        counters.PublishStream(stream);
        row.Refresh(holding);
        return row.Status();
    };

    // Fatal if it fails, because the flags checked below qualify only a receiving row. The PAT
    // error is first seen here, at 1 s.
    ChannelStatus status = readAfter(1s);
    ASSERT_EQ(status.State, ChannelState::Receiving);
    EXPECT_TRUE(status.WithErrors);
    EXPECT_TRUE(status.WithAlarm);
    EXPECT_NE(DescribeStatus(status).find("; the last error: PAT missing for 0.6 s;"), std::string::npos);

    // Two streams stop and one restart is counted. The clock is now at 10 s, so the PAT error of 1
    // s is 9 s old and still named, while MostStreams keeps the 3 of the first reading.
    stream.Streams = 1;
    stream.Restarts = 1;
    status = readAfter(9s);
    EXPECT_TRUE(status.WithErrors);
    EXPECT_TRUE(status.WithAlarm) << "9 s after the PAT error";
    EXPECT_EQ(status.MostStreams, 3u);

    // At 12 s the PAT error is 11 s old, past the 10 s, so it is no longer named. The restart was
    // first seen at 10 s and still makes the row show errors: the flags age separately.
    status = readAfter(2s);
    EXPECT_TRUE(status.WithErrors) << "the restart, 2 s ago";
    EXPECT_FALSE(status.WithAlarm) << "the PAT error, 11 s ago";
    EXPECT_EQ(DescribeStatus(status).find("the last error"), std::string::npos);
    row.Stop();
}

// The one place a worker's figures are copied: every figure lands where its name says.
TEST(ChannelStatusRises, TakeCountsCopiesEveryFigure)
{
    // The counts are nearly all different, so two fields copied into each other's place would
    // fail. A new figure needs a value of its own here and a check below.
    ReceiveCounts counts;
    counts.Datagrams = 11;
    counts.Bytes = 12;
    counts.OtherSenders = 13;
    const StreamCounts stream{.Payload = StreamPayload::MpegTsOverRtp,
        .Datagrams = 11,
        .Received = 20,
        .LostInNetwork = 21,
        .LostByHost = 22,
        .LossEstimated = true,
        .DroppedByHost = 23,
        .SocketDrops = 24,
        .OutOfOrder = 25,
        .Late = 26,
        .Duplicates = 27,
        .Restarts = 28,
        .Streams = 2,
        .Indicators = {29, 31, 35, 36, 37, 38, 39, 40, 41, 42, 43},
        .UnexplainedContinuityErrors = 30,
        .LastAlarm = {.What = TsAlarm::PidMissing, .Pid = 256, .Ongoing = true, .MissingNs = 5'000'000'000},
        .Mdi = {.HasDelayFactor = true, .DelayFactorMs = 4.5, .LargestDelayFactorMs = 9},
        .DroppedByHostIsBound = true,
        .Unfit = 32,
        .Outages = 33,
        .LongestGapNs = 34,
        .HasJitter = true,
        .JitterSeconds = 0.0035};
    TsServices services;
    services.ProgramCount = 1;
    services.Programs[0] = {.Number = 1, .PmtPid = 4096, .PcrPid = 256, .FirstStream = 0, .StreamCount = 1};
    services.StreamCount = 1;
    services.Streams[0] = {.Pid = 256, .Type = 0x1B, .Packets = 44};
    ChannelStatus status;
    // Set higher than the 2 streams in the counts, to show that TakeCounts keeps the larger number
    // instead of overwriting it.
    status.MostStreams = 3;
    TakeCounts(status, counts, stream, services);
    EXPECT_EQ(status.Datagrams, 11u);
    EXPECT_EQ(status.Bytes, 12u);
    EXPECT_EQ(status.OtherSenders, 13u);
    EXPECT_EQ(status.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_EQ(status.Received, 20u);
    EXPECT_EQ(status.LostInNetwork, 21u);
    EXPECT_EQ(status.LostByHost, 22u);
    EXPECT_TRUE(status.LossEstimated);
    // The name changes on the way: DroppedByHost becomes Dropped, the figure the sentence gives as
    // "dropped by this host".
    EXPECT_EQ(status.Dropped, 23u);
    EXPECT_EQ(status.SocketDrops, 24u);
    EXPECT_EQ(status.OutOfOrder, 25u);
    EXPECT_EQ(status.Late, 26u);
    EXPECT_EQ(status.Duplicates, 27u);
    EXPECT_EQ(status.Restarts, 28u);
    EXPECT_EQ(status.Streams, 2u);
    EXPECT_EQ(status.MostStreams, 3u) << "the most, not the latest";
    // Compared as a whole, so an indicator left out of the copy or swapped with another shows up
    // without a line for each.
    EXPECT_EQ(status.Indicators, stream.Indicators);
    EXPECT_EQ(status.UnexplainedContinuityErrors, 30u);
    EXPECT_EQ(status.LastAlarm, stream.LastAlarm);
    EXPECT_EQ(status.Mdi, stream.Mdi);
    EXPECT_TRUE(status.DroppedByHostIsBound);
    EXPECT_EQ(status.Services, services);
    EXPECT_EQ(status.Unfit, 32u);
    EXPECT_EQ(status.Outages, 33u);
    EXPECT_EQ(status.LongestGapNs, 34);
    EXPECT_TRUE(status.HasJitter);
    EXPECT_DOUBLE_EQ(status.JitterSeconds, 0.0035);
}

} // namespace

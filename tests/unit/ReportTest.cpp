// The headless face's output: every channel's figures as a line or a JSON object,
// and the stream check's events as JSON events.

#include "headless/Report.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// The baseline that the channel tests copy and then alter. Indicators, Mdi and Services are not
// set here, so it stands for a plain RTP channel. Changing a value here changes the expected JSON
// and the expected text lines further down.
ChannelFigures rtpFigures()
{
    ChannelFigures figures;
    figures.Channel = 1;
    figures.State = ChannelState::Receiving;
    figures.WithLoss = true;
    figures.Group = "ff3e::8000:1";
    figures.Source = "2001:db8::1";
    figures.Port = 5000;
    figures.Interface = "eth0";
    figures.InterfaceIndex = 2;
    figures.Held = true;
    figures.Payload = StreamPayload::Rtp;
    figures.Datagrams = 1234;
    figures.Rate = 100;
    figures.Received = 1230;
    figures.LostInNetwork = 5;
    figures.DroppedByHost = 2;
    figures.SocketDrops = 9;
    figures.OtherSenders = 1;
    figures.OutOfOrder = 3;
    figures.Late = 1;
    figures.Duplicates = 2;
    figures.Restarts = 1;
    // Rounded differently by each output: 812.346 ms in JSON, to three decimals, and 812 ms in the
    // text line.
    figures.LongestGapNs = 812'345'678;
    // Held in seconds but reported in milliseconds: 0.351 in JSON and 0.35 in the text line.
    figures.JitterSeconds = 0.000351;
    return figures;
}

// A fixed UTC time with milliseconds, so the expected lines can spell out their leading timestamp
// in full.
const QDateTime at = QDateTime::fromString("2026-12-17T19:05:03.871Z", Qt::ISODateWithMs);

// Comparing whole sorted key lists fails on an extra key as well as on a missing one. The baseline
// has no MPEG-TS figures, yet their keys are expected: a figure that does not apply is null, not
// left out.
TEST(ReportJson, EveryChannelObjectHasExactlyItsKeys)
{
    const QJsonObject object = FiguresObject(at, rtpFigures());
    QStringList keys = object.keys();
    keys.sort();
    QStringList expected = {"time", "channel", "state", "group", "source", "port", "interface", "ifindex", "held",
        "payload", "datagrams", "rate", "lost_in_network", "dropped_by_host", "other_senders", "out_of_order",
        "duplicates", "late", "restarts", "continuity_errors", "socket_drops", "longest_gap_ms", "jitter_ms",
        "sync_losses", "sync_byte_errors", "pat_errors", "pmt_errors", "pid_errors", "transport_errors", "crc_errors",
        "pcr_repetition_errors", "pcr_discontinuity_errors", "pts_errors", "mdi_df_ms", "mdi_mlr"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    QStringList finalKeys = FinalObject(at, rtpFigures()).keys();
    finalKeys.sort();
    // The final object has the interval's keys and these two more. They are appended at the end,
    // so the list must be sorted again before it is compared.
    expected << "programs"
             << "final";
    expected.sort();
    EXPECT_EQ(finalKeys, expected);

    EXPECT_EQ(object["state"].toString(), "Receiving with loss");
    // The -1 is what toInteger returns when the value is null, missing or not a whole number, so a
    // real count cannot be confused with an absent one. This matters most where 0 is expected, as
    // for continuity_errors.
    EXPECT_EQ(object["lost_in_network"].toInteger(-1), 5);
    EXPECT_EQ(object["dropped_by_host"].toInteger(-1), 2);
    EXPECT_EQ(object["socket_drops"].toInteger(-1), 9);
    EXPECT_EQ(object["out_of_order"].toInteger(-1), 3);
    EXPECT_EQ(object["late"].toInteger(-1), 1);
    EXPECT_EQ(object["duplicates"].toInteger(-1), 2);
    EXPECT_EQ(object["restarts"].toInteger(-1), 1);
    EXPECT_EQ(object["continuity_errors"].toInteger(-1), 0);
    EXPECT_DOUBLE_EQ(object["longest_gap_ms"].toDouble(), 812.346);
    EXPECT_DOUBLE_EQ(object["jitter_ms"].toDouble(), 0.351);
}

// A pair with losses and skew, shared by the JSON and text checks. The mean and the largest skew
// have opposite signs, so a lost sign or a mix-up of the two shows.
PairFigures pairFigures()
{
    PairFigures figures;
    figures.First = 1;
    figures.Second = 2;
    figures.Counts.Datagrams = 12000;
    figures.Counts.LostAfterMerge = 3;
    figures.Counts.OnlyOn = {30, 20};
    figures.Skew.Samples = 4;
    // The mean is the sum over the samples, so four samples of 30.12 ms give 30.12 in JSON and
    // 30.1 in the text line.
    figures.Skew.SumNs = 4 * 30'120'000.0;
    // The largest skew is chosen by magnitude and keeps its sign. Its 31.2 ms lies past the 10 ms
    // limit of class A and within the 50 ms of class B.
    figures.Skew.LargestNs = -31'200'000;
    return figures;
}

TEST(ReportPair, TheObjectHasExactlyItsKeysAndTheLineItsLeadingWords)
{
    const QJsonObject object = PairObject(at, pairFigures());
    QStringList keys = object.keys();
    keys.sort();
    QStringList expected = {"time", "pair", "datagrams", "lost_after_merge", "only_on", "skew_ms", "skew_ms_max"};
    expected.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(object["pair"].toArray(), (QJsonArray{1, 2}));
    EXPECT_EQ(object["datagrams"].toInteger(-1), 12000);
    EXPECT_EQ(object["lost_after_merge"].toInteger(-1), 3);
    // The order is that of the legs: 30 only on the first, 20 only on the second.
    EXPECT_EQ(object["only_on"].toArray(), (QJsonArray{30, 20}));
    EXPECT_DOUBLE_EQ(object["skew_ms"].toDouble(), 30.12);
    EXPECT_DOUBLE_EQ(object["skew_ms_max"].toDouble(), -31.2);

    EXPECT_EQ(PairLine(at, pairFigures()),
        "PAIR CH1+CH2 2026-12-17T19:05:03.871Z 12000 datagrams after the merge, lost after the merge 3, only on CH1 "
        "30, only on CH2 20; skew 30.1 ms, largest -31.2 ms (class B)");
}

TEST(ReportPair, SkewIsNullUntilASequenceNumberCameOnBothLegsAndItsClassIsTheLargests)
{
    PairFigures figures = pairFigures();
    // Without samples there is no mean. Null keeps that apart from a skew of 0, which would say
    // that both legs arrived together.
    figures.Skew = {};
    const QJsonObject object = PairObject(at, figures);
    EXPECT_TRUE(object["skew_ms"].isNull());
    EXPECT_TRUE(object["skew_ms_max"].isNull());
    EXPECT_TRUE(PairLine(at, figures).ends_with("; skew n/a")) << PairLine(at, figures);

    // The values are samples, sum and largest, in that order. One sample of 2 ms is within class
    // A.
    figures.Skew = {1, 2e6, 2'000'000};
    EXPECT_TRUE(PairLine(at, figures).ends_with("(class A)")) << PairLine(at, figures);
    // 500 ms exceeds the 450 ms where the last class ends; SkewClassOf returns a null pointer
    // there, which the line must put into words.
    figures.Skew = {1, 500e6, 500'000'000};
    EXPECT_TRUE(PairLine(at, figures).ends_with("(beyond class C)")) << PairLine(at, figures);
}

TEST(ReportJson, FiguresAChannelDoesNotHaveAreNull)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> lost;
        std::optional<double> jitter;
    };
    const Case cases[] = {
        {"no sequence numbers", std::nullopt, std::nullopt},
        {"bare MPEG-TS: no RTP, no jitter", 21, std::nullopt},
        {"RTP before the clock rate is known", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        ChannelFigures figures = rtpFigures();
        figures.LostInNetwork = c.lost;
        figures.JitterSeconds = c.jitter;
        const QJsonObject object = FiguresObject(at, figures);
        // Null is expected exactly when the optional is empty. The last case holds 0, which is a
        // known count and must stay a number.
        EXPECT_EQ(object["lost_in_network"].isNull(), !c.lost) << c.name;
        EXPECT_TRUE(object["jitter_ms"].isNull()) << c.name;
        EXPECT_TRUE(object.contains("jitter_ms")) << c.name;
    }
}

// The baseline turned into MPEG-TS over RTP, with indicators, MDI and two programs. Jitter is
// taken away again, so only the RTP loss and order counts remain from that side.
ChannelFigures tsFigures()
{
    ChannelFigures figures = rtpFigures();
    figures.Payload = StreamPayload::MpegTsOverRtp;
    figures.JitterSeconds.reset();
    // The values run from 1 to 11 in the same order as the key list in the test below, which
    // expects index + 1 for each key. A new or moved indicator must change in both places.
    figures.Indicators = {.SyncLosses = 1,
        .SyncByteErrors = 2,
        .PatErrors = 3,
        .ContinuityErrors = 4,
        .PmtErrors = 5,
        .PidErrors = 6,
        .TransportErrors = 7,
        .CrcErrors = 8,
        .PcrRepetitionErrors = 9,
        .PcrDiscontinuityErrors = 10,
        .PtsErrors = 11};
    // The last window and the largest differ on purpose: 4.25 and 7 belong in an interval object,
    // 12.5 and 21 in the final one.
    figures.Mdi = {.HasDelayFactor = true,
        .DelayFactorMs = 4.25,
        .LargestDelayFactorMs = 12.5,
        .HasLossRate = true,
        .MediaLossRate = 7,
        .LargestMediaLossRate = 21};
    TsServices& services = figures.Services;
    // The span turns packet counts into rates: 3000 packets of 188 bytes are 4,512,000 bits, and
    // over 2 seconds that is 2,256,000 bit/s.
    services.SpanNs = 2'000'000'000;
    services.ProgramCount = 2;
    // FirstStream and StreamCount mark a program's range in the one Streams array that the
    // programs share. Program 1 owns entries 0 and 1.
    services.Programs[0] = {.Number = 1, .PmtPid = 4096, .PcrPid = 256, .FirstStream = 0, .StreamCount = 2};
    // An empty range starting at the end of the used streams: the program is still listed, with an
    // empty streams array.
    services.Programs[1] = {.Number = 2, .PmtPid = 4097, .PcrPid = 0x1FFF, .FirstStream = 2, .StreamCount = 0};
    services.StreamCount = 2;
    services.Streams[0] = {.Pid = 256, .Type = 0x1B, .Packets = 3000}; // 2256000 bit/s
    services.Streams[1] = {.Pid = 257, .Type = 0x0F, .Packets = 133}; // 100016 bit/s
    return figures;
}

// Counts since Join by their keys, the last window's MDI in an interval, the run's
// largest and the programs at the end: numbers, never strings.
TEST(ReportJson, MpegTsHasItsIndicatorsMdiAndPrograms)
{
    const QJsonObject interval = FiguresObject(at, tsFigures());
    const char* keys[]
        = {"sync_losses", "sync_byte_errors", "pat_errors", "continuity_errors", "pmt_errors", "pid_errors",
            "transport_errors", "crc_errors", "pcr_repetition_errors", "pcr_discontinuity_errors", "pts_errors"};
    for (size_t index = 0; index < std::size(keys); ++index) {
        EXPECT_TRUE(interval[keys[index]].isDouble()) << keys[index];
        EXPECT_EQ(interval[keys[index]].toInteger(-1), static_cast<qint64>(index) + 1) << keys[index];
    }
    EXPECT_DOUBLE_EQ(interval["mdi_df_ms"].toDouble(), 4.25);
    EXPECT_DOUBLE_EQ(interval["mdi_mlr"].toDouble(), 7);
    // The programs are reported once, in the final object, and stay out of each interval.
    EXPECT_FALSE(interval.contains("programs"));

    const QJsonObject final = FinalObject(at, tsFigures());
    EXPECT_DOUBLE_EQ(final["mdi_df_ms"].toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(final["mdi_mlr"].toDouble(), 21);
    EXPECT_EQ(final["final"], QJsonValue(true));
    // PIDs and stream types come out as decimal numbers: 0x1B is 27, 0x0F is 15 and 0x1FFF is
    // 8191.
    const QJsonArray programs{QJsonObject{{"program", 1}, {"pmt_pid", 4096}, {"pcr_pid", 256},
                                  {"streams",
                                      QJsonArray{QJsonObject{{"pid", 256}, {"type", 27}, {"rate_bps", 2256000}},
                                          QJsonObject{{"pid", 257}, {"type", 15}, {"rate_bps", 100016}}}}},
        QJsonObject{{"program", 2}, {"pmt_pid", 4097}, {"pcr_pid", 8191}, {"streams", QJsonArray{}}}};
    EXPECT_EQ(final["programs"].toArray(), programs);
}

// Without MPEG-TS the indicators and MDI are null, continuity errors still 0, and
// programs an empty array; MDI is null too until its first window.
TEST(ReportJson, WithoutMpegTsOrBeforeItsFirstWindowTheFiguresAreNull)
{
    ChannelFigures unknownMdi = tsFigures();
    // Only the MDI goes back to its defaults while the indicators stay, so MDI must be null while
    // pat_errors is still a number.
    unknownMdi.Mdi = MdiFigures{};
    ChannelFigures rtp = rtpFigures();
    rtp.Services = {};
    for (const ChannelFigures& figures : {rtp, unknownMdi}) {
        // Whether Indicators holds a value decides what is expected of pat_errors below, and tells
        // the two channels apart in a failure message.
        const bool ts = figures.Indicators.has_value();
        for (const QJsonObject& object : {FiguresObject(at, figures), FinalObject(at, figures)}) {
            EXPECT_TRUE(object["mdi_df_ms"].isNull()) << ts;
            EXPECT_TRUE(object["mdi_mlr"].isNull()) << ts;
            EXPECT_EQ(object["pat_errors"].isNull(), !ts);
            EXPECT_TRUE(object["continuity_errors"].isDouble()) << ts;
        }
    }
    EXPECT_EQ(FinalObject(at, rtp)["programs"], QJsonValue(QJsonArray{}));
}

TEST(ReportText, KeepsItsLeadingWordsAndSaysWhatMattersBriefly)
{
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, so each row can carry
        // its own change to the baseline.
        void (*change)(ChannelFigures&);
        const char* line;
    };
    const Case cases[] = {
        {"RTP with every figure", [](ChannelFigures&) {},
            "2026-12-17T19:05:03.871Z CH1 Receiving with loss 100/s 1234 datagrams, lost in network 5, dropped by host "
            "2, 3 out of order, 1 late, 2 duplicates, 1 restart, socket drops 9; (2001:db8::1, ff3e::8000:1) port "
            "5000 on eth0 (2), longest gap 812 ms, jitter 0.35 ms"},
        {"whole",
            [](ChannelFigures& f) {
                // Zero counts for order, restarts and socket drops vanish from the line, as do a
                // gap of 0 and an empty jitter. The two loss counts are printed even at 0.
                f.WithLoss = false;
                f.LostInNetwork = 0;
                f.DroppedByHost = f.SocketDrops = f.OutOfOrder = f.Late = f.Duplicates = f.Restarts = 0;
                f.LongestGapNs = 0;
                f.JitterSeconds.reset();
            },
            "2026-12-17T19:05:03.871Z CH1 Receiving 100/s 1234 datagrams, lost in network 0, dropped by host 0; "
            "(2001:db8::1, ff3e::8000:1) port 5000 on eth0 (2)"},
        {"bare MPEG-TS: a lower bound",
            [](ChannelFigures& f) {
                // For this payload the loss is counted in TS packets and is a lower bound, hence
                // "at least 21 TS packets" where RTP has a bare number.
                f.Payload = StreamPayload::MpegTs;
                f.LostInNetwork = 21;
                f.WithLoss = false;
                f.WithErrors = true;
                f.DroppedByHost = f.SocketDrops = f.OutOfOrder = f.Late = f.Duplicates = f.Restarts = 0;
                f.Indicators = TsIndicators{.ContinuityErrors = 4};
                f.LongestGapNs = 0;
                f.JitterSeconds.reset();
            },
            "2026-12-17T19:05:03.871Z CH1 Receiving with errors 100/s 1234 datagrams, lost in network at least 21 TS "
            "packets, dropped by host 0, 4 continuity errors; (2001:db8::1, ff3e::8000:1) port 5000 on eth0 (2)"},
        {"bare MPEG-TS: indicators, and host drops a lower bound",
            [](ChannelFigures& f) {
                f.Payload = StreamPayload::MpegTs;
                f.LostInNetwork = 0;
                f.WithLoss = false;
                f.OutOfOrder = f.Late = f.Duplicates = f.Restarts = 0;
                f.DroppedByHost = 3;
                // The flag puts "at least" before the host's count. SocketDrops is not reset in
                // this row, so the baseline's 9 still shows in the line.
                f.DroppedByHostIsBound = true;
                // Counts of 1 and above 1 are mixed to cover singular and plural: "1 sync loss"
                // but "2 sync byte errors". Indicators left at 0 are not printed.
                f.Indicators = TsIndicators{
                    .SyncLosses = 1, .SyncByteErrors = 2, .PatErrors = 1, .PcrRepetitionErrors = 3, .PtsErrors = 1};
                f.LongestGapNs = 0;
                f.JitterSeconds.reset();
            },
            "2026-12-17T19:05:03.871Z CH1 Receiving 100/s 1234 datagrams, lost in network 0, "
            "dropped by host at least 3, socket drops 9, 1 sync loss, 2 sync byte errors, 1 PAT error, 3 PCR "
            "repetition errors, 1 PTS error; (2001:db8::1, ff3e::8000:1) port 5000 on eth0 (2)"},
        {"bare MPEG-TS: a lower bound of none is none",
            [](ChannelFigures& f) {
                f.Payload = StreamPayload::MpegTs;
                f.LostInNetwork = 0;
                f.WithLoss = false;
                f.DroppedByHost = f.SocketDrops = f.OutOfOrder = f.Late = f.Duplicates = f.Restarts = 0;
                // The flag is set but the count is 0, and the line must then read "dropped by host
                // 0" without "at least".
                f.DroppedByHostIsBound = true;
                f.Indicators = TsIndicators{};
                f.LongestGapNs = 0;
                f.JitterSeconds.reset();
            },
            "2026-12-17T19:05:03.871Z CH1 Receiving 100/s 1234 datagrams, lost in network 0, dropped by host 0; "
            "(2001:db8::1, ff3e::8000:1) port 5000 on eth0 (2)"},
        {"an outage beyond the sequence space",
            [](ChannelFigures& f) {
                // An estimated loss is marked with "about". WithLoss stays true from the baseline,
                // so the state still reads "Receiving with loss".
                f.LossEstimated = true;
                f.LostInNetwork = 120000;
                f.DroppedByHost = f.SocketDrops = f.OutOfOrder = f.Late = f.Duplicates = f.Restarts = 0;
                f.LongestGapNs = 0;
                f.JitterSeconds.reset();
            },
            "2026-12-17T19:05:03.871Z CH1 Receiving with loss 100/s 1234 datagrams, lost in network about 120000, "
            "dropped by host 0; (2001:db8::1, ff3e::8000:1) port 5000 on eth0 (2)"},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh copy, so no change carries over to the next one.
        ChannelFigures figures = rtpFigures();
        c.change(figures);
        EXPECT_EQ(FiguresLine(at, figures), c.line) << c.name;
    }
}

TEST(ReportEvents, TheStreamChecksEventsByName)
{
    // Each StreamLoss sets one kind of trouble and leaves the rest at their defaults, and that
    // kind picks the event's name. More is compared as a whole object, so a stray key fails too.
    StreamLoss loss;
    loss.Payload = StreamPayload::MpegTs;
    loss.Count = 7;
    StreamLoss restart;
    restart.Restarts = 2;
    StreamLoss outage;
    outage.Outages = 1;
    // Reported in whole milliseconds: 812.4 ms becomes 812.
    outage.LongestOutageNs = 812'400'000;

    const StreamEvent lossEvent = StreamEventOf(loss);
    EXPECT_EQ(lossEvent.Name, "loss");
    EXPECT_EQ(lossEvent.More, QJsonObject({{"count", 7}}));
    const StreamEvent restartEvent = StreamEventOf(restart);
    EXPECT_EQ(restartEvent.Name, "restart");
    EXPECT_EQ(restartEvent.More, QJsonObject({{"count", 2}}));
    const StreamEvent outageEvent = StreamEventOf(outage);
    EXPECT_EQ(outageEvent.Name, "outage");
    EXPECT_EQ(outageEvent.More, QJsonObject({{"count", 1}, {"ms", 812}}));
    EXPECT_TRUE(outageEvent.More["ms"].isDouble());

    StreamLoss changed;
    changed.Payload = StreamPayload::Rtp;
    changed.PayloadChanged = true;
    // The former payload goes out under "was" and the new one under "payload", both as readable
    // names.
    changed.FormerPayload = StreamPayload::NoSequenceNumbers;
    const StreamEvent payloadEvent = StreamEventOf(changed);
    EXPECT_EQ(payloadEvent.Name, "payload");
    EXPECT_EQ(payloadEvent.More, QJsonObject({{"payload", "RTP"}, {"was", "no sequence numbers"}}));
}

TEST(ReportFinal, TheRateIsTheMeanOverTheRun)
{
    EXPECT_DOUBLE_EQ(MeanRate(1000, 4s), 250);
    // 3 over 2 seconds must give 1.5; an integer division would give 1.
    EXPECT_DOUBLE_EQ(MeanRate(3, 2s), 1.5);
    EXPECT_DOUBLE_EQ(MeanRate(0, 10s), 0);
    // A zero span gives 0 instead of a division by zero, so a run that ends at once still has a
    // finite rate.
    EXPECT_DOUBLE_EQ(MeanRate(5, 0s), 0) << "no span, no rate";
}

} // namespace

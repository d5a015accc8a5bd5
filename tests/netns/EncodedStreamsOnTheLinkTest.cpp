// Streams made by third-party encoders (Debian's ffmpeg and GStreamer), sent from
// the peer to a channel the headless program joins on a real link, some through an
// nftables rule that drops datagrams on their way in: the program's figures must
// tell what the nftables counters, a capture of the link and the encoder's settings
// say of the stream.

#include "EncoderCommands.h"
#include "HeadlessProgram.h"
#include "platform/UniqueDescriptor.h"
#include "support/Encoder.h"
#include "support/Kernel.h"
#include "support/LinkCounters.h"
#include "support/NamespaceCommands.h"
#include "support/Namespaces.h"
#include "support/Require.h"
#include "support/TsTruth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace EncoderCommands;
using namespace TsTruth;

constexpr int port = 5004;
// The lossy link drops datagram 20 and every 37th after it.
constexpr int dropEvery = 37;
constexpr int firstDropped = 20;
// Datagrams that pass whole after the link stops dropping, so that every loss is
// followed by datagrams that show it.
constexpr int passedAfterLoss = 100;

// ffmpeg's constant rate with the PAT and PMT sent every so many seconds, and a
// PCR every so many milliseconds.
std::vector<std::string> tablesEvery(const char* patSeconds, const char* pcrMilliseconds)
{
    return LongGop + ConstantRate + std::vector<std::string>{"-pat_period", patSeconds, "-pcr_period", pcrMilliseconds};
}

struct EncodedCase {
    const char* Name;
    std::vector<std::string> (*Command)(const std::string& group);
    // How many datagrams the encoder sends before it is stopped.
    long Datagrams;
    bool Rtp = false;
    // Whether the link drops one datagram in 37 of all but the last 100.
    bool Lossy = false;
    // What the encoder was told to do beyond TR 101 290's limits: PAT and PMT
    // further apart than 0.5 s, program clock references further than 40 ms.
    bool TablesBeyond = false;
    bool PcrBeyond = false;
};

void PrintTo(const EncodedCase& encoded, std::ostream* out)
{
    *out << encoded.Name;
}

// What the nftables counters and the capture say of a run.
struct Truth {
    long Sent;
    long Dropped;
    // Every TS packet as the encoder sent it, and those the link let through.
    std::vector<Packet> All;
    std::vector<Packet> Came;
    LossShown Loss;
    // The program as its PAT and PMT announce it.
    Program Announced;
    // By arrival, as the program stamps datagrams too: a loaded machine may send
    // the tables or time stamps late, and the program must say so.
    Spacing Pat;
    Spacing Pmt;
    Spacing Pts;
    // By the stream's own clock.
    PcrSpacing Pcr;

    // Whether TR 101 290's first-priority indicators must show errors for the
    // tables, and whether the stream's end may make them show some.
    bool TablesLate() const { return Pat.Beyond + Pmt.Beyond > 0; }
    bool TablesMayBeLate() const { return TablesLate() || Pat.TailBeyond + Pmt.TailBeyond > 0; }
};

Truth truthOf(const std::vector<CapturedDatagram>& captured, long dropped, bool rtp)
{
    Truth truth{static_cast<long>(captured.size()), dropped, Packets(captured, rtp), {}, {}, {}, {}, {}, {}, {}};
    // The link dropped datagram 20, 57, … as long as it dropped.
    const auto isDropped = [&](size_t datagram) {
        return datagram % dropEvery == firstDropped && static_cast<long>(datagram / dropEvery) < dropped;
    };
    std::copy_if(truth.All.begin(), truth.All.end(), std::back_inserter(truth.Came),
        [&](const Packet& packet) { return !isDropped(packet.Datagram); });
    truth.Loss = LossShownByCounters(truth.All, isDropped);
    const std::vector<Program> programs = Programs(truth.All);
    if (programs.size() != 1)
        throw std::runtime_error(std::to_string(programs.size()) + " programs in the PAT");
    truth.Announced = programs.front();
    const int pmtPid = truth.Announced.PmtPid;
    truth.Pat = ArrivalSpacing(
        truth.Came, [](const Packet& packet) { return packet.Pid() == 0 && packet.StartsUnit(); }, 500ms);
    truth.Pmt = ArrivalSpacing(
        truth.Came, [&](const Packet& packet) { return packet.Pid() == pmtPid && packet.StartsUnit(); }, 500ms);
    for (const Stream& stream : truth.Announced.Streams) {
        const Spacing pts = ArrivalSpacing(
            truth.Came, [&](const Packet& packet) { return packet.Pid() == stream.Pid && packet.StartsPesWithPts(); },
            700ms);
        truth.Pts.Beyond += pts.Beyond;
        truth.Pts.TailBeyond += pts.TailBeyond;
    }
    truth.Pcr = PcrValueSpacing(truth.Came, truth.Announced.PcrPid, 40ms);
    return truth;
}

// A figure of an object; not a number, so that every comparison fails, when it is
// absent or null.
double figure(const QJsonObject& object, const char* key)
{
    return object.value(key).toDouble(std::nan(""));
}

bool isInterval(const QJsonObject& object)
{
    return !object.contains("event") && !object.contains("final");
}

class EncodedStreams : public testing::TestWithParam<EncodedCase> {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_IF(NamespacePair::Unavailable());
        SKIP_OR_FAIL_IF(missingTool(GetParam().Command(group).front()));
        link = std::make_unique<NamespacePair>();
    }

    static std::optional<std::string> missingTool(const std::string& encoder)
    {
        if (RunCommand({"nft", "--version"}, true) != 0)
            return "nftables' nft is not installed";
        if (encoder == "ffmpeg" && RunCommand({"ffmpeg", "-version"}, true) != 0)
            return "ffmpeg is not installed";
        if (encoder == "gst-launch-1.0")
            for (const char* element : GstreamerElements)
                if (RunCommand({"gst-inspect-1.0", "--exists", element}, true) != 0)
                    return std::string("GStreamer's ") + element + " is not installed";
        return std::nullopt;
    }

    // A capture of the host's end of the link that sees the datagrams the table
    // drops too, deep enough to hold a whole stream until it is read after the run.
    UniqueDescriptor openCapture() const
    {
        UniqueDescriptor capture(link->OpenHostCaptureBeforeFilters());
        const int bytes = 32 << 20;
        if (setsockopt(capture.Get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            throw std::runtime_error("cannot deepen the capture");
        return capture;
    }

    static unsigned captureDrops(int capture)
    {
        tpacket_stats stats{};
        socklen_t length = sizeof stats;
        if (getsockopt(capture, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0)
            throw std::runtime_error("cannot read the capture's drops");
        return stats.tp_drops;
    }

    // Takes what the capture holds of the channel's datagrams.
    void take(int capture)
    {
        const std::vector<CapturedDatagram> more = CapturedDatagrams(capture, group, port);
        captured.insert(captured.end(), more.begin(), more.end());
    }

    // Waits, reading the program's output and the capture, until `count` datagrams
    // have arrived at the host; false when the encoder ended first or they never came.
    bool arrived(HeadlessProgram& program, Encoder& encoder, int capture, long count)
    {
        const auto enough = [&] { return static_cast<long>(captured.size()) >= count; };
        program.WaitFor(
            [&](const std::vector<QJsonObject>&) {
                take(capture);
                return enough() || !encoder.Running();
            },
            60s);
        return enough();
    }

    std::unique_ptr<NamespacePair> link;
    const std::string group = UniqueGroup();
    // Every datagram to the channel that arrived at the host, dropped there or not.
    std::vector<CapturedDatagram> captured;
};

// The encoder did what it was told, and its stream is whole: the indicators that
// the program must show as 0 are 0 in the truth too.
void expectStreamAsTold(const EncodedCase& encoded, const Truth& truth)
{
    EXPECT_TRUE(CountersContinuous(truth.All)) << "the encoder's own continuity counters";
    EXPECT_EQ(
        std::count_if(truth.All.begin(), truth.All.end(), [](const Packet& packet) { return packet.TransportError(); }),
        0);
    EXPECT_EQ(SectionsWithWrongCrc(truth.All, {0, truth.Announced.PmtPid}), 0);
    if (encoded.TablesBeyond) {
        EXPECT_GE(truth.Pat.Beyond, 2) << "PAT intervals beyond 0.5 s";
        EXPECT_GE(truth.Pmt.Beyond, 2) << "PMT intervals beyond 0.5 s";
    }
    EXPECT_EQ(PcrValueSpacing(truth.All, truth.Announced.PcrPid, 40ms).Beyond > 0, encoded.PcrBeyond);
    EXPECT_EQ(PcrValueSpacing(truth.Came, truth.Announced.PcrPid, 100ms).Beyond, 0) << "PCR discontinuities";
    std::set<int> types;
    for (const Stream& stream : truth.Announced.Streams)
        types.insert(stream.Type);
    EXPECT_TRUE(types == (std::set<int>{2, 3}) || types == (std::set<int>{2, 4})) << "MPEG-2 video and MPEG-1 audio";
    std::printf("%ld datagrams sent, %ld dropped; %ld TS packets lost as counters show them, in %d gaps; intervals "
                "beyond the limit (and at the end): PAT %d (%d), PMT %d (%d), PTS %d (%d); PCR %d of %d\n",
        truth.Sent, truth.Dropped, truth.Loss.Packets, truth.Loss.Gaps, truth.Pat.Beyond, truth.Pat.TailBeyond,
        truth.Pmt.Beyond, truth.Pmt.TailBeyond, truth.Pts.Beyond, truth.Pts.TailBeyond, truth.Pcr.Beyond,
        truth.Pcr.Intervals);
}

void expectFigures(const EncodedCase& encoded, const Truth& truth, const QJsonObject& final)
{
    EXPECT_EQ(final.value("payload").toString().toStdString(), encoded.Rtp ? "MPEG-TS over RTP" : "MPEG-TS");
    EXPECT_EQ(figure(final, "datagrams"), truth.Sent - truth.Dropped);
    EXPECT_EQ(figure(final, "dropped_by_host"), 0);
    EXPECT_EQ(figure(final, "duplicates"), 0);
    // Datagrams for RTP, and for bare MPEG-TS what the counters can show.
    EXPECT_EQ(figure(final, "lost_in_network"), encoded.Rtp ? truth.Dropped : truth.Loss.Packets);
    if (encoded.Rtp)
        EXPECT_LE(figure(final, "continuity_errors"), truth.Loss.Gaps);
    else
        EXPECT_EQ(figure(final, "continuity_errors"), truth.Loss.Gaps);
    for (const char* key :
        {"sync_losses", "sync_byte_errors", "pid_errors", "transport_errors", "crc_errors", "pcr_discontinuity_errors"})
        EXPECT_EQ(figure(final, key), 0) << key;
    // One for each interval beyond the limit; the stream's end may count as one too.
    for (const auto& [key, spacing] :
        {std::pair{"pat_errors", truth.Pat}, std::pair{"pmt_errors", truth.Pmt}, std::pair{"pts_errors", truth.Pts}}) {
        EXPECT_GE(figure(final, key), spacing.Beyond) << key;
        EXPECT_LE(figure(final, key), spacing.Beyond + spacing.TailBeyond) << key;
    }
    if (truth.Pcr.Beyond > 0) {
        EXPECT_GT(figure(final, "pcr_repetition_errors"), 0);
        EXPECT_LE(figure(final, "pcr_repetition_errors"), truth.Pcr.Intervals);
    } else {
        EXPECT_EQ(figure(final, "pcr_repetition_errors"), 0);
    }
    // A second cannot lose more TS packets than the whole run.
    const long lostPackets = encoded.Rtp ? 7 * truth.Dropped : truth.Loss.Packets;
    if (lostPackets > 0) {
        EXPECT_GT(figure(final, "mdi_mlr"), 0);
        EXPECT_LE(figure(final, "mdi_mlr"), lostPackets);
    } else {
        EXPECT_EQ(figure(final, "mdi_mlr"), 0);
    }
    EXPECT_GE(figure(final, "mdi_df_ms"), 0);
}

// The program and its streams as the PAT and PMT announce them, at their rates.
void expectPrograms(const Truth& truth, const QJsonObject& final)
{
    const QJsonArray programs = final.value("programs").toArray();
    ASSERT_EQ(programs.size(), 1);
    const QJsonObject shown = programs.first().toObject();
    EXPECT_EQ(figure(shown, "program"), truth.Announced.Number);
    EXPECT_EQ(figure(shown, "pmt_pid"), truth.Announced.PmtPid);
    EXPECT_EQ(figure(shown, "pcr_pid"), truth.Announced.PcrPid);
    std::vector<Stream> streams;
    for (const QJsonValue& value : shown.value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        streams.push_back({stream.value("pid").toInt(-1), stream.value("type").toInt(-1)});
        // Within a factor of two either way, whatever span the figure is taken over.
        const double rate = BitsPerSecond(truth.Came, streams.back().Pid);
        EXPECT_GE(figure(stream, "rate_bps"), rate / 2) << "PID " << streams.back().Pid;
        EXPECT_LE(figure(stream, "rate_bps"), rate * 2) << "PID " << streams.back().Pid;
    }
    EXPECT_EQ(streams, truth.Announced.Streams);
}

// Every figures object of the stream carries its counts; the state tells loss and
// a broken stream apart, and errors that loss explains do not make a broken stream.
void expectIntervals(const EncodedCase& encoded, const Truth& truth, const HeadlessProgram& program)
{
    std::set<std::string> missing;
    std::set<std::string> states;
    for (const QJsonObject& object : program.Objects()) {
        if (object.contains("event") || !object.value("payload").toString().startsWith("MPEG-TS"))
            continue;
        for (const char* key :
            {"continuity_errors", "sync_losses", "sync_byte_errors", "pat_errors", "pmt_errors", "pid_errors",
                "transport_errors", "crc_errors", "pcr_repetition_errors", "pcr_discontinuity_errors", "pts_errors"})
            if (!object.value(key).isDouble())
                missing.insert(key);
        if (isInterval(object))
            states.insert(object.value("state").toString().toStdString());
    }
    EXPECT_EQ(missing, std::set<std::string>{}) << "not numbers in every figures object";
    std::string said;
    for (const std::string& state : states)
        said += "\n" + state;
    if (truth.TablesLate() || !truth.TablesMayBeLate()) {
        EXPECT_EQ(states.count("Receiving with errors"), truth.TablesLate() ? 1u : 0u) << said;
    }
    EXPECT_EQ(states.count("Receiving with loss"), encoded.Lossy ? 1u : 0u) << said;
    if (!encoded.Lossy && !truth.TablesMayBeLate()) {
        EXPECT_EQ(states.count("Receiving"), 1u) << said;
    }
}

// Broken without loss (exit status 5) only by tables that came late; loss within
// --max-loss, and the errors it explains, do not fail the run.
void expectStatus(const Truth& truth, const HeadlessProgram& program)
{
    if (truth.TablesLate()) {
        EXPECT_EQ(program.Status(), 5) << program.Err();
    } else if (truth.TablesMayBeLate()) {
        EXPECT_TRUE(program.Status() == 0 || program.Status() == 5) << program.Status() << " " << program.Err();
    } else {
        EXPECT_EQ(program.Status(), 0) << program.Err();
    }
}

TEST_P(EncodedStreams, FiguresTellWhatTheEncoderSentAndTheLinkDropped)
{
    const EncodedCase& encoded = GetParam();
    const LinkCounters counters(link->HostNamespace(), link->HostInterface(), group, port);
    if (encoded.Lossy)
        counters.DropOneIn(dropEvery, firstDropped);
    const UniqueDescriptor capture = openCapture();
    const QString channel = QString::fromStdString(group) + "," + QString::number(port) + ","
        + NamespacePair::PeerSource + "," + QString::number(link->HostInterfaceIndex());
    HeadlessProgram program(
        QStringList{"-c", channel, "--duration", "120", "--interval", "0.2", "--fail-on-errors", "--max-loss", "100"});
    ASSERT_TRUE(program.Joined(1)) << program.Err();
    {
        Encoder encoder(link->PeerNamespace(), encoded.Command(group));
        if (encoded.Lossy) {
            ASSERT_TRUE(arrived(program, encoder, capture.Get(), encoded.Datagrams - passedAfterLoss))
                << encoder.Output();
            counters.StopDropping();
        }
        ASSERT_TRUE(arrived(program, encoder, capture.Get(), encoded.Datagrams)) << encoder.Output();
        encoder.Stop();
    }
    const long sent = counters.Arrived();
    const long dropped = counters.Dropped();
    ASSERT_EQ(dropped > 0, encoded.Lossy);
    // Ended once it has counted every datagram that passed, or given up on that.
    program.WaitFor(
        [&](const std::vector<QJsonObject>& objects) {
            return std::any_of(objects.begin(), objects.end(), [&](const QJsonObject& object) {
                return isInterval(object) && figure(object, "datagrams") >= static_cast<double>(sent - dropped);
            });
        },
        20s);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.Finish()) << program.Err();
    ASSERT_TRUE(program.AllLinesParsed()) << program.Unparsed().front();
    ASSERT_EQ(program.Finals().size(), 1u);

    take(capture.Get());
    ASSERT_EQ(captureDrops(capture.Get()), 0u);
    ASSERT_EQ(static_cast<long>(captured.size()), sent) << "the capture and the table counted the same datagrams";
    const Truth truth = truthOf(captured, dropped, encoded.Rtp);
    expectStreamAsTold(encoded, truth);

    expectStatus(truth, program);
    expectFigures(encoded, truth, program.Finals().front());
    expectPrograms(truth, program.Finals().front());
    expectIntervals(encoded, truth, program);
    // The final figures and the events, to tell what happened when anything is wrong.
    if (HasFailure())
        for (const QJsonObject& object : program.Objects())
            if (object.contains("event") || object.contains("final"))
                std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodedStreams,
    testing::Values(EncodedCase{.Name = "FfmpegConstantRate",
                        .Command = [](const std::string& group) { return Ffmpeg(ConstantRate, Udp(group, port)); },
                        .Datagrams = 500},
        EncodedCase{.Name = "FfmpegConstantRateOnALossyLink",
            .Command = [](const std::string& group) { return Ffmpeg(ConstantRate, Udp(group, port)); },
            .Datagrams = 700,
            .Lossy = true},
        EncodedCase{.Name = "FfmpegOverRtp",
            .Command = [](const std::string& group) { return Ffmpeg(RtpConstantRate, Rtp(group, port)); },
            .Datagrams = 500,
            .Rtp = true},
        EncodedCase{.Name = "FfmpegOverRtpOnALossyLink",
            .Command = [](const std::string& group) { return Ffmpeg(RtpConstantRate, Rtp(group, port)); },
            .Datagrams = 700,
            .Rtp = true,
            .Lossy = true},
        // Without a mux rate ffmpeg puts a PCR in every other frame, 80 ms apart.
        EncodedCase{.Name = "FfmpegVariableRate",
            .Command =
                [](const std::string& group) {
                    return Ffmpeg({"-f", "mpegts"}, Udp(group, port));
                },
            .Datagrams = 300,
            .PcrBeyond = true},
        EncodedCase{.Name = "FfmpegTablesAndPcrBeyondTheLimits",
            .Command = [](const std::string& group) { return Ffmpeg(tablesEvery("1.5", "80"), Udp(group, port)); },
            .Datagrams = 1000,
            .TablesBeyond = true,
            .PcrBeyond = true},
        EncodedCase{.Name = "FfmpegTablesAndPcrJustWithinTheLimits",
            .Command = [](const std::string& group) { return Ffmpeg(tablesEvery("0.4", "30"), Udp(group, port)); },
            .Datagrams = 500},
        // mpegtsmux without a bit rate puts a PCR in every other frame too.
        EncodedCase{.Name = "GstreamerBare",
            .Command = [](const std::string& group) { return Gstreamer(group, port, {}); },
            .Datagrams = 300,
            .PcrBeyond = true},
        EncodedCase{.Name = "GstreamerOverRtp",
            .Command =
                [](const std::string& group) {
                    return Gstreamer(group, port, {"rtpmp2tpay", "!"});
                },
            .Datagrams = 300,
            .Rtp = true,
            .PcrBeyond = true}),
    [](const testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.Name); });

} // namespace

// The event log's words for what a stream check found: loss in the payload's
// unit (exact, a lower bound or an estimate), restarts and outages.

#include "engine/StreamLossText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TextCase {
    const char* name;
    StreamLoss loss;
    const char* text;

    // Makes a failing case print its name instead of the raw bytes of the struct.
    friend void PrintTo(const TextCase& param, std::ostream* out) { *out << param.name; }
};

class StreamLossWords : public testing::TestWithParam<TextCase> { };

TEST_P(StreamLossWords, SayWhatWasLostAndWhere)
{
    EXPECT_EQ(StreamLossText(GetParam().loss), QString::fromUtf8(GetParam().text));
}

// Works on its own copy, so a table row can mark an event as estimated inside its initialiser.
StreamLoss estimated(StreamLoss loss)
{
    loss.Rtp.Estimated = true;
    return loss;
}

// Each event lists the payload, the total, the RTP part (count, first, last) and the TS part
// (count, PID, whether other PIDs lost too). TS losses read "at least" because a four-bit counter
// shows missing packets only modulo 16. The 120000 datagrams exceed the 65536 sequence numbers, so
// the range 100 to 99 goes all the way round and the count is "about". No loss gives an empty
// text.
INSTANTIATE_TEST_SUITE_P(Texts, StreamLossWords,
    testing::Values(TextCase{"Rtp", {StreamPayload::Rtp, 12, {12, 4711, 4722}, {}},
                        "lost 12 datagrams (RTP sequence 4711 to 4722)"},
        TextCase{"OneDatagram", {StreamPayload::Rtp, 1, {1, 3, 3}, {}}, "lost 1 datagram (RTP sequence 3 to 3)"},
        TextCase{"TsOverRtp", {StreamPayload::MpegTsOverRtp, 1, {1, 65535, 65535}, {}},
            "lost 1 datagram (RTP sequence 65535 to 65535)"},
        TextCase{"BeyondTheSequenceSpace", estimated({StreamPayload::Rtp, 120000, {120000, 100, 99}, {}}),
            "lost about 120000 datagrams (RTP sequence 100 to 99)"},
        TextCase{
            "TsOnePid", {StreamPayload::MpegTs, 3, {}, {3, 0x1FFE, false}}, "lost at least 3 TS packets (PID 0x1FFE)"},
        TextCase{
            "TsOnePacket", {StreamPayload::MpegTs, 1, {}, {1, 0x100, false}}, "lost at least 1 TS packet (PID 0x0100)"},
        TextCase{"TsSeveralPids", {StreamPayload::MpegTs, 9, {}, {9, 0x21, true}},
            "lost at least 9 TS packets (PID 0x0021 and others)"},
        TextCase{"Nothing", {StreamPayload::Rtp, 0, {}, {}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An event with no loss, to which a test adds only the restarts, outages or payload change it is
// about.
StreamLoss carrying(StreamPayload payload)
{
    StreamLoss loss;
    loss.Payload = payload;
    return loss;
}

// A merged hand-over holds loss, restarts and outages at once: each is a line of
// its own, telling only its part, in that order; a restart or outage comes without
// any loss too.
TEST(StreamLossLines, OneLineForEachKindOfEvent)
{
    struct Case {
        const char* name;
        StreamLoss loss;
        std::vector<const char*> lines;
    };
    StreamLoss all{StreamPayload::Rtp, 2, {2, 10, 11}, {}};
    all.Restarts = 1;
    all.Outages = 1;
    // 812.4 ms must read 812 and the 1499.6 ms below must read 1500, so the text rounds to the
    // nearest millisecond rather than cutting off.
    all.LongestOutageNs = 812'400'000;
    StreamLoss restarts = carrying(StreamPayload::MpegTsOverRtp);
    restarts.Restarts = 3;
    StreamLoss outages = carrying(StreamPayload::NoSequenceNumbers);
    outages.Outages = 2;
    outages.LongestOutageNs = 1'499'600'000;
    // Copied once all three kinds are filled in, so this event differs from the first only by its
    // payload change, whose line must come before the others.
    StreamLoss changed = all;
    changed.PayloadChanged = true;
    changed.FormerPayload = StreamPayload::NoSequenceNumbers;
    StreamLoss changedAlone = carrying(StreamPayload::MpegTsOverRtp);
    changedAlone.PayloadChanged = true;
    changedAlone.FormerPayload = StreamPayload::MpegTs;
    const Case cases[] = {
        {"all three", all, {"lost 2 datagrams (RTP sequence 10 to 11)", "restart", "outage 812 ms"}},
        {"restarts only", restarts, {"3 restarts"}},
        {"outages of a payload without sequence numbers", outages, {"2 outages, the longest 1500 ms"}},
        {"nothing", carrying(StreamPayload::Rtp), {}},
        {"a payload change first", changed,
            {"payload now RTP (was no sequence numbers)", "lost 2 datagrams (RTP sequence 10 to 11)", "restart",
                "outage 812 ms"}},
        {"a payload change alone", changedAlone, {"payload now MPEG-TS over RTP (was MPEG-TS)"}},
    };
    for (const Case& c : cases) {
        // An event is empty exactly when it yields no line, so a caller that skips empty events
        // misses nothing.
        EXPECT_EQ(c.loss.Empty(), c.lines.empty()) << c.name;
        const std::vector<StreamLossLine> lines = StreamLossLines(c.loss);
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // same position.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        // The parts are summed to show that splitting the event neither loses nor doubles
        // anything.
        uint64_t count = 0, restartCount = 0, outageCount = 0, changes = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].Text, QString::fromUtf8(c.lines[i])) << c.name;
            // Each line's part says only what the line says.
            const int kinds = (lines[i].Part.Count != 0) + (lines[i].Part.Restarts != 0) + (lines[i].Part.Outages != 0)
                + lines[i].Part.PayloadChanged;
            // Exactly one kind per line: a part that still held the whole event would give more,
            // and an empty part would give 0.
            EXPECT_EQ(kinds, 1) << c.name << ": " << c.lines[i];
            count += lines[i].Part.Count;
            restartCount += lines[i].Part.Restarts;
            outageCount += lines[i].Part.Outages;
            changes += lines[i].Part.PayloadChanged;
        }
        EXPECT_EQ(count, c.loss.Count) << c.name;
        EXPECT_EQ(restartCount, c.loss.Restarts) << c.name;
        EXPECT_EQ(outageCount, c.loss.Outages) << c.name;
        // The change is a flag rather than a count, so it must appear in one line's part if it is
        // set and in none otherwise.
        EXPECT_EQ(changes, c.loss.PayloadChanged ? 1u : 0u) << c.name;
    }
}

} // namespace

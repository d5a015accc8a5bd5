/*
 * Turns the figures of channels and pairs, and the events between them, into the two output forms:
 * a text line to read, or a JSON object that JsonLine makes into one line. Both forms draw on the
 * same figures and the same table of indicators, so they agree on what is counted. They differ on
 * what is unknown or zero: the text mostly leaves it out or says "n/a", while the JSON keeps the
 * key with null or 0. The functions hold no state and write nothing themselves; the caller passes
 * the time and prints the result.
 */
#include "Report.h"

#include "engine/Services.h"
#include "engine/StreamLossText.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace {

// Null keeps "not known" apart from a count of 0. JSON numbers are written from a double here,
// which is exact for counts up to 2^53.
QJsonValue optionalNumber(const std::optional<uint64_t>& value)
{
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue(QJsonValue::Null);
}

double milliseconds(int64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

// A short span with the precision it needs: "0.35", "12.4", "812".
std::string printedMs(double ms)
{
    char text[64];
    // The decimals are chosen before rounding, so a value just under a step keeps the finer form:
    // 9.999 is printed as "10.00", 10 as "10.0".
    const int decimals = std::fabs(ms) >= 100 ? 0 : std::fabs(ms) >= 10 ? 1 : 2;
    // to_chars writes a decimal point in every locale and adds no null character, so the string is
    // built from the range it returns.
    const auto end = std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// Exact for the RTP kinds; a lower bound for bare MPEG-TS, but none lost is none;
// an estimate beyond the sequence space; n/a without sequence numbers.
std::string lostText(const ChannelFigures& figures)
{
    if (!figures.LostInNetwork)
        return "n/a";
    const std::string count = std::to_string(*figures.LostInNetwork);
    // Tested before the payload: an estimate may be too high as well as too low, so it must not
    // come out as "at least".
    if (figures.LossEstimated)
        return "about " + count;
    if (figures.Payload == StreamPayload::MpegTs && *figures.LostInNetwork != 0)
        return "at least " + count + (*figures.LostInNetwork == 1 ? " TS packet" : " TS packets");
    return count;
}

// The indicators under their JSON keys and as the line says them; continuity
// errors keep their key and their place of old.
struct Indicator {
    // The key is for JSON, One and Many for the text line. Count points to a member, so one table
    // row reads the same count for both forms.
    const char* Key;
    const char* One;
    const char* Many;
    uint64_t TsIndicators::*Count;
};
// A row added here appears in both the text line and the JSON object. The order of the rows is the
// order in the text line.
constexpr Indicator indicators[] = {
    {"sync_losses", "sync loss", "sync losses", &TsIndicators::SyncLosses},
    {"sync_byte_errors", "sync byte error", "sync byte errors", &TsIndicators::SyncByteErrors},
    {"pat_errors", "PAT error", "PAT errors", &TsIndicators::PatErrors},
    {"pmt_errors", "PMT error", "PMT errors", &TsIndicators::PmtErrors},
    {"pid_errors", "PID error", "PID errors", &TsIndicators::PidErrors},
    {"transport_errors", "transport error", "transport errors", &TsIndicators::TransportErrors},
    {"crc_errors", "CRC error", "CRC errors", &TsIndicators::CrcErrors},
    {"pcr_repetition_errors", "PCR repetition error", "PCR repetition errors", &TsIndicators::PcrRepetitionErrors},
    {"pcr_discontinuity_errors", "PCR discontinuity error", "PCR discontinuity errors",
        &TsIndicators::PcrDiscontinuityErrors},
    {"pts_errors", "PTS error", "PTS errors", &TsIndicators::PtsErrors},
};

// Gives 0 without indicators, so the JSON key continuity_errors is a number even where the keys of
// the table are null.
uint64_t continuityErrors(const ChannelFigures& figures)
{
    return figures.Indicators ? figures.Indicators->ContinuityErrors : 0;
}

// A delay factor or loss rate to the thousandth, null until known.
QJsonValue mdiValue(bool known, double value)
{
    // For example 0.12345 becomes 123.45, is rounded to 123 and comes out as 0.123.
    return known ? QJsonValue(std::round(value * 1000) / 1000) : QJsonValue(QJsonValue::Null);
}

// One object per program with its streams nested inside; each stream's mean bit rate is rounded to
// whole bits per second.
QJsonArray programsArray(const TsServices& services)
{
    QJsonArray programs;
    for (const TsServices::Program& program : ProgramsOf(services)) {
        QJsonArray streams;
        for (const TsServices::Stream& stream : StreamsOf(services, program)) {
            streams.append(QJsonObject{
                {"pid", stream.Pid}, {"type", stream.Type}, {"rate_bps", std::round(MeanBitRate(services, stream))}});
        }
        programs.append(QJsonObject{{"program", program.Number}, {"pmt_pid", program.PmtPid},
            {"pcr_pid", program.PcrPid}, {"streams", streams}});
    }
    return programs;
}

} // namespace

// Converted to UTC first, so the text ends in "Z" whatever time zone the moment was given in.
QString IsoTime(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// The state, rate, datagrams, losses and host drops are always printed, then come the counts that
// are not zero, and after the semicolon where the channel is received. The longest gap and the
// jitter close the line when there are any.
std::string FiguresLine(const QDateTime& at, const ChannelFigures& figures)
{
    std::string line = IsoTime(at).toStdString() + " CH" + std::to_string(figures.Channel) + " "
        + StateWord(figures.State, figures.WithLoss, figures.WithErrors) + " " + RateText(figures.Rate) + "/s "
        + std::to_string(figures.Datagrams) + " datagrams, lost in network " + lostText(figures) + ", dropped by host "
        + (figures.DroppedByHostIsBound && figures.DroppedByHost != 0 ? "at least " : "")
        + std::to_string(figures.DroppedByHost);
    // Drops a zero count together with its words, so the callers need no test of their own.
    const auto add = [&line](uint64_t count, const std::string& words) {
        if (count != 0)
            line += ", " + std::to_string(count) + " " + words;
    };
    add(figures.OutOfOrder, "out of order");
    add(figures.Late, "late");
    add(figures.Duplicates, figures.Duplicates == 1 ? "duplicate" : "duplicates");
    add(figures.Restarts, figures.Restarts == 1 ? "restart" : "restarts");
    const uint64_t continuity = continuityErrors(figures);
    add(continuity, continuity == 1 ? "continuity error" : "continuity errors");
    // Another sender's flood: said apart, never as the channel's loss.
    if (figures.SocketDrops > figures.DroppedByHost)
        line += ", socket drops " + std::to_string(figures.SocketDrops);
    if (figures.Indicators)
        for (const Indicator& indicator : indicators) {
            // Applies the table's member pointer to this channel's indicators: for the row
            // "pat_errors" it reads PatErrors.
            const uint64_t count = (*figures.Indicators).*indicator.Count;
            add(count, count == 1 ? indicator.One : indicator.Many);
        }
    line += "; (" + figures.Source + ", " + figures.Group + ") port "
        + (figures.Port ? std::to_string(*figures.Port) : std::string("?")) + " on "
        + (figures.Interface.empty() ? std::string("interface") : figures.Interface) + " ("
        + std::to_string(figures.InterfaceIndex) + ")";
    if (figures.LongestGapNs != 0)
        line += ", longest gap " + printedMs(milliseconds(figures.LongestGapNs)) + " ms";
    if (figures.JitterSeconds)
        line += ", jitter " + printedMs(*figures.JitterSeconds * 1000) + " ms";
    return line;
}

// Sets the same keys for every channel, with null for what is not known, so a reader can rely on
// each key being there.
QJsonObject FiguresObject(const QDateTime& at, const ChannelFigures& figures)
{
    QJsonObject object;
    object["time"] = IsoTime(at);
    object["channel"] = figures.Channel;
    object["state"] = StateWord(figures.State, figures.WithLoss, figures.WithErrors);
    object["group"] = QString::fromStdString(figures.Group);
    object["source"] = QString::fromStdString(figures.Source);
    object["port"] = figures.Port ? QJsonValue(*figures.Port) : QJsonValue(QJsonValue::Null);
    object["interface"] = figures.Interface.empty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QString::fromStdString(figures.Interface));
    object["ifindex"] = figures.InterfaceIndex;
    object["held"] = figures.Held ? QJsonValue(*figures.Held) : QJsonValue(QJsonValue::Null);
    object["payload"]
        = figures.Payload ? QJsonValue(StreamPayloadName(*figures.Payload)) : QJsonValue(QJsonValue::Null);
    object["datagrams"] = static_cast<double>(figures.Datagrams);
    // Kept to the hundredth: 1234.5678 becomes 1234.57.
    object["rate"] = std::round(figures.Rate * 100) / 100;
    object["lost_in_network"] = optionalNumber(figures.LostInNetwork);
    object["dropped_by_host"] = static_cast<double>(figures.DroppedByHost);
    object["other_senders"] = static_cast<double>(figures.OtherSenders);
    object["out_of_order"] = static_cast<double>(figures.OutOfOrder);
    object["duplicates"] = static_cast<double>(figures.Duplicates);
    object["late"] = static_cast<double>(figures.Late);
    object["restarts"] = static_cast<double>(figures.Restarts);
    object["continuity_errors"] = static_cast<double>(continuityErrors(figures));
    // Without indicators each key of the table is null, not 0: nothing was checked, which is not
    // the same as no errors.
    for (const Indicator& indicator : indicators)
        object[indicator.Key] = figures.Indicators
            ? QJsonValue(static_cast<double>((*figures.Indicators).*indicator.Count))
            : QJsonValue(QJsonValue::Null);
    object["socket_drops"] = static_cast<double>(figures.SocketDrops);
    // Rounded to the microsecond: 1,234,567 ns is 1.234567 ms and comes out as 1.235.
    object["longest_gap_ms"] = std::round(milliseconds(figures.LongestGapNs) * 1000) / 1000;
    // Seconds to whole microseconds, then to milliseconds: 0.0012344 s gives 1234 and then 1.234.
    object["jitter_ms"] = figures.JitterSeconds ? QJsonValue(std::round(*figures.JitterSeconds * 1'000'000) / 1000)
                                                : QJsonValue(QJsonValue::Null);
    const std::optional<MdiFigures>& mdi = figures.Mdi;
    // The second argument is evaluated even when the value is not known, so it needs its own test:
    // reading through an empty optional is undefined.
    object["mdi_df_ms"] = mdiValue(mdi && mdi->HasDelayFactor, mdi ? mdi->DelayFactorMs : 0);
    object["mdi_mlr"] = mdiValue(mdi && mdi->HasLossRate, mdi ? mdi->MediaLossRate : 0);
    return object;
}

QJsonObject FinalObject(const QDateTime& at, const ChannelFigures& figures)
{
    // Starts from the interval's object, so the final one has all its keys; the assignments below
    // replace the two MDI values and add "programs" and "final".
    QJsonObject object = FiguresObject(at, figures);
    const std::optional<MdiFigures>& mdi = figures.Mdi;
    // The largest value takes the place of the current one that FiguresObject wrote under the same
    // key.
    object["mdi_df_ms"] = mdiValue(mdi && mdi->HasDelayFactor, mdi ? mdi->LargestDelayFactorMs : 0);
    object["mdi_mlr"] = mdiValue(mdi && mdi->HasLossRate, mdi ? mdi->LargestMediaLossRate : 0);
    object["programs"] = programsArray(figures.Services);
    object["final"] = true;
    return object;
}

std::string PairLine(const QDateTime& at, const PairFigures& figures)
{
    const std::string first = "CH" + std::to_string(figures.First);
    const std::string second = "CH" + std::to_string(figures.Second);
    const PairCounts& counts = figures.Counts;
    std::string line = "PAIR " + first + "+" + second + " " + IsoTime(at).toStdString() + " "
        + std::to_string(counts.Datagrams) + " datagrams after the merge, lost after the merge "
        + std::to_string(counts.LostAfterMerge) + ", only on " + first + " " + std::to_string(counts.OnlyOn[0])
        + ", only on " + second + " " + std::to_string(counts.OnlyOn[1]) + "; skew ";
    // No mean means there is no skew to report, so the line ends in "n/a" and the largest skew and
    // its class are left out too.
    const std::optional<double> mean = figures.Skew.MeanNs();
    if (!mean)
        return line + "n/a";
    // A null class is printed as "beyond class C"; it must be tested before it is joined to a
    // string.
    const char* skewClass = SkewClassOf(figures.Skew.LargestNs);
    return line + printedMs(*mean / 1e6) + " ms, largest " + printedMs(milliseconds(figures.Skew.LargestNs)) + " ms ("
        + (skewClass ? std::string("class ") + skewClass : std::string("beyond class C")) + ")";
}

QJsonObject PairObject(const QDateTime& at, const PairFigures& figures)
{
    const PairCounts& counts = figures.Counts;
    // Decides both skew keys: without a mean, skew_ms_max is null as well, not 0.
    const std::optional<double> mean = figures.Skew.MeanNs();
    return {
        {"time", IsoTime(at)},
        {"pair", QJsonArray{figures.First, figures.Second}},
        {"datagrams", static_cast<double>(counts.Datagrams)},
        {"lost_after_merge", static_cast<double>(counts.LostAfterMerge)},
        {"only_on", QJsonArray{static_cast<double>(counts.OnlyOn[0]), static_cast<double>(counts.OnlyOn[1])}},
        {"skew_ms", mean ? QJsonValue(*mean / 1e6) : QJsonValue(QJsonValue::Null)},
        {"skew_ms_max", mean ? QJsonValue(milliseconds(figures.Skew.LargestNs)) : QJsonValue(QJsonValue::Null)},
    };
}

// The mean over the whole span: 5,000 datagrams in 2.5 s give 2,000 a second. A span of zero or
// less gives 0 and avoids the division.
double MeanRate(uint64_t datagrams, std::chrono::steady_clock::duration since)
{
    const double seconds = std::chrono::duration<double>(since).count();
    return seconds > 0 ? static_cast<double>(datagrams) / seconds : 0;
}

std::string EventLine(const QDateTime& at, int channel, const std::string& what)
{
    return IsoTime(at).toStdString() + " CH" + std::to_string(channel) + " " + what;
}

// Holds just the keys common to all events; HeadlessRun::writeEvent inserts the event's own beside
// them, and a key of the same name would replace one set here.
QJsonObject EventObject(const QDateTime& at, int channel, const QString& event)
{
    QJsonObject object;
    object["time"] = IsoTime(at);
    object["channel"] = channel;
    object["event"] = event;
    return object;
}

// Gives each part one name, by the first test that matches: a payload change, then a loss, then a
// restart. A part with both a loss and a restart is thus named "loss", and its restarts are not in
// the extra keys.
StreamEvent StreamEventOf(const StreamLoss& part)
{
    if (part.PayloadChanged)
        return {QStringLiteral("payload"),
            {{"payload", StreamPayloadName(part.Payload)}, {"was", StreamPayloadName(part.FormerPayload)}}};
    if (part.Count != 0)
        return {QStringLiteral("loss"), {{"count", static_cast<double>(part.Count)}}};
    if (part.Restarts != 0)
        return {QStringLiteral("restart"), {{"count", static_cast<double>(part.Restarts)}}};
    // Reached by whatever the tests above did not match; the count is then the outages, and "ms"
    // their length.
    return {QStringLiteral("outage"),
        {{"count", static_cast<double>(part.Outages)}, {"ms", static_cast<double>(OutageMilliseconds(part))}}};
}

std::string JsonLine(const QJsonObject& object)
{
    // The compact form has no line breaks, so each object stays on one line; HeadlessRun::write
    // adds the newline.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

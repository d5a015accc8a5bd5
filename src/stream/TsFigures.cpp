/*
 * Puts an alarm into words and turns a stream's packet count into a mean bit rate. TsAlarmText
 * picks the wording by the alarm's kind and reads the PID, table id or missing time where that
 * wording needs it, through two small formatting helpers. Everything is worked out from the
 * arguments, with no state kept between calls.
 */
#include "TsFigures.h"

#include <charconv>
#include <cstdio>

namespace {

std::string seconds(int64_t nanoseconds)
{
    // The longest int64_t time, about -9223372036.9, takes 13 characters, so to_chars cannot run
    // out of room and its error code is not looked at.
    char text[32];
    const auto end
        = std::to_chars(text, text + sizeof text, static_cast<double>(nanoseconds) / 1e9, std::chars_format::fixed, 1)
              .ptr;
    return std::string(text, end) + " s";
}

std::string tableName(uint8_t tableId)
{
    switch (tableId) {
    case 0x00:
        return "PAT";
    case 0x01:
        return "CAT";
    case 0x02:
        return "PMT";
    default:
        break;
    }
    char text[16];
    std::snprintf(text, sizeof text, "table 0x%02X", tableId);
    return text;
}

} // namespace

std::string TsAlarmText(const TsAlarm& alarm)
{
    const std::string pid = std::to_string(alarm.Pid);
    switch (alarm.What) {
    case TsAlarm::None:
        break;
    case TsAlarm::SyncLoss:
        return "sync lost";
    case TsAlarm::SyncByte:
        return "sync byte error";
    case TsAlarm::PatMissing:
        return "PAT missing for " + seconds(alarm.MissingNs);
    case TsAlarm::PatWrongTable:
        return tableName(alarm.TableId) + " on PID 0";
    case TsAlarm::PatScrambled:
        return "PAT scrambled";
    case TsAlarm::Continuity:
        return "continuity error without loss on PID " + pid;
    case TsAlarm::PmtMissing:
        return "PMT on PID " + pid + " missing for " + seconds(alarm.MissingNs);
    case TsAlarm::PmtScrambled:
        return "PMT on PID " + pid + " scrambled";
    case TsAlarm::PidMissing:
        return "PID " + pid + " missing for " + seconds(alarm.MissingNs);
    case TsAlarm::Transport:
        return "transport error on PID " + pid;
    case TsAlarm::Crc:
        return "CRC error in a " + tableName(alarm.TableId) + " on PID " + pid;
    }
    // Reached for None, which gives an empty text.
    return {};
}

double MeanBitRate(const TsServices& services, const TsServices::Stream& stream)
{
    if (services.SpanNs <= 0)
        return 0;
    // Starting from a double keeps the product from overflowing an integer: 1000 packets over 2 s
    // give 752000 bit/s.
    return static_cast<double>(stream.Packets) * 188 * 8 * 1e9 / static_cast<double>(services.SpanNs);
}

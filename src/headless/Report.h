#pragma once

#include "engine/ChannelFigures.h"
#include "engine/PairFigures.h"
#include "stream/StreamCheck.h"

#include <QDateTime>
#include <QJsonObject>

#include <chrono>
#include <cstdint>
#include <string>

// The headless face's output: one line or one JSON object per channel and
// interval, and one per event.

// "2024-05-01T10:00:00.123Z".
QString IsoTime(const QDateTime& at);

// "<time> CH1 Receiving 100/s 1234 datagrams, lost in network 0, dropped by host 0;
// (source, group) port P on NAME (INDEX)": the loss as "n/a" without sequence
// numbers, "at least 21 TS packets" for bare MPEG-TS, "about N" when estimated, this
// host's drops "at least N" when a lower bound; the other figures (out of order,
// late, duplicates, restarts, continuity errors, socket drops beyond the channel's
// own, then the other MPEG-TS indicators: "2 sync byte errors, 1 PAT error") after
// it only when not 0, the longest gap and the jitter at the end when known.
std::string FiguresLine(const QDateTime& at, const ChannelFigures& figures);

// The figures under exactly the keys time, channel, state, group, source, port,
// interface, ifindex, held, payload, datagrams, rate, lost_in_network (null without
// sequence numbers), dropped_by_host, other_senders, out_of_order, duplicates, late,
// restarts, continuity_errors, sync_losses, sync_byte_errors, pat_errors,
// pmt_errors, pid_errors, transport_errors, crc_errors, pcr_repetition_errors,
// pcr_discontinuity_errors, pts_errors (these ten null without MPEG-TS),
// socket_drops, longest_gap_ms, jitter_ms (null without RTP or before the stream
// check knows it), mdi_df_ms and mdi_mlr (the last window's; null without MPEG-TS
// or before known).
QJsonObject FiguresObject(const QDateTime& at, const ChannelFigures& figures);
// A channel's last object of a run: FiguresObject's keys, mdi_df_ms and mdi_mlr the
// largest of the run, and programs ([{program, pmt_pid, pcr_pid, streams: [{pid,
// type, rate_bps}]}], empty without MPEG-TS) and final (true).
QJsonObject FinalObject(const QDateTime& at, const ChannelFigures& figures);

// "PAIR CH1+CH2 <time> 12000 datagrams after the merge, lost after the merge 0, only
// on CH1 30, only on CH2 20; skew 30.1 ms, largest 31.2 ms (class B)": the skew
// leg 2 minus leg 1, its class that of the largest (ST 2022-7: A up to 10 ms, B 50,
// C 450), "skew n/a" while no sequence number came on both legs.
std::string PairLine(const QDateTime& at, const PairFigures& figures);

// The pair's figures under exactly the keys time, pair ([first, second]),
// datagrams, lost_after_merge, only_on ([leg 1, leg 2]), skew_ms and skew_ms_max
// (both null while no sequence number came on both legs).
QJsonObject PairObject(const QDateTime& at, const PairFigures& figures);

// A run's mean rate: the datagrams over the time since the join.
double MeanRate(uint64_t datagrams, std::chrono::steady_clock::duration since);

// "<time> CH1 <what>".
std::string EventLine(const QDateTime& at, int channel, const std::string& what);

// {"time", "channel", "event"}, with more keys added by the caller.
QJsonObject EventObject(const QDateTime& at, int channel, const QString& event);

// A line of the stream check's events (StreamLossLines) as a JSON event: its name
// and its keys besides time, channel and text: "payload" with payload and was (the
// payloads' names), "loss" with count (in the payload's unit), "restart" with
// count, "outage" with count and ms (the longest).
struct StreamEvent {
    QString Name;
    QJsonObject More;
};
StreamEvent StreamEventOf(const StreamLoss& part);

// One JSON object as one line.
std::string JsonLine(const QJsonObject& object);

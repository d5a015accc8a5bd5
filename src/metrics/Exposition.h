#pragma once

#include "engine/ChannelFigures.h"
#include "engine/PairFigures.h"

#include <string>
#include <vector>

// The channels' figures in the Prometheus text exposition format (version 0.0.4):
// counters velmira_datagrams_total, velmira_lost_in_network_total (only for
// payloads with sequence numbers), velmira_dropped_by_host_total,
// velmira_socket_drops_total, velmira_other_senders_total,
// velmira_out_of_order_total, velmira_late_total, velmira_duplicates_total,
// velmira_restarts_total and velmira_continuity_errors_total; gauges velmira_rate,
// velmira_jitter_seconds (only once known), velmira_mdi_delay_factor_seconds and
// velmira_mdi_media_loss_rate (MPEG-TS, once known), velmira_longest_gap_seconds,
// velmira_kernel_holds and velmira_receiving; each labelled with channel, group,
// source, port and interface; for channels that carry MPEG-TS the counter
// velmira_ts_errors_total with the label indicator as well (sync_loss, sync_byte,
// pat, continuity, pmt, pid, transport, crc, pcr_repetition, pcr_discontinuity,
// pts); for each ST 2022-7 pair, labelled pair="A+B",
// counters velmira_pair_datagrams_total and velmira_pair_lost_after_merge_total and
// the gauge velmira_pair_skew_seconds (only once a sequence number came on both
// legs); and velmira_build_info with the version.
std::string Exposition(
    const std::vector<ChannelFigures>& channels, const std::vector<PairFigures>& pairs, const std::string& version);

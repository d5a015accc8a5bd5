#pragma once

// Which MLD version the kernel speaks on a channel's interface, and why.
enum class MldMode {
    Auto, // MLDv2 unless an MLDv1 querier is heard
    Mldv2Forced, // force_mld_version 2: MLDv2 whatever the routers speak
    Mldv1Forced, // force_mld_version 1: any-source reports, no source filter announced
    Mldv1Querier, // an MLDv1 querier on the link made the kernel fall back (RFC 3810, 8.2)
};

// "MLD auto", "MLDv2 forced", "MLDv1 forced" or "MLDv1 (querier)".
const char* MldModeText(MldMode mode);

// Whether the routers are told an any-source join instead of the channel.
inline bool SpeaksMldv1(MldMode mode)
{
    return mode == MldMode::Mldv1Forced || mode == MldMode::Mldv1Querier;
}

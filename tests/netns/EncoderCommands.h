#pragma once

// The command lines of the third-party encoders the tests run in the peer's
// namespace, Debian's ffmpeg and GStreamer: MPEG-2 video and MPEG-1 audio layer II
// of a test picture and tone in MPEG-TS, sent from the peer's source address with a
// hop limit of 1, so that the route out of the peer's only link carries them.

#include "support/Namespaces.h"

#include <string>
#include <vector>

namespace EncoderCommands {

inline std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const std::string sender = NamespacePair::PeerSource;

// ffmpeg's picture at 25 frames a second in 1 Mbit/s and its sine tone, paced as
// they play and capped at a minute, muxed as told and written to the address.
inline std::vector<std::string> Ffmpeg(const std::vector<std::string>& muxing, const std::string& to)
{
    return std::vector<std::string>{"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-re", "-f",
               "lavfi", "-i", "testsrc=size=320x240:rate=25", "-re", "-f", "lavfi", "-i", "sine", "-t", "60", "-c:v",
               "mpeg2video", "-b:v", "1M", "-c:a", "mp2"}
    + muxing + std::vector<std::string>{to};
}

inline const std::vector<std::string> ConstantRate{"-f", "mpegts", "-muxrate", "2M"};
inline const std::vector<std::string> RtpConstantRate{"-f", "rtp_mpegts", "-mpegts_muxer_options", "muxrate=2000000"};
// ffmpeg also sends the PAT and PMT with every key frame: a GOP of ten seconds
// leaves them to -pat_period.
inline const std::vector<std::string> LongGop{"-g", "250"};

// Seven TS packets a datagram.
inline std::string Udp(const std::string& group, int port)
{
    return "udp://[" + group + "]:" + std::to_string(port) + "?pkt_size=1316&localaddr=" + sender + "&ttl=1";
}

inline std::string Rtp(const std::string& group, int port)
{
    return "rtp://[" + group + "]:" + std::to_string(port) + "?localaddr=" + sender + "&ttl=1";
}

// What the GStreamer pipelines are made of.
inline const char* const GstreamerElements[] = {"videotestsrc", "videoconvert", "mpeg2enc", "mpegvideoparse",
    "audiotestsrc", "audioconvert", "twolamemp2enc", "mpegaudioparse", "mpegtsmux", "rtpmp2tpay", "udpsink"};

// GStreamer's live picture and tone, muxed seven TS packets a buffer, through the
// payloading elements given and sent by udpsink (which joins nothing); capped at a
// minute.
inline std::vector<std::string> Gstreamer(
    const std::string& group, int port, const std::vector<std::string>& payloading)
{
    return std::vector<std::string>{"gst-launch-1.0", "-q", "-e", "videotestsrc", "is-live=true", "num-buffers=1500",
               "!", "video/x-raw,width=320,height=240,framerate=25/1", "!", "videoconvert", "!", "mpeg2enc", "format=3",
               "!", "mpegvideoparse", "!", "mpegtsmux", "name=mux", "alignment=7", "!"}
    + payloading
        + std::vector<std::string>{"udpsink", "host=" + group, "port=" + std::to_string(port), "bind-address=" + sender,
            "ttl-mc=1", "auto-multicast=false", "audiotestsrc", "is-live=true", "num-buffers=2600", "!", "audioconvert",
            "!", "twolamemp2enc", "!", "mpegaudioparse", "!", "mux."};
}

} // namespace EncoderCommands

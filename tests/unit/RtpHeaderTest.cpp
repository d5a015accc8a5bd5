/*
 * Feeds ParseRtpHeader hand-built datagrams and checks that it either finds the payload's offset
 * and size or returns an empty optional. Each case glues a twelve-byte fixed header to runs of
 * further bytes, and one parameterised test compares the result. The sequence number and SSRC are
 * the same in every accepted case, so the test body holds them.
 */
#include "stream/RtpHeader.h"

#include "StreamDatagrams.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using StreamDatagrams::Bytes;

struct HeaderCase {
    const char* name;
    Bytes datagram;
    bool valid;
    // Refused cases leave both at 0, as the test returns before comparing them.
    size_t payloadOffset = 0;
    size_t payloadSize = 0;

    friend void PrintTo(const HeaderCase& param, std::ostream* out) { *out << param.name; }
};

// The first byte carries the version in its top two bits (0x80 is version 2), then 0x20 for
// padding, 0x10 for an extension and the CSRC count in the low four bits.
Bytes header(uint8_t first, uint8_t second = 96)
{
    return {first, second, 0x12, 0x67, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE, 0xEF};
}

Bytes operator+(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

class RtpHeaderParse : public testing::TestWithParam<HeaderCase> { };

TEST_P(RtpHeaderParse, FindsThePayloadWithinTheDatagramOrRefuses)
{
    const HeaderCase& test = GetParam();
    const std::optional<RtpHeader> parsed = ParseRtpHeader(test.datagram);
    ASSERT_EQ(parsed.has_value(), test.valid);
    if (!test.valid)
        return;
    EXPECT_EQ(parsed->PayloadOffset, test.payloadOffset);
    EXPECT_EQ(parsed->PayloadSize, test.payloadSize);
    EXPECT_EQ(parsed->Sequence, 0x1267);
    EXPECT_EQ(parsed->Ssrc, 0xDEADBEEF);
}

// Parentheses give that many zero bytes, braces the bytes themselves. In CsrcExtensionAndPadding
// the payload starts at 12 + 4 (one CSRC) + 4 (an extension of zero words) = 20; three bytes
// follow, and the last says 2 are padding, itself included, which leaves 1. CsrcsPastTheEnd is one
// byte short of 15 * 4 = 60. Second bytes 200 and 204 are refused as RTCP, while 0x80 | 71 = 199
// still parses as RTP.
INSTANTIATE_TEST_SUITE_P(Headers, RtpHeaderParse,
    testing::Values(HeaderCase{"Plain", header(0x80) + Bytes(10), true, 12, 10},
        HeaderCase{"EmptyPayload", header(0x80), true, 12, 0},
        HeaderCase{"TwoCsrcs", header(0x82) + Bytes(8) + Bytes(5), true, 20, 5},
        HeaderCase{"Extension", header(0x90) + Bytes{0xBE, 0xDE, 0, 1} + Bytes(4) + Bytes(3), true, 20, 3},
        HeaderCase{"Padding", header(0xA0) + Bytes(6) + Bytes{0, 0, 3}, true, 12, 6},
        HeaderCase{"PaddingIsTheWholePayload", header(0xA0) + Bytes{0, 0, 3}, true, 12, 0},
        HeaderCase{
            "CsrcExtensionAndPadding", header(0xB1) + Bytes(4) + Bytes{0, 0, 0, 0} + Bytes(2) + Bytes{2}, true, 20, 1},
        HeaderCase{"ShorterThanTheFixedHeader", Bytes{0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
        HeaderCase{"Version1", header(0x40) + Bytes(4), false}, HeaderCase{"Version0", header(0x00) + Bytes(4), false},
        HeaderCase{"CsrcsPastTheEnd", header(0x8F) + Bytes(59), false},
        HeaderCase{"ExtensionHeaderPastTheEnd", header(0x90) + Bytes{0xBE, 0xDE}, false},
        HeaderCase{"ExtensionPastTheEnd", header(0x90) + Bytes{0xBE, 0xDE, 0, 2} + Bytes(7), false},
        HeaderCase{"PaddingCountZero", header(0xA0) + Bytes{1, 2, 0}, false},
        HeaderCase{"PaddingLongerThanThePayload", header(0xA0) + Bytes{1, 2, 4}, false},
        HeaderCase{"PaddingWithoutPayload", header(0xA0), false},
        HeaderCase{"RtcpSenderReport", header(0x80, 200) + Bytes(16), false},
        HeaderCase{"RtcpApplication", header(0x80, 204) + Bytes(16), false},
        HeaderCase{"MarkerBitWithPayloadType71", header(0x80, 0x80 | 71) + Bytes(4), true, 12, 4}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

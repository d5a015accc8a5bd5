// The merge of a pair's two legs over arbitrary datagrams: it never crashes, no
// count ever falls, a datagram adds two counts at most (it and one held back to see
// whether it started its leg again), and the counts stay consistent with one
// another and with what the legs delivered.
//
// The first byte's low bit picks one of two inputs.
//
// Set: a stream both legs carry, with the answer known. Two bytes are the first
// sequence number; the next byte's low seven bits are how far one leg lags, in
// 157 datagrams (up to MaxLagNs), and its top bit which leg lags; then every two bits
// say which legs deliver the next datagram (none, leg 1, leg 2, both). The stream is
// paced at 10,000 a second: the merged counts and the skew must be exactly those of
// the stream.
//
// Clear: any calls. Each three bytes are one: the first's low bit is the leg, the
// next two bits the call (a datagram, twice as likely; a Settle; then by bit 3 the
// end of the pair or a take of the skew), its top three bits how far that leg's
// clock moves on, and bit 4 whether its RTP timestamp is one off the number (legs
// with timestamps that differ are not mergeable). The second and third say the
// sequence number: the next few on that leg, a step back or forward, a large step,
// or a number of their own.

#include "stream/PairMerge.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void require(bool invariant)
{
    if (!invariant)
        std::abort();
}

constexpr int64_t nsPerDatagram = 100'000;
constexpr size_t mostDatagrams = 5000;
constexpr int64_t lagUnit = 157;
static_assert(127 * lagUnit * nsPerDatagram <= PairMerge::MaxLagNs);

bool neverFell(const PairCounts& counts, const PairCounts& before)
{
    return counts.Datagrams >= before.Datagrams && counts.LostAfterMerge >= before.LostAfterMerge
        && counts.OnlyOn[0] >= before.OnlyOn[0] && counts.OnlyOn[1] >= before.OnlyOn[1];
}

void checkConsistent(const PairCounts& counts, const PairCounts& before, uint64_t datagramsAdded)
{
    require(neverFell(counts, before));
    require(counts.Datagrams <= before.Datagrams + datagramsAdded);
    // A number on one leg only was first a datagram.
    require(counts.OnlyOn[0] + counts.OnlyOn[1] <= counts.Datagrams);
}

uint64_t magnitude(int64_t value)
{
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

void checkSkew(const PairSkew& skew, uint64_t notesSinceTake)
{
    require(skew.Samples <= notesSinceTake);
    if (skew.Samples == 0) {
        require(!skew.MeanNs() && skew.LargestNs == 0 && skew.SumNs == 0);
        return;
    }
    require(skew.MeanNs().has_value());
    require(std::abs(*skew.MeanNs()) <= static_cast<double>(magnitude(skew.LargestNs)) * (1 + 1e-9));
}

// A new merge each run, copied over one whose ring is already in memory: making
// the ring afresh would cost more than the run.
PairMerge& newMerge()
{
    static const PairMerge pristine;
    static PairMerge merge;
    merge = pristine;
    return merge;
}

struct Delivery {
    int Leg;
    uint16_t Sequence;
    uint32_t Timestamp;
    int64_t ArrivalNs;
};

void mergeKnownStream(const uint8_t* data, size_t size)
{
    if (size < 3)
        return;
    const auto first = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const int64_t lag = (data[2] & 0x7F) * lagUnit;
    const int laggingLeg = data[2] >> 7;
    data += 3;
    size -= 3;

    std::vector<uint8_t> legsOf; // a bit for each leg
    for (size_t at = 0; at < size && legsOf.size() < mostDatagrams; ++at)
        for (int shift = 0; shift < 8 && legsOf.size() < mostDatagrams; shift += 2)
            legsOf.push_back(static_cast<uint8_t>(data[at] >> shift & 3));

    std::vector<Delivery> deliveries;
    for (size_t place = 0; place < legsOf.size(); ++place)
        for (int leg = 0; leg < 2; ++leg)
            if (legsOf[place] >> leg & 1)
                deliveries.push_back({leg, static_cast<uint16_t>(first + place), static_cast<uint32_t>(place),
                    (static_cast<int64_t>(place) + (leg == laggingLeg ? lag : 0)) * nsPerDatagram});
    std::stable_sort(deliveries.begin(), deliveries.end(),
        [](const Delivery& a, const Delivery& b) { return a.ArrivalNs < b.ArrivalNs; });

    // What the receiver has: every number either leg delivered, the ones on neither
    // between the first and the last delivered lost.
    PairCounts expected;
    uint64_t onBoth = 0;
    const auto delivered = [](uint8_t legs) { return legs != 0; };
    const auto firstDelivered = std::find_if(legsOf.begin(), legsOf.end(), delivered);
    const auto lastDelivered = std::find_if(legsOf.rbegin(), legsOf.rend(), delivered).base();
    for (auto legs = firstDelivered; legs < lastDelivered; ++legs) {
        if (*legs == 0)
            ++expected.LostAfterMerge;
        else if (*legs == 3)
            ++onBoth;
        else
            ++expected.OnlyOn[*legs - 1];
    }
    expected.Datagrams = expected.OnlyOn[0] + expected.OnlyOn[1] + onBoth;

    PairMerge& merge = newMerge();
    for (const Delivery& delivery : deliveries) {
        const PairCounts before = merge.Counts();
        merge.Note(delivery.Leg, delivery.Sequence, delivery.Timestamp, delivery.ArrivalNs);
        const PairCounts counts = merge.Counts();
        checkConsistent(counts, before, 2);
        require(counts.LostAfterMerge <= expected.LostAfterMerge && counts.OnlyOn[0] <= expected.OnlyOn[0]
            && counts.OnlyOn[1] <= expected.OnlyOn[1]);
    }
    const PairCounts before = merge.Counts();
    merge.Settle(deliveries.empty() ? 0 : deliveries.back().ArrivalNs, true);
    const PairCounts counts = merge.Counts();
    checkConsistent(counts, before, 0);
    require(counts.Datagrams == expected.Datagrams && counts.LostAfterMerge == expected.LostAfterMerge
        && counts.OnlyOn == expected.OnlyOn);

    const PairSkew skew = merge.TakeSkew();
    const int64_t sampleNs = (laggingLeg == 1 ? lag : -lag) * nsPerDatagram;
    require(skew.Samples == onBoth);
    require(skew.SumNs == static_cast<double>(onBoth) * static_cast<double>(sampleNs));
    require(skew.LargestNs == (onBoth == 0 ? 0 : sampleNs));
    require(merge.Mergeable() && !merge.LagBeyondBound());
}

constexpr int64_t clockSteps[] = {0, 1, 1'000, 100'000, 10'000'000, 500'000'000, 1'100'000'000, 3'000'000'000};

void mergeAnyCalls(const uint8_t* data, size_t size)
{
    PairMerge& merge = newMerge();
    std::array<int64_t, 2> clockNs{};
    std::array<uint16_t, 2> cursor{};
    uint64_t notes = 0;
    uint64_t notesSinceTake = 0;
    for (size_t at = 0; at + 3 <= size; at += 3) {
        const int leg = data[at] & 1;
        const int call = data[at] >> 1 & 3;
        clockNs[leg] += clockSteps[data[at] >> 5];
        const PairCounts before = merge.Counts();
        const bool mergeable = merge.Mergeable();
        if (call < 2) {
            const uint8_t how = data[at + 1] >> 6;
            const auto step = static_cast<int8_t>(data[at + 2]);
            uint16_t sequence = 0;
            if (how == 0)
                sequence = static_cast<uint16_t>(cursor[leg] + 1 + (data[at + 2] & 3));
            else if (how == 1)
                sequence = static_cast<uint16_t>(cursor[leg] + step);
            else if (how == 2)
                sequence = static_cast<uint16_t>(cursor[leg] + step * 256);
            else
                sequence = static_cast<uint16_t>((data[at + 1] & 0x3F) << 10 | data[at + 2] << 2);
            cursor[leg] = sequence;
            merge.Note(leg, sequence, sequence + (data[at] >> 4 & 1u), clockNs[leg]);
            ++notes;
            ++notesSinceTake;
            checkConsistent(merge.Counts(), before, 2);
        } else if (call == 2 || data[at] & 8) {
            merge.Settle(std::max(clockNs[0], clockNs[1]), call == 3);
            checkConsistent(merge.Counts(), before, 0);
        } else {
            checkSkew(merge.TakeSkew(), notesSinceTake);
            notesSinceTake = 0;
            require(merge.Counts().Datagrams == before.Datagrams);
        }
        // Each datagram moves the merge on by at most the ring and a half (half on,
        // or its start the whole ring down): no count runs away.
        const PairCounts counts = merge.Counts();
        // Legs found not mergeable are merged no more.
        require(mergeable
            || (counts.Datagrams == before.Datagrams && counts.LostAfterMerge == before.LostAfterMerge
                && counts.OnlyOn == before.OnlyOn));
        require(counts.Datagrams <= notes);
        require(counts.Datagrams + counts.LostAfterMerge <= notes * (PairMerge::Ring + PairMerge::Ring / 2));
    }
    const PairCounts before = merge.Counts();
    merge.Settle(std::max(clockNs[0], clockNs[1]), true);
    const PairCounts over = merge.Counts();
    checkConsistent(over, before, 0);
    // Once over, nothing is left to settle.
    merge.Settle(std::max(clockNs[0], clockNs[1]) + PairMerge::MaxLagNs, true);
    const PairCounts again = merge.Counts();
    require(again.Datagrams == over.Datagrams && again.LostAfterMerge == over.LostAfterMerge
        && again.OnlyOn == over.OnlyOn);
    checkSkew(merge.TakeSkew(), notesSinceTake);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        mergeKnownStream(data + 1, size - 1);
    else
        mergeAnyCalls(data + 1, size - 1);
    return 0;
}

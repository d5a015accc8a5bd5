#include "TsRtpOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// RtpSequence's extended numbers start at 2^32; any multiple of 2^16 keeps the
// wire's 16 bits, so this one does too.
constexpr uint64_t origin = uint64_t{1} << 32;

uint64_t readNow(TsRtpOrder& order, TsStream& stream, uint64_t number, std::span<const uint8_t> packets,
    int64_t arrivalNs, uint64_t socketDrops)
{
    order.Skipped += number - order.Next;
    order.Next = number + 1;
    return ReadTsDatagram(stream, packets, arrivalNs, socketDrops, {true, order.Skipped});
}

uint64_t readHeldFront(TsRtpOrder& order, TsStream& stream)
{
    const TsRtpOrder::Held& held = order.Waiting.front();
    const uint64_t errors
        = readNow(order, stream, held.Number, {held.Bytes.data(), held.Size}, held.ArrivalNs, held.SocketDrops);
    order.Waiting.erase(order.Waiting.begin());
    return errors;
}

uint64_t readFollowing(TsRtpOrder& order, TsStream& stream)
{
    uint64_t errors = 0;
    while (!order.Waiting.empty() && order.Waiting.front().Number == order.Next)
        errors += readHeldFront(order, stream);
    return errors;
}

void hold(TsRtpOrder& order, uint64_t number, std::span<const uint8_t> packets, int64_t arrivalNs, uint64_t socketDrops)
{
    if (order.Waiting.capacity() == 0)
        order.Waiting.reserve(TsRtpOrder::MostHeld + 1);
    auto at = std::lower_bound(order.Waiting.begin(), order.Waiting.end(), number,
        [](const TsRtpOrder::Held& held, uint64_t wanted) { return held.Number < wanted; });
    if (at != order.Waiting.end() && at->Number == number)
        return;
    TsRtpOrder::Held& held = *order.Waiting.emplace(at);
    held.Number = number;
    held.ArrivalNs = arrivalNs;
    held.SocketDrops = socketDrops;
    held.Size = static_cast<uint16_t>(std::min(packets.size(), held.Bytes.size()));
    if (held.Size != 0)
        std::memcpy(held.Bytes.data(), packets.data(), held.Size);
}

// A new SSRC, or the same one restarted: what is held of the old is read as it is.
uint64_t startAgain(TsRtpOrder& order, TsStream& stream, const RtpPlace& place)
{
    uint64_t errors = 0;
    while (!order.Waiting.empty())
        errors += readHeldFront(order, stream);
    // The counters of a new stream, or a restarted one, need not follow the old.
    order.Skipped += order.Started ? 1 : 0;
    order.Started = true;
    order.Ssrc = place.Ssrc;
    order.Next = origin + place.Sequence;
    return errors;
}

} // namespace

uint64_t ReadInRtpOrder(TsRtpOrder& order, TsStream& stream, const RtpPlace& place, std::span<const uint8_t> packets,
    int64_t arrivalNs, uint64_t socketDrops)
{
    // A repeat carries nothing new; a jump that only the next datagram can confirm
    // may be a stray that would stall the order.
    if (place.Step == RtpStep::Duplicate || place.Step == RtpStep::Held)
        return 0;
    uint64_t errors = 0;
    if (!order.Started || place.Ssrc != order.Ssrc || place.Step == RtpStep::Restart)
        errors += startAgain(order, stream, place);
    const uint64_t number = order.Next + static_cast<int16_t>(place.Sequence - static_cast<uint16_t>(order.Next));
    if (number < order.Next)
        return errors; // late: already read past
    if (number == order.Next) {
        errors += readNow(order, stream, number, packets, arrivalNs, socketDrops);
        errors += readFollowing(order, stream);
    } else {
        hold(order, number, packets, arrivalNs, socketDrops);
    }
    return errors + ReleaseSettled(order, stream, place.SettledBelow, false);
}

uint64_t ReleaseSettled(TsRtpOrder& order, TsStream& stream, std::optional<uint16_t> settledBelow, bool over)
{
    uint64_t errors = 0;
    while (!order.Waiting.empty()) {
        const uint64_t front = order.Waiting.front().Number;
        const bool settled = settledBelow && static_cast<int16_t>(*settledBelow - static_cast<uint16_t>(front)) >= 0;
        if (!over && !settled && order.Waiting.size() <= TsRtpOrder::MostHeld)
            break;
        errors += readHeldFront(order, stream);
        errors += readFollowing(order, stream);
    }
    return errors;
}

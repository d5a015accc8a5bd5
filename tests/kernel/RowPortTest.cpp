#include "engine/RowPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Waits no longer than a few looks at the stop flag.
bool getsThrough(RowPort& port, RowPort::Turn turn)
{
    int looks = 0;
    return port.WaitForEarlier(turn, [&] { return ++looks > 3; });
}

TEST(RowPort, TheFirstTurnNeedsNoWait)
{
    RowPort port;
    EXPECT_TRUE(getsThrough(port, port.TakeTurn()));
}

// The row's second worker ended without binding, while the first still holds the
// port: the third waits for the first.
TEST(RowPort, ATurnWaitsForEveryEarlierTurnNotOnlyTheOneBeforeIt)
{
    RowPort port;
    const RowPort::Turn first = port.TakeTurn();
    const RowPort::Turn second = port.TakeTurn();
    const RowPort::Turn third = port.TakeTurn();
    port.LetGo(second);
    EXPECT_FALSE(getsThrough(port, third));

    std::atomic<bool> through{false};
    std::thread waiting([&] { through = port.WaitForEarlier(third, [] { return false; }); });
    port.LetGo(first);
    waiting.join();
    EXPECT_TRUE(through);
}

TEST(RowPort, ALaterTurnLettingGoFirstDoesNotReleaseAnEarlierOne)
{
    RowPort port;
    const RowPort::Turn first = port.TakeTurn();
    const RowPort::Turn second = port.TakeTurn();
    const RowPort::Turn third = port.TakeTurn();
    port.LetGo(third);
    port.LetGo(third); // a second let-go changes nothing
    EXPECT_TRUE(getsThrough(port, first));
    EXPECT_FALSE(getsThrough(port, second));
}

} // namespace

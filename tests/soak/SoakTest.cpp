// Hundreds of random Join and Leave clicks on the real window, with quick
// Leave-then-Join bursts and two rows sharing a port. At every checkpoint each row
// shows exactly what the kernel holds for it, at the end everything is back, and
// the row that shares no port never met a box.

#include "support/FormRows.h"
#include "support/Kernel.h"
#include "support/Require.h"
#include "support/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

constexpr int clicks = 900;
constexpr int checkpointEvery = 40;
constexpr const char* source = "2001:db8::5";

struct Row : FormRow {
    std::string Group;
};

// A given seed repeats a run; CI runs the same seed every time, so that its
// result depends on the code alone; elsewhere each run tries a new one.
unsigned seed()
{
    if (const char* given = std::getenv("VELMIRA_SOAK_SEED"))
        return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
    if (RunningInCI())
        return 20261217;
    return std::random_device{}();
}

TEST(Soak, RandomClicksNeverLeaveARowAndItsChannelApart)
{
    const unsigned runSeed = seed();
    RecordProperty("seed", std::to_string(runSeed));
    std::cout << "seed " << runSeed << " (VELMIRA_SOAK_SEED repeats a run)\n";
    std::mt19937 random(runSeed);

    ShownWindow window;
    BoxRecorder& boxes = window.Boxes;
    std::vector<Row> rows;
    for (const FormRow& row : FormRows(window.Form))
        rows.push_back({row, UniqueGroup()});
    // Rows 1 and 2 share a port, so only one of them can hold its channel.
    ReservedUdpPort sharedPort;
    rows[0].Fill(rows[0].Group, sharedPort.Text(), source, LoopbackIndex());
    rows[1].Fill(rows[1].Group, sharedPort.Text(), source, LoopbackIndex());
    rows[2].Fill(rows[2].Group, "0", source, LoopbackIndex());
    sharedPort.Release();
    const int threadsIdle = ThreadCount();
    const int socketsIdle = OpenSocketCount();
    const int descriptorsIdle = OpenDescriptorCount();

    // Every older worker has ended, each active row holds its channel and each
    // idle row holds none.
    const auto consistent = [&] {
        int active = 0;
        for (const Row& row : rows) {
            const int include = IncludeCount(LoopbackIndex(), row.Group, source);
            if (row.Active())
                ++active;
            if (include != (row.Active() ? 1 : 0) || !(row.Active() || row.Idle()))
                return false;
        }
        return ThreadCount() == threadsIdle + active && OpenSocketCount() == socketsIdle + active;
    };
    const auto pause
        = [&](int milliseconds) { WaitUntil([] { return false; }, std::chrono::milliseconds(milliseconds)); };

    std::uniform_int_distribution<int> pickRow(0, 2);
    std::uniform_int_distribution<int> pickAction(0, 99);
    std::uniform_int_distribution<int> pickDelay(0, 40);
    std::uniform_int_distribution<int> pickBurst(2, 5);
    int clicked = 0;
    while (clicked < clicks) {
        Row& row = rows[static_cast<size_t>(pickRow(random))];
        const int action = pickAction(random);
        if (action < 20 && row.Active()) {
            for (int burst = pickBurst(random); burst > 0; --burst, clicked += 2) {
                row.Leave->click();
                row.Join->click();
            }
        } else if (action < 60 && row.Join->isEnabled()) {
            row.Join->click();
            ++clicked;
        } else if (row.Leave->isEnabled()) {
            row.Leave->click();
            ++clicked;
        }
        pause(pickDelay(random));
        if (clicked / checkpointEvery != (clicked - 1) / checkpointEvery || clicked >= clicks) {
            SCOPED_TRACE(clicked);
            ASSERT_TRUE(WaitUntil(consistent));
        }
    }

    for (const Row& row : rows)
        if (row.Active())
            row.Leave->click();
    EXPECT_TRUE(WaitUntil([&] {
        return consistent() && ThreadCount() == threadsIdle && OpenDescriptorCount() == descriptorsIdle;
    })) << "descriptors "
        << OpenDescriptorCount() << " of " << descriptorsIdle;
    // Only the rows sharing a port ever meet it taken, and only by each other: a
    // row's own earlier workers always let go first.
    for (const auto& box : boxes.Boxes())
        EXPECT_EQ(box.Caption, "bind() Error") << box.Text;
    for (const QString& line : window.Form.Log().Lines())
        EXPECT_FALSE(line.contains(QStringLiteral(" CH3 ")) && line.contains(QStringLiteral(" Error: ")))
            << line.toStdString();
}

} // namespace

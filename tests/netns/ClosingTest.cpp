// A leave that fails while the program closes has no window left to show a box in:
// it is one line on standard error.

#include "OnTheLink.h"
#include "platform/SystemErrorText.h"
#include "support/Kernel.h"
#include "support/Worker.h"
#include "ui/Application.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using ClosingOnTheLink = OnTheLink;

TEST_F(ClosingOnTheLink, ALeaveThatFailsIsOneLineOnStandardError)
{
    const ChannelSettings settings{UniqueGroup(), "5001", NamespacePair::PeerSource, link->HostInterfaceIndex()};
    const std::string line
        = "Leave Error: Leave failed with error:" + std::to_string(ENODEV) + " " + SystemErrorText(ENODEV) + "\n";
    // The program's own close, in a process of its own: it ends with status 0 both
    // when its workers ended in order and when it had to give up on one that
    // waits on a box, so only what it writes tells the two apart.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            RowButtons row;
            StartWorker(new TMC_Thread(true), settings, row);
            if (!WaitUntil([&] {
                    return row.Active() && IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) == 1;
                }))
                std::_Exit(2);
            link->DeleteHostInterface();
            QTimer::singleShot(0, Application, &QCoreApplication::quit);
            Application->Run();
            std::_Exit(row.Idle() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "^" + line + "$");
}

} // namespace

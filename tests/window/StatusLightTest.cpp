// The status lights of the real window: colour, accessible name and description
// in each state, their place, and the interfaces on the IF-ID fields' tooltips.

#include "support/BoxRecorder.h"
#include "support/FormRows.h"
#include "support/Kernel.h"

#include <QHelpEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using namespace std::chrono_literals;

class StatusLightTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
    }

    void TearDown() override { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }

    StatusLight* light(int row) const { return form->Status().Light(row); }
    ChannelStatusBoard& board() const { return form->Board(); }

    // The light shows the state in its colour and says it first.
    static void ExpectShows(const StatusLight* light, ChannelState state, QColor colour)
    {
        EXPECT_EQ(light->Colour(), colour) << StateWord(state);
        EXPECT_TRUE(light->accessibleDescription().startsWith(QString(StateWord(state)) + ": "))
            << light->accessibleDescription().toStdString();
        EXPECT_EQ(light->toolTip(), PlainToolTip(light->accessibleDescription()));
    }

    BoxRecorder boxes;
    std::unique_ptr<TMainForm> form;
};

const QColor grey(0x9e, 0x9e, 0x9e);
const QColor amber(0xf2, 0xa9, 0x00);
const QColor green(0x2e, 0xa0, 0x43);
const QColor red(0xd9, 0x30, 0x25);

TEST_F(StatusLightTest, EachRowHasANamedLightInTheStripLeftOfItsLabel)
{
    const QList<QWidget*> components = form->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const TLabel* labels[] = {form->Label5, form->Label6, form->Label7};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(light(row)->accessibleName(), QString("CH%1 status").arg(row + 1));
        EXPECT_TRUE(light(row)->isVisible());
        EXPECT_EQ(light(row)->parentWidget(), form->centralWidget());
        const QRect place = light(row)->geometry();
        EXPECT_GE(place.left(), 0);
        EXPECT_LE(place.right(), labels[row]->x() - 1);
        EXPECT_LE(place.top(), labels[row]->geometry().center().y());
        EXPECT_GE(place.bottom(), labels[row]->geometry().center().y());
        for (const QWidget* component : components) {
            if (component != light(row)) {
                EXPECT_FALSE(place.intersects(component->geometry())) << component->objectName().toStdString();
            }
        }
        ExpectShows(light(row), ChannelState::Idle, grey);
    }
}

TEST_F(StatusLightTest, ShowsEachStateInItsColour)
{
    const std::pair<ChannelState, QColor> cases[] = {
        {ChannelState::Idle, grey},
        {ChannelState::Joining, grey},
        {ChannelState::Joined, amber},
        {ChannelState::Receiving, green},
        {ChannelState::Lost, red},
    };
    for (const auto& [state, colour] : cases) {
        ChannelStatus status;
        status.State = state;
        light(2)->Show(status);
        ExpectShows(light(2), state, colour);
        EXPECT_EQ(light(2)->accessibleDescription().toStdString(), DescribeStatus(status));
    }
}

TEST_F(StatusLightTest, FollowsARowFromJoinToLeave)
{
    ReservedUdpPort reserved;
    const int port = reserved.Number();
    const FormRow row = FormRows(*form)[1];
    row.Fill(UniqueGroup(), reserved.Text(), "::1", LoopbackIndex());
    reserved.Release();

    QTest::mouseClick(row.Join, Qt::LeftButton);
    ExpectShows(light(1), ChannelState::Joining, grey);
    ASSERT_TRUE(WaitUntil([&] {
        board().Refresh();
        return board().Status(1).State == ChannelState::Joined;
    }));
    ExpectShows(light(1), ChannelState::Joined, amber);
    EXPECT_TRUE(
        light(1)->accessibleDescription().contains(QString(" on lo (%1), held by the kernel;").arg(LoopbackIndex())));

    // From ::1, the channel's source, to the row's port.
    SendToLoopback(port, 1);
    ASSERT_TRUE(WaitUntil([&] {
        board().Refresh();
        return board().Status(1).State == ChannelState::Receiving;
    }));
    ExpectShows(light(1), ChannelState::Receiving, green);
    EXPECT_TRUE(light(1)->accessibleDescription().contains("; 1 datagrams, "));

    board().SetClock([] { return ChannelStatusBoard::Clock::now() + 3s; });
    board().Refresh();
    ExpectShows(light(1), ChannelState::Joined, amber);

    QTest::mouseClick(row.Leave, Qt::LeftButton);
    ExpectShows(light(1), ChannelState::Idle, grey);
    EXPECT_FALSE(board().Refreshing());
    ExpectShows(light(0), ChannelState::Idle, grey);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(StatusLightTest, TheIfIdTooltipListsTheInterfacesAfreshAndLeavesTheFieldAlone)
{
    const FormRow row = FormRows(*form)[0];
    row.Ifnum->setText("7");
    row.Ifnum->setToolTip({});
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), row.Ifnum->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(row.Ifnum, &hover);
    const QString expected = QString("%1: lo, up").arg(LoopbackIndex());
    EXPECT_TRUE(row.Ifnum->toolTip().contains(expected)) << row.Ifnum->toolTip().toStdString();
    EXPECT_EQ(row.Ifnum->text(), "7");
}

} // namespace

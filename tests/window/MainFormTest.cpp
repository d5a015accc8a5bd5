// The real window on the offscreen platform, clicked as a person would.

#include "support/FormRows.h"
#include "support/Kernel.h"
#include "support/Window.h"

#include <QFontInfo>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

class MainFormTest : public testing::Test {
protected:
    // A form row together with a multicast group of its own. Each Row made gets a new group, so a
    // test keeps the one it was given: a second call to row() would give the same widgets but
    // another group, and Include() would then count the wrong channel.
    struct Row : FormRow {
        std::string Group = UniqueGroup();

        int Include() const { return IncludeCount(LoopbackIndex(), Group, source); }
        // This hides the base's Fill, so the call must be qualified. Only the port varies between
        // tests; group, source and interface are fixed by the row and the fixture.
        void Fill(const std::string& port) const { FormRow::Fill(Group, port, source, LoopbackIndex()); }
    };

    static constexpr const char* source = "2001:db8::7";

    // Numbers start at 1, like the captions CH1 to CH3, so row(1) is element 0.
    Row row(int number) const { return {FormRows(*form)[static_cast<size_t>(number - 1)]}; }

    // Sends a mouse press and release through Qt's event handling instead of calling the button's
    // click().
    static void click(TButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    ShownWindow window;
    // The pointer and the reference below refer to parts of window, so window must stay declared
    // before them: members are initialised in the order of their declaration.
    TMainForm* const form = &window.Form;
    BoxRecorder& boxes = window.Boxes;
};

struct Component {
    const char* name;
    const char* kind;
    QRect geometry;
    const char* caption;
};

// The order matters: the edits and buttons stand in the order in which Tab must visit them, and
// the layout test checks the focus chain against it. Labels take no part in that chain.
const Component components[] = {
    {"Group1_MC_Address_Edit", "QLineEdit", {59, 33, 201, 20}, ""},
    {"Group1_MC_Port_Edit", "QLineEdit", {280, 33, 74, 20}, ""},
    {"Group1_SRC_Address_Edit", "QLineEdit", {374, 33, 201, 20}, ""},
    {"Group1_IFNUM_Edit", "QLineEdit", {589, 33, 36, 20}, ""},
    {"Group1_Join_Button", "QPushButton", {644, 31, 75, 25}, "Join"},
    {"Group1_Leave_Button", "QPushButton", {746, 31, 75, 25}, "Leave"},
    {"Group2_MC_Address_Edit", "QLineEdit", {59, 67, 201, 20}, ""},
    {"Group2_MC_Port_Edit", "QLineEdit", {280, 67, 74, 20}, ""},
    {"Group2_SRC_Address_Edit", "QLineEdit", {374, 67, 201, 20}, ""},
    {"Group2_IFNUM_Edit", "QLineEdit", {589, 67, 36, 20}, ""},
    {"Group2_Join_Button", "QPushButton", {644, 65, 75, 25}, "Join"},
    {"Group2_Leave_Button", "QPushButton", {746, 65, 75, 25}, "Leave"},
    {"Group3_MC_Address_Edit", "QLineEdit", {59, 99, 201, 20}, ""},
    {"Group3_MC_Port_Edit", "QLineEdit", {280, 99, 74, 20}, ""},
    {"Group3_SRC_Address_Edit", "QLineEdit", {374, 99, 201, 20}, ""},
    {"Group3_IFNUM_Edit", "QLineEdit", {589, 99, 36, 20}, ""},
    {"Group3_Join_Button", "QPushButton", {644, 96, 75, 25}, "Join"},
    {"Group3_Leave_Button", "QPushButton", {746, 96, 75, 25}, "Leave"},
    // Labels size themselves to their captions; the width here is the designed one.
    {"Label1", "QLabel", {59, 15, 95, 12}, "MultiCast Address"},
    {"Label2", "QLabel", {280, 15, 74, 12}, "MultiCast Port"},
    {"Label3", "QLabel", {374, 15, 81, 12}, "Source Address"},
    {"Label4", "QLabel", {589, 15, 27, 12}, "IF-ID"},
    {"Label5", "QLabel", {24, 36, 22, 12}, "CH1"},
    {"Label6", "QLabel", {24, 70, 22, 12}, "CH2"},
    {"Label7", "QLabel", {24, 101, 22, 12}, "CH3"},
};

QString caption(const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (const auto* button = qobject_cast<const QPushButton*>(widget))
        return button->text();
    // The widget must be an edit, a button or a label, since the last cast is used without a
    // check.
    return qobject_cast<const QLabel*>(widget)->text();
}

TEST_F(MainFormTest, ShowsTheDesignedLayoutWithEveryRowIdleAndEmpty)
{
    EXPECT_EQ(form->windowTitle(), "Velmira");
    EXPECT_EQ(form->centralWidget()->size(), QSize(837, 129));
    // Centred, but a window larger than the free area (offscreen's screen is
    // 800 px wide) starts at its edge.
    const QRect area = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    // A frame 600 wide in a free width of 800 from 0 starts at 0 + (800 - 600) / 2 = 100. One 840
    // wide would start at -20, which max() raises to 0.
    const auto start = [](int free, int from, int size) { return std::max(from, from + (free - size) / 2); };
    // A difference of 1 is allowed because halving an odd remainder can be rounded either way.
    EXPECT_NEAR(frame.x(), start(area.width(), area.x(), frame.width()), 1);
    EXPECT_NEAR(frame.y(), start(area.height(), area.y(), frame.height()), 1);
    EXPECT_EQ(QFontInfo(form->font()).pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(form->font()).family().startsWith("IPA")) << QFontInfo(form->font()).family().toStdString();

    std::vector<QWidget*> focusOrder;
    for (const Component& component : components) {
        SCOPED_TRACE(component.name);
        auto* widget = form->findChild<QWidget*>(component.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), component.kind);
        EXPECT_EQ(caption(widget), component.caption);
        // A label's size depends on the font, so only its position is compared exactly. Its width
        // must at least hold the caption without cutting it.
        if (qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(widget->pos(), component.geometry.topLeft());
            EXPECT_GE(widget->width(), widget->sizeHint().width());
        } else {
            EXPECT_EQ(widget->geometry(), component.geometry);
            focusOrder.push_back(widget);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // A default button would be pressed by Enter from elsewhere in a dialog, and here
            // Enter must start nothing.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
            // At the start only Join can be used, as there is nothing to leave. The std::string
            // makes this a comparison of characters and not of two pointers.
            EXPECT_EQ(button->isEnabled(), component.caption == std::string("Join"));
        }
    }
    // Written as i + 1 < size() because size() - 1 would wrap to a huge number if the list were
    // empty. The last widget's successor is not checked.
    for (size_t i = 0; i + 1 < focusOrder.size(); ++i)
        EXPECT_EQ(focusOrder[i]->nextInFocusChain(), focusOrder[i + 1]) << focusOrder[i]->objectName().toStdString();

    EXPECT_EQ(form->menuBar()->objectName(), "MainMenu1");
    EXPECT_EQ(form->N1->title(), "&File");
    EXPECT_EQ(form->N1->menuAction()->parent(), form->N1);
    EXPECT_EQ(form->menuBar()->actions().first(), form->N1->menuAction());
    EXPECT_EQ(form->N1->actions(), QList<QAction*>{form->File1});
    EXPECT_EQ(form->File1->text(), "&Exit");
}

TEST_F(MainFormTest, KeepsTheComponentsInPlaceWhenResized)
{
    form->resize(1200, 400);
    // Lets pending resize and layout events run, so the geometry read next is the one after the
    // resize.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Group3_Leave_Button->geometry(), QRect(746, 96, 75, 25));
    EXPECT_EQ(form->Group1_MC_Address_Edit->geometry(), QRect(59, 33, 201, 20));
}

struct ConversionError {
    const char* text;
    const char* message;
};

// Each text fails for another reason: nothing at all, letters, a trailing blank that is not
// trimmed, and 2147483648, which is one more than a 32-bit int can hold.
const ConversionError conversionErrors[] = {
    {"", "'' は整数ではありません."},
    {"eth0", "'eth0' は整数ではありません."},
    {"1 ", "'1 ' は整数ではありません."},
    {"2147483648", "'2147483648' は整数ではありません."},
};

TEST_F(MainFormTest, AnIfIdThatIsNotAWholeNumberShowsTheConversionErrorAndStartsNothing)
{
    const Row first = row(1);
    // Taken before the first click, so a socket opened by a refused Join shows up as a difference
    // at the end.
    const int socketsBefore = OpenSocketCount();
    for (const ConversionError& error : conversionErrors) {
        SCOPED_TRACE(error.text);
        // Without this the boxes of earlier cases would still be counted, and exactly one is
        // expected below.
        boxes.Clear();
        // Fills the row with valid values first and then spoils the IF-ID alone, so the error can
        // come from no other field. The other order would overwrite the bad text.
        first.Fill("0");
        first.Ifnum->setText(error.text);
        click(first.Join);
        EXPECT_TRUE(first.Idle());

        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Text, error.message);
        EXPECT_EQ(shown[0].Caption, "Velmira");
        EXPECT_EQ(shown[0].Flags, MB_ICONERROR);
    }
    // The condition never holds, so this is a plain wait of 100 ms. It gives a worker started by
    // mistake time to open its socket or join before the counts are read.
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_EQ(first.Include(), 0);
}

// A focused Join button answers only to a click or the space bar.
TEST_F(MainFormTest, EnterAndEscapeOnAFocusedJoinButtonDoNothing)
{
    const Row first = row(1);
    first.Fill("0");
    first.Join->setFocus();
    // A key press means something only once the button has the focus, so the test stops here if it
    // never gets it.
    ASSERT_TRUE(WaitUntil([&] { return first.Join->hasFocus(); }));

    // Return is the main key and Enter the one on the number pad; Qt reports them as different
    // keys.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(first.Join, key);
        EXPECT_TRUE(first.Idle()) << key;
    }
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(first.Idle());
    EXPECT_EQ(first.Include(), 0);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(boxes.Boxes().empty());

    // The same keyboard does reach the button: the space bar presses it.
    QTest::keyClick(first.Join, Qt::Key_Space);
    EXPECT_TRUE(first.Active());
    ASSERT_TRUE(WaitUntil([&] { return first.Include() == 1; }));
}

TEST_F(MainFormTest, JoinHoldsTheChannelAndLeaveDropsIt)
{
    const Row first = row(1);
    first.Fill("0");

    click(first.Join);
    EXPECT_TRUE(first.Active()); // at once, before the worker has done anything
    ASSERT_TRUE(WaitUntil([&] { return first.Include() == 1; }));
    EXPECT_TRUE(first.Active());

    click(first.Leave);
    EXPECT_TRUE(first.Idle()); // at once, without waiting for the worker
    // The row changes at the click, but the kernel drops the channel only when the worker gets to
    // it, so the count has to be waited for.
    EXPECT_TRUE(WaitUntil([&] { return first.Include() == 0; }));
    EXPECT_TRUE(first.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MainFormTest, ASecondRowOnTheSamePortFailsToBindAndTheFirstKeepsItsChannel)
{
    const Row first = row(1);
    const Row second = row(2);
    // Holds a free port so that nothing else takes it while both rows are filled in with its
    // number.
    ReservedUdpPort port;
    first.Fill(port.Text());
    second.Fill(port.Text());

    // The reservation itself occupies the port, so it must go before the first Join or that row
    // could not bind either.
    port.Release();
    click(first.Join);
    // Waiting until the first row holds its channel settles which of the two fails. Clicked
    // together, either could get the port.
    ASSERT_TRUE(WaitUntil([&] { return first.Include() == 1; }));
    click(second.Join);
    // Join makes a row active at once, so finding it idle again means that its worker failed and
    // handed the row back.
    ASSERT_TRUE(WaitUntil([&] { return second.Idle(); }));

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "bind() Error");
    // 98 is the value of EADDRINUSE on Linux. Its wording comes from strerror, so the test does
    // not depend on the language of the system's messages.
    EXPECT_EQ(shown[0].Text, "Listen bind() ErrorCode:98\n" + std::string(std::strerror(EADDRINUSE)));
    EXPECT_EQ(second.Include(), 0);
    EXPECT_EQ(first.Include(), 1);
    EXPECT_TRUE(first.Active());
}

TEST_F(MainFormTest, AfterLeaveTheOldWorkerNeverChangesTheRowOfTheNextJoin)
{
    const Row first = row(1);
    // Both counts are taken with no worker running, so later "idle + 1" means exactly one worker
    // and one socket, with no old one left over.
    const int threadsIdle = ThreadCount();
    const int socketsIdle = OpenSocketCount();
    // The group the row uses now. The helper below captures it by reference, so a new value set in
    // the loop is what the next join uses.
    std::string group = first.Group;
    // Takes the group as an argument because first.Group keeps its first value while the rounds
    // move on to other groups.
    const auto include = [&](const std::string& ofGroup) { return IncludeCount(LoopbackIndex(), ofGroup, source); };
    // Joins the row on a port of its own; returns once its worker is in its receive
    // loop, that is past its joined hand-over: it took a datagram.
    const auto joinAndSettle = [&] {
        ReservedUdpPort port;
        first.Fill(port.Text());
        // Fill() has just written first.Group into the address field, so the current group must be
        // set after it.
        first.Address->setText(QString::fromStdString(group));
        port.Release();
        click(first.Join);
        ASSERT_TRUE(WaitUntil([&] { return include(group) == 1; }));
        SendToLoopback(port.Number());
        ASSERT_TRUE(WaitUntil([&] { return UdpReceiveQueue(port.Number()).Queued == 0; }));
        ASSERT_TRUE(WaitUntil([&] {
            return ThreadCount() == threadsIdle + 1 && OpenSocketCount() == socketsIdle + 1 && first.Active();
        }));
    };
    joinAndSettle();

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // Puts a new group in place and keeps the one being left, so the two workers' channels can
        // be told apart in the kernel's counts.
        const std::string oldGroup = std::exchange(group, UniqueGroup());
        click(first.Leave);
        first.Address->setText(QString::fromStdString(group));
        first.Port->setText("0");
        click(first.Join);
        // The new worker joins once the old one has let go of its port, so the old
        // worker's end and the new worker's join reach the main thread close together.
        ASSERT_TRUE(WaitUntil([&] { return include(oldGroup) == 0 && include(group) == 1; }));
        // With the thread count back at idle + 1 the old worker is gone, so whatever it did to the
        // row has had its chance before the row is checked. An old worker's late end would show as
        // an idle row with a live channel.
        ASSERT_TRUE(WaitUntil([&] {
            return include(group) == 1 && ThreadCount() == threadsIdle + 1 && OpenSocketCount() == socketsIdle + 1;
        }));
        EXPECT_TRUE(first.Active());
        click(first.Leave);
        ASSERT_TRUE(WaitUntil([&] { return include(group) == 0 && OpenSocketCount() == socketsIdle; }));
        // Each round starts from a worker that is already receiving, so every Leave above ends one
        // in the same state.
        joinAndSettle();
    }
    click(first.Leave);
    EXPECT_TRUE(WaitUntil([&] { return include(group) == 0 && OpenSocketCount() == socketsIdle; }));
}

TEST_F(MainFormTest, QuickLeaveThenJoinOnTheSamePortEndsWithTheRowMatchingItsChannel)
{
    const Row first = row(1);
    ReservedUdpPort port;
    first.Fill(port.Text());
    const int threadsIdle = ThreadCount();
    // The reservation still has its socket open here and loses it on the next line.
    const int socketsIdle = OpenSocketCount() - 1; // less the reservation
    port.Release();
    // Every worker has ended or holds the channel, and the row says which.
    const auto consistent = [&] {
        // Just two outcomes pass: an active row with one channel, one thread and one socket, or an
        // idle row with none of them. A mixture, such as an active row with two threads while the
        // old worker is still ending, counts as not settled, and the caller keeps waiting.
        if (first.Active())
            return first.Include() == 1 && ThreadCount() == threadsIdle + 1 && OpenSocketCount() == socketsIdle + 1;
        return first.Include() == 0 && ThreadCount() == threadsIdle && OpenSocketCount() == socketsIdle;
    };

    click(first.Join);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WaitUntil(consistent));
        // After a Leave and Join in quick succession either outcome is accepted. If the row came
        // out idle it is joined again, so that the next Leave has a channel to drop.
        if (first.Idle()) {
            click(first.Join);
            ASSERT_TRUE(WaitUntil(consistent));
        }
        // No wait between the two clicks: the new worker is to start while the old one may still
        // hold the port.
        click(first.Leave);
        click(first.Join);
    }
    ASSERT_TRUE(WaitUntil(consistent));
    if (first.Active())
        click(first.Leave);
    // Whichever way the last round ended, no channel and no socket may be left behind.
    EXPECT_TRUE(WaitUntil([&] { return first.Include() == 0 && OpenSocketCount() == socketsIdle; }));
}

} // namespace

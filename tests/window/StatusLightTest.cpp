// The status lights of the real window: colour, accessible name and description
// in each state, their place, and the interfaces on the IF-ID fields' tooltips.

#include "support/BoxRecorder.h"
#include "support/FormRows.h"
#include "support/Kernel.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

using namespace std::chrono_literals;

// Each test gets a fresh form that is already shown. What a row displays is read through
// light(row) and the channel state behind it through board(), so a test can refresh the board and
// then check what the light made of it.
class StatusLightTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
    }

    // Runs before the members are destroyed, so the worker threads are told to end while the form
    // they may report to still exists.
    void TearDown() override { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }

    StatusLight* light(int row) const { return form->Status().Light(row); }
    ChannelStatusBoard& board() const { return form->Board(); }

    // The light shows the state in its colour and says it first.
    static void ExpectShows(const StatusLight* light, ChannelState state, QColor colour)
    {
        EXPECT_EQ(light->Colour(), colour) << StateWord(state);
        // The colon and space belong to the match: a light saying "Receiving with loss: " does not
        // pass for plain Receiving.
        EXPECT_TRUE(light->accessibleDescription().startsWith(QString(StateWord(state)) + ": "))
            << light->accessibleDescription().toStdString();
        // The tooltip must carry the same sentence as the description, so that sighted users and
        // screen reader users are told the same.
        EXPECT_EQ(light->toolTip(), PlainToolTip(light->accessibleDescription()));
    }

    // Declared before the form, so it is there before the form is made and is destroyed after it.
    BoxRecorder boxes;
    std::unique_ptr<TMainForm> form;
};

// Written out here instead of taken from StatusLight::ColourOf(), so a changed colour in the light
// makes these tests fail.
const QColor grey(0x9e, 0x9e, 0x9e);
const QColor amber(0xf2, 0xa9, 0x00);
const QColor green(0x2e, 0xa0, 0x43);
const QColor red(0xd9, 0x30, 0x25);

TEST_F(StatusLightTest, EachRowHasANamedLightInTheStripLeftOfItsLabel)
{
    // Direct children have geometry in the central widget's coordinates, as the lights do. Widgets
    // nested deeper count from their own parent and could not be compared with a light's place.
    const QList<QWidget*> components = form->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const TLabel* labels[] = {form->Label5, form->Label6, form->Label7};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(light(row)->accessibleName(), QString("CH%1 status").arg(row + 1));
        EXPECT_TRUE(light(row)->isVisible());
        EXPECT_EQ(light(row)->parentWidget(), form->centralWidget());
        const QRect place = light(row)->geometry();
        EXPECT_GE(place.left(), 0);
        // QRect::right() is the last pixel inside the rectangle: beside a label at x = 20 the
        // light may reach pixel 19 at most.
        EXPECT_LE(place.right(), labels[row]->x() - 1);
        // The light need not be centred on its label exactly; the label's middle line has to pass
        // through it.
        EXPECT_LE(place.top(), labels[row]->geometry().center().y());
        EXPECT_GE(place.bottom(), labels[row]->geometry().center().y());
        // Hidden components are found as well, so a light may not lie over one that is shown later
        // either.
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
    // Idle and Joining share grey, so for these two it is the word in the description that tells
    // them apart.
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
        // Given to the light directly, without the board or a join, so the outcome depends on this
        // status alone.
        light(2)->Show(status);
        ExpectShows(light(2), state, colour);
        // The whole sentence is compared here; ExpectShows() checks how it begins.
        EXPECT_EQ(light(2)->accessibleDescription().toStdString(), DescribeStatus(status));
    }
}

// Takes one row through a real join on the loopback interface, one datagram, silence and leave.
// Each step starts from the state the one before it left, so their order matters.
TEST_F(StatusLightTest, FollowsARowFromJoinToLeave)
{
    ReservedUdpPort reserved;
    const int port = reserved.Number();
    const FormRow row = FormRows(*form)[1];
    row.Fill(UniqueGroup(), reserved.Text(), "::1", LoopbackIndex());
    // Given up just before the click, so the row's own socket can bind the port.
    reserved.Release();

    QTest::mouseClick(row.Join, Qt::LeftButton);
    // Checked without waiting: the click itself must have put the light into Joining by the time
    // it returns.
    ExpectShows(light(1), ChannelState::Joining, grey);
    ASSERT_TRUE(WaitUntil([&] {
        // Refreshed by hand in each round, so the wait does not depend on when the board would
        // next refresh by itself.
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
    // The leading separator and the singular pin the count to one: "; 11 datagrams, " would not
    // match.
    EXPECT_TRUE(light(1)->accessibleDescription().contains("; 1 datagram, "));

    // Puts the board's clock three seconds ahead instead of sleeping. The datagram is then at
    // least that old, and the row has to fall back to Joined, not to Lost.
    board().SetClock([] { return ChannelStatusBoard::Clock::now() + 3s; });
    board().Refresh();
    ExpectShows(light(1), ChannelState::Joined, amber);

    QTest::mouseClick(row.Leave, Qt::LeftButton);
    ExpectShows(light(1), ChannelState::Idle, grey);
    // The one joined row has left, so the board has nothing to keep refreshing for.
    EXPECT_FALSE(board().Refreshing());
    ExpectShows(light(0), ChannelState::Idle, grey);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(StatusLightTest, TheIfIdTooltipListsTheInterfacesAfreshAndLeavesTheFieldAlone)
{
    const FormRow row = FormRows(*form)[0];
    row.Ifnum->setText("7");
    // Emptied first, so a list found afterwards can only have been written while the hover was
    // handled.
    row.Ifnum->setToolTip({});
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), row.Ifnum->mapToGlobal(QPoint(2, 2)));
    // sendEvent() delivers at once and returns when the event is handled, so the tooltip can be
    // read on the next line without waiting.
    QApplication::sendEvent(row.Ifnum, &hover);
    const QString expected = QString("%1: lo, up").arg(LoopbackIndex());
    EXPECT_TRUE(row.Ifnum->toolTip().contains(expected)) << row.Ifnum->toolTip().toStdString();
    EXPECT_EQ(row.Ifnum->text(), "7");
}

TEST_F(StatusLightTest, ScreenReadersReadEachLightOutWithItsSentenceAndTabPassesItBy)
{
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(light(row));
        EXPECT_EQ(heard->role(), QAccessible::Graphic);
        EXPECT_EQ(heard->text(QAccessible::Name), QString("CH%1 status").arg(row + 1));
        EXPECT_EQ(heard->text(QAccessible::Description), light(row)->accessibleDescription());
        EXPECT_TRUE(heard->text(QAccessible::Description).startsWith("Idle: "));
        // Without a focus policy the light is passed over by Tab; its text still reaches screen
        // readers through the accessible interface.
        EXPECT_EQ(light(row)->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(StatusLightTest, TheIfIdFieldTellsScreenReadersTheInterfacesInPlainTextReadAfreshOnFocus)
{
    // A widget gets its focus event while its window is active, so the window has to be active
    // before setFocus() can have the list read.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const FormRow row = FormRows(*form)[2];
    // A stale text is planted, so the test passes only if taking the focus replaces it.
    row.Ifnum->setAccessibleDescription("an old list");
    row.Ifnum->setFocus();
    const QString heard = QAccessible::queryAccessibleInterface(row.Ifnum)->text(QAccessible::Description);
    EXPECT_TRUE(heard.startsWith("Interfaces (IF-ID: name, state):\n")) << heard.toStdString();
    // The line break before the index anchors it: with loopback at 1, a line "11: lo, up" would
    // not match.
    EXPECT_TRUE(heard.contains(QString("\n%1: lo, up").arg(LoopbackIndex()))) << heard.toStdString();
    // A tag would be read out as characters, so the description must not be the tooltip's markup.
    EXPECT_FALSE(heard.contains(u'<')) << heard.toStdString();
}

TEST_F(StatusLightTest, TheTooltipIsWideAndNeverBreaksInsideAnAddress)
{
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    // Two full-length addresses, differing in the last digit, give the tip long words that tempt
    // it to break inside one.
    status.Source = "2001:db8:1234:5678:9abc:def0:1234:5678";
    status.Group = "ff3e::8000:1";
    status.Port = 5000;
    status.InterfaceIndex = 2;
    status.InterfaceName = "enp0s31f6";
    status.InterfaceUp = true;
    status.HeldByKernel = true;
    status.Datagrams = 123456;
    status.OtherSenders = 7;
    status.LastSender = "2001:db8:1234:5678:9abc:def0:1234:5679";
    status.SecondsSinceLast = 0.1;
    light(0)->Show(status);
    QToolTip::showText(light(0)->mapToGlobal(QPoint(4, 4)), light(0)->toolTip(), light(0));
    QLabel* tip = nullptr;
    // The tip's class is private to Qt, so it is found by its class name and used through its
    // base, QLabel.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = qobject_cast<QLabel*>(widget);
    ASSERT_NE(tip, nullptr);
    EXPECT_GE(tip->width(), 360);

    // Laid out at the tip's own width: every line ends where a word ends.
    QTextDocument shown;
    // A label does not tell where its lines break, so the same text is laid out again with the
    // tip's font and width, and the lines are read from there.
    shown.setDefaultFont(tip->font());
    shown.setHtml(tip->text());
    shown.setTextWidth(tip->contentsRect().width());
    ASSERT_GT(shown.size().width(), 0); // lays the text out
    QStringList lines;
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next())
        for (int index = 0; index < block.layout()->lineCount(); ++index) {
            const QTextLine line = block.layout()->lineAt(index);
            // textStart() counts from the start of the block, so the piece is cut from the block's
            // text, not the document's.
            lines.append(block.text().mid(line.textStart(), line.textLength()));
        }
    const QString words = QString::fromStdString(DescribeStatus(status));
    // Joining with spaces exposes a split: "2001:db8:" and "1234" on two lines become "2001:db8:
    // 1234", which differs from the sentence. Line separators, which stand for breaks in the
    // markup, count as spaces.
    EXPECT_EQ(lines.join(u' ').replace(QChar::LineSeparator, u' ').simplified().toStdString(), words.toStdString());
    for (const QString& line : lines)
        for (const QString& word : line.split(QRegularExpression("[ \u2028]"), Qt::SkipEmptyParts))
            EXPECT_TRUE(words.split(u' ').contains(word)) << "split word: " << word.toStdString();
    QToolTip::hideText();
}

} // namespace

namespace {

// The light of a receiving row, whole or with loss in the last seconds, as drawn.
TEST(StatusLightLoss, LossIsANotchNotOnlyAColourAndNotTheMldv1Bar)
{
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    status.Source = "2001:db8::5";
    status.Group = "ff3e::1";
    // Takes the status by reference, so the two drawings differ in WithLoss and nothing else.
    const auto drawn = [&](bool withLoss) {
        StatusLight light(QStringLiteral("CH1"), nullptr);
        status.WithLoss = withLoss;
        light.Show(status);
        EXPECT_EQ(light.MarksLoss(), withLoss);
        EXPECT_FALSE(light.Warns());
        EXPECT_EQ(light.Colour(), StatusLight::ColourOf(ChannelState::Receiving));
        EXPECT_TRUE(light.accessibleDescription().startsWith(
            withLoss ? QStringLiteral("Receiving with loss: ") : QStringLiteral("Receiving: ")));
        // grab() draws the light without showing it. pixelColor() counts the image's pixels, so
        // the points below fit at a device pixel ratio of 1.
        return light.grab().toImage();
    };
    const QImage whole = drawn(false);
    const QImage withLoss = drawn(true);
    // Inside the disc's upper right quarter: lit when whole, cut away with loss.
    const QPoint notch(StatusLight::Diameter - 2, 4);
    const QColor green = StatusLight::ColourOf(ChannelState::Receiving);
    EXPECT_EQ(whole.pixelColor(notch), green);
    EXPECT_NE(withLoss.pixelColor(notch), green);
    // The rest of the light is as bright as ever.
    const QPoint lowerLeft(4, StatusLight::Diameter - 2);
    EXPECT_EQ(withLoss.pixelColor(lowerLeft), whole.pixelColor(lowerLeft));
}

// Errors that are not loss split the light with an upright slit: told apart from a
// whole light and from the loss notch without colour, and still seen across the
// MLDv1 bar; with loss as well, the light shows what the state word says: loss.
TEST(StatusLightErrors, ErrorsAreASlitToldApartFromTheLossNotch)
{
    // The two flags and the MLD mode go in; word, slit and notch are what must come out, in the
    // text, the accessors and the pixels.
    struct Case {
        const char* name;
        bool withLoss;
        bool withErrors;
        MldMode mld;
        const char* word;
        bool slit;
        bool notch;
    };
    // The first case is the control: with neither mark both probed pixels must be green, which
    // shows that the points lie on the disc.
    const Case cases[] = {
        {"whole", false, false, MldMode::Auto, "Receiving: ", false, false},
        {"errors", false, true, MldMode::Auto, "Receiving with errors: ", true, false},
        {"errors on an MLDv1 link", false, true, MldMode::Mldv1Forced, "Receiving with errors: ", true, false},
        {"loss", true, false, MldMode::Auto, "Receiving with loss: ", false, true},
        {"loss and errors", true, true, MldMode::Auto, "Receiving with loss: ", false, true},
    };
    const QColor green = StatusLight::ColourOf(ChannelState::Receiving);
    // In the slit below the middle, away from the notch; in the notch; both off
    // the MLDv1 bar.
    const QPoint slit(StatusLight::Diameter / 2, StatusLight::Diameter - 2);
    const QPoint notch(StatusLight::Diameter - 2, 3);
    for (const Case& c : cases) {
        ChannelStatus status;
        status.State = ChannelState::Receiving;
        status.Source = "2001:db8::5";
        status.Group = "ff3e::1";
        status.WithLoss = c.withLoss;
        status.WithErrors = c.withErrors;
        status.Mld = c.mld;
        StatusLight light(QStringLiteral("CH1"), nullptr);
        light.Show(status);
        EXPECT_EQ(light.MarksErrors(), c.slit) << c.name;
        EXPECT_EQ(light.MarksLoss(), c.notch) << c.name;
        EXPECT_EQ(light.Colour(), green) << c.name;
        EXPECT_TRUE(light.accessibleDescription().startsWith(QString::fromLatin1(c.word))) << c.name;
        EXPECT_TRUE(light.toolTip().contains(QString::fromLatin1(c.word))) << c.name;
        const QImage drawn = light.grab().toImage();
        // Compared both ways, so a mark that should not be there fails as surely as a missing one.
        EXPECT_EQ(drawn.pixelColor(slit) != green, c.slit) << c.name;
        EXPECT_EQ(drawn.pixelColor(notch) != green, c.notch) << c.name;
    }
}

} // namespace

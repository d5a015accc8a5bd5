// Texts typed or pasted into a row are taken whole: a control character anywhere
// in them is refused, never cut off, and a box quoting the text stays readable.

#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/BoxRecorder.h"
#include "support/FormRows.h"
#include "support/Kernel.h"

#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// An address from the range reserved for documentation, so no real sender is expected behind it.
constexpr const char* source = "2001:db8::7";

enum class Field { Group, Port, Source, IfId };

// One case: which field gets which control character. The character is a char, not a string,
// because a C string would end at the NUL.
struct Pasted {
    const char* name;
    Field field;
    char control;
    // Makes a failure print the case's name; without it GoogleTest would dump the struct's bytes.
    friend void PrintTo(const Pasted& pasted, std::ostream* out) { *out << pasted.name; }
};

class RowWithControlCharacter : public testing::TestWithParam<Pasted> {
protected:
    void SetUp() override { form->show(); }
    // Ends the workers before the form, a member, is destroyed.
    void TearDown() override { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }

    BoxRecorder boxes;
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>();
};

// Fills a row with values, adds a control character and more text to one field, and presses Join.
// One box must quote or explain the refusal, and no socket, membership or bound port may remain.
TEST_P(RowWithControlCharacter, IsRefusedWholeAndNothingIsBoundOrJoined)
{
    const Pasted& pasted = GetParam();
    const FormRow row = FormRows(*form)[0];
    const std::string group = UniqueGroup();
    ReservedUdpPort reserved;
    const int port = reserved.Number();
    row.Fill(group, reserved.Text(), source, LoopbackIndex());
    // What comes before the character is a text that works on its own.
    const auto paste
        = [&](TEdit* edit, const char* tail) { edit->setText(edit->text() + QChar(pasted.control) + tail); };
    std::string expectedText;
    // Holds for the three fields that the resolver refuses; the IF-ID case replaces it.
    std::string expectedCaption = "getaddrinfo() Error";
    const auto resolverText = [](int code) {
        return Format("getaddrinfo() failed with error:%d\n%s", code, FormatArg(SystemErrorText(code)));
    };
    switch (pasted.field) {
    case Field::Group:
        paste(row.Address, "junk");
        expectedText = resolverText(EAI_NONAME);
        break;
    case Field::Port:
        paste(row.Port, "9");
        expectedText = resolverText(EAI_SERVICE);
        break;
    case Field::Source:
        paste(row.Source, "junk");
        expectedText = resolverText(EAI_NONAME);
        break;
    case Field::IfId:
        paste(row.Ifnum, "7");
        expectedCaption = "Velmira";
        // The box shows a control character as its visible symbol, found at U+2400 plus its code:
        // tab, 9, becomes U+2409 and newline, 10, becomes U+240A. With loopback at 1, the quoted
        // text is 1, that symbol, 7.
        expectedText = "'" + std::to_string(LoopbackIndex()) + QString(QChar(0x2400 + pasted.control)).toStdString()
            + "7' は整数ではありません.";
        break;
    }
    // Released before the sockets are counted, so the reservation is not part of the number the
    // count must return to.
    reserved.Release();
    const int socketsBefore = OpenSocketCount();

    QTest::mouseClick(row.Join, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return row.Idle() && !boxes.Boxes().empty(); }));
    // A worker that was started has ended and closed its socket.
    ASSERT_TRUE(WaitUntil([&] { return OpenSocketCount() == socketsBefore; }));

    const auto shown = boxes.Boxes();
    // Exactly one box: the refusal must not be followed by a second error from a later step.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, expectedCaption);
    EXPECT_EQ(shown[0].Text, expectedText);
    EXPECT_EQ(IncludeCount(LoopbackIndex(), group, source), 0);
    EXPECT_TRUE(UdpPortIsFree(port));
}

// Four fields with three characters each, twelve cases.
INSTANTIATE_TEST_SUITE_P(Fields, RowWithControlCharacter,
    testing::Values(Pasted{"GroupWithNul", Field::Group, '\0'}, Pasted{"GroupWithTab", Field::Group, '\t'},
        Pasted{"GroupWithNewline", Field::Group, '\n'}, Pasted{"PortWithNul", Field::Port, '\0'},
        Pasted{"PortWithTab", Field::Port, '\t'}, Pasted{"PortWithNewline", Field::Port, '\n'},
        Pasted{"SourceWithNul", Field::Source, '\0'}, Pasted{"SourceWithTab", Field::Source, '\t'},
        Pasted{"SourceWithNewline", Field::Source, '\n'}, Pasted{"IfIdWithNul", Field::IfId, '\0'},
        Pasted{"IfIdWithTab", Field::IfId, '\t'}, Pasted{"IfIdWithNewline", Field::IfId, '\n'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoxQuotingAVeryLongText, KeepsItsOkButtonOnTheScreen)
{
    TMainForm form;
    form.show();
    const FormRow row = FormRows(form)[0];
    row.Fill(UniqueGroup(), "0", source, LoopbackIndex());
    // Raised so that all 5001 characters fit into the field.
    row.Ifnum->setMaxLength(100000);
    // The final x makes the number invalid and marks the end of the text, which the box must still
    // show.
    row.Ifnum->setText(QString(5000, QChar('7')) + "x");

    // The box holds the click; it is looked at and answered from inside.
    bool seen = false;
    // Set before the click, because the click does not return while the box is open. It fires
    // once, from the box's own event loop.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            seen = true;
            const QRect screen = box->screen()->availableGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            // The button's place is turned into screen coordinates, and the whole button has to
            // fit, not just its corner.
            EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
            // Cut in the middle: both ends of what was typed are still there.
            EXPECT_LT(box->text().size(), 100);
            EXPECT_TRUE(box->text().startsWith("'7777"));
            // An ellipsis between two sevens shows that the cut fell inside the run of digits.
            EXPECT_NE(box->text().indexOf(QString("7") + QChar(0x2026) + "7"), -1);
            EXPECT_TRUE(box->text().contains("77x' "));
            // Closes the box, which lets the click below return.
            ok->click();
        }
    });
    QTest::mouseClick(row.Join, Qt::LeftButton);
    // Without this the test would pass even if no box had been looked at.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(row.Idle());
}

} // namespace

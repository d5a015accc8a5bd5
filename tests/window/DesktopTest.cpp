// The window's manners on a desktop: its icon, the Help menu and the quit key.

#include "ui/Main_Form.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class DesktopTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
        // A shortcut only fires in the active window, so the Ctrl+Q test relies on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(DesktopTest, TheWindowHasAnIconAtEverySizeAWindowManagerAsksFor)
{
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 24, 32, 48}) {
        SCOPED_TRACE(size);
        // The pixel checked below is the middle one, such as (8, 8) at size 16. An alpha above 0
        // there means that something was painted.
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(image.isNull());
        // Drawn, not an empty image.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0);
    }
}

TEST_F(DesktopTest, ExitAnswersCtrlQ)
{
    EXPECT_EQ(form->File1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The key goes to an edit field, so the test also shows that a field with the keyboard does
    // not swallow the shortcut.
    QTest::keyClick(form->Group2_SRC_Address_Edit, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(DesktopTest, HelpIsTheLastMenuAndShowsWhatVelmiraIs)
{
    EXPECT_EQ(form->menuBar()->actions().last(), form->Help1->menuAction());
    EXPECT_EQ(form->Help1->title(), "&Help");
    EXPECT_EQ(form->Help1->actions(), QList<QAction*>{form->AboutVelmira1});
    EXPECT_EQ(form->AboutVelmira1->text(), "&About Velmira");
    EXPECT_EQ(form->N1->actions(), QList<QAction*>{form->File1});

    form->AboutVelmira1->trigger();
    // The box must belong to the form to be found here. It must also be opened without blocking,
    // or trigger() would not return before the box is answered.
    auto* box = form->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "About Velmira");
    EXPECT_TRUE(box->text().startsWith("Velmira " VELMIRA_VERSION "\n")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("source-specific multicast"));
    EXPECT_TRUE(box->text().contains("Licence: MIT"));
    box->accept();
    // The box goes once closed, so About can be asked again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->findChild<QMessageBox*>() == nullptr; }));
    // Closing the About box must not take the main window with it.
    EXPECT_TRUE(form->isVisible());
}

} // namespace

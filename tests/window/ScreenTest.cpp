// Every window opens inside the free area of screens of given sizes: Qt's
// offscreen platform with the screens of screens.json, side by side, with window
// frames. The last is what a 1600x1000 screen offers at QT_SCALE_FACTOR=2.

#include "ui/Main_Form.h"
#include "ui/MonitorWindow.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Before main() makes the application, which reads the platform once.
const bool screensConfigured = setenv("QT_QPA_PLATFORM", "offscreen:configfile=" SCREENS_JSON, 1) == 0;

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

class OnScreen : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screensConfigured);
        screen = screenNamed(GetParam());
        ASSERT_NE(screen, nullptr) << GetParam();
        area = screen->availableGeometry();
        form.setScreen(screen);
        form.move(area.topLeft());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    QScreen* screen = nullptr;
    QRect area;
    TMainForm form;
};

TEST_P(OnScreen, TheMainWindowKeepsItsClientSizeAndShowsAsMuchAsFitsLeftEdgeFirst)
{
    EXPECT_EQ(form.screen(), screen);
    EXPECT_EQ(form.centralWidget()->size(), QSize(837, 129));
    const QRect frame = form.frameGeometry();
    if (frame.width() <= area.width() && frame.height() <= area.height()) {
        EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y();
        // Centred.
        EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
    } else {
        EXPECT_EQ(frame.left(), area.left());
        EXPECT_GE(frame.top(), area.top());
        EXPECT_LE(frame.bottom(), area.bottom());
    }
}

TEST_P(OnScreen, TheMonitorOpensWhollyInsideTheScreenShrunkToFit)
{
    form.Channels1Click(nullptr);
    MonitorWindow* monitor = form.Monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    EXPECT_EQ(monitor->screen(), screen);
    const QRect frame = monitor->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                      << frame.height();

    // Opened again after the user moved it half off the screen: back inside.
    monitor->close();
    monitor->move(area.left() + 10, area.bottom() - monitor->height() / 2 - 10);
    monitor->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    EXPECT_TRUE(area.contains(monitor->frameGeometry()));
}

INSTANTIATE_TEST_SUITE_P(Screens, OnScreen, testing::Values("1280x800", "1600x1000", "1600x1000 at scale 2"),
    [](const testing::TestParamInfo<const char*>& info) {
        QString name = QString::fromLatin1(info.param);
        return name.replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

} // namespace

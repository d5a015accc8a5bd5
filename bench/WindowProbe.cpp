// Started by the benchmark as a process of its own. Shows a window, prints
// "shown <ns>" (CLOCK_MONOTONIC) once its first frame is drawn, then holds three
// channels on loopback and prints "peak-rss-kib <n>" (VmHWM) and ends.
//   velmira: Velmira's own start-up and window; the channels are joined through
//            its three rows, as a user would.
//   bare:    an empty Qt main window of the same size, and three reference
//            joiners: what any Qt program that did the same work would cost.
// Arguments: velmira|bare source group1 port1 group2 port2 group3 port3

#include "ReferenceJoiner.h"

#include "platform/Application.h"
#include "support/Kernel.h"
#include "ui/Main_Form.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Notes the first exposure of a window; the note is printed from the main loop
// right after the exposure is handled, which is when Qt has painted and flushed
// the first frame.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget& window, std::function<void()> then)
        : window_(window)
        , then_(std::move(then))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && watched == window_.windowHandle()) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, [this] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
                std::fflush(stdout);
                then_();
            });
        }
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> then_;
};

// Once every channel is held and has run a little, prints the peak and lets the program end.
void reportWhenHeld(const std::function<bool()>& held, const std::function<void()>& end)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (!held())
            return;
        poll->stop();
        QTimer::singleShot(200, [end] {
            std::printf("peak-rss-kib %ld\n", ProcessStatus("VmHWM:"));
            std::fflush(stdout);
            end();
        });
    });
    poll->start(5);
}

int runVelmira(int argc, char** argv)
{
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(MainForm);

    const int loopback = LoopbackIndex();
    const std::string source = argv[2];
    const FirstFrame first(*MainForm, [&] {
        int arg = 3;
        for (const TMainForm::Row& row : MainForm->Rows()) {
            row.Address->setText(argv[arg++]);
            row.Port->setText(argv[arg++]);
            row.Source->setText(QString::fromStdString(source));
            row.Ifnum->setText(QString::number(loopback));
        }
        for (const TMainForm::Row& row : MainForm->Rows())
            row.Join->click();
        reportWhenHeld(
            [&] {
                for (int row = 0; row < 3; ++row)
                    if (IncludeCount(loopback, argv[3 + 2 * row], source) != 1)
                        return false;
                return true;
            },
            [] { MainForm->File1->trigger(); });
    });
    Application->Run();
    return 0;
}

int runBare(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(837, 150); // Velmira's window: 837 x 129 and a menu bar
    std::vector<std::unique_ptr<ReferenceJoiner>> joiners;
    const FirstFrame first(window, [&] {
        const auto loopback = static_cast<unsigned>(LoopbackIndex());
        for (int row = 0; row < 3; ++row) {
            joiners.push_back(
                std::make_unique<ReferenceJoiner>(argv[3 + 2 * row], std::atoi(argv[4 + 2 * row]), argv[2], loopback));
            joiners.back()->Start();
        }
        reportWhenHeld(
            [&] {
                for (const auto& joiner : joiners)
                    if (!joiner->Joined())
                        return false;
                return true;
            },
            [] { QApplication::quit(); });
    });
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 9)
        return 2;
    if (std::strcmp(argv[1], "velmira") == 0)
        return runVelmira(argc, argv);
    if (std::strcmp(argv[1], "bare") == 0)
        return runBare(argc, argv);
    return 2;
}

// Started by the benchmark as a process of its own. Shows a window, prints
// "shown <ns>" (CLOCK_MONOTONIC) once its first frame is drawn, then holds three
// channels on loopback and prints "peak-rss-kib <n>" (VmHWM) and ends.
//   velmira: Velmira's own start-up and window; the channels are joined through
//            its three rows, as a user would.
//   bare:    an empty Qt main window of the same size, and three reference
//            joiners: what any Qt program that did the same work would cost.
// Arguments: velmira|bare source group1 port1 group2 port2 group3 port3 [--idle S] [--monitor]
//   --idle S:  before ending, two idle spans of S seconds with the channels held,
//              each printing "idle-cpu-ms-per-s <x>": the whole process's
//              processor time over the span, per channel.
//   --monitor: Velmira's channel monitor is opened (View > Channels) for the
//              first span and closed for the second.

#include "CpuClock.h"
#include "ReferenceJoiner.h"

#include "support/Kernel.h"
#include "ui/Application.h"
#include "ui/Main_Form.h"
#include "ui/MonitorWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int channels = 3;

struct Options {
    std::chrono::milliseconds Idle{0};
    bool Monitor = false;
};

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

// Runs each step, lets the program settle, then prints the whole process's
// processor time per channel over the span; ends once the steps are done.
void measureIdle(
    std::chrono::milliseconds span, std::vector<std::function<void()>> steps, const std::function<void()>& end)
{
    if (steps.empty()) {
        end();
        return;
    }
    steps.front()();
    steps.erase(steps.begin());
    QTimer::singleShot(200, [=] {
        const std::chrono::nanoseconds before = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(span, Qt::PreciseTimer, [=] {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const double cpuMs
                = std::chrono::duration<double, std::milli>(CpuTime(CLOCK_PROCESS_CPUTIME_ID) - before).count();
            std::printf("idle-cpu-ms-per-s %.4f\n", cpuMs / seconds / channels);
            std::fflush(stdout);
            measureIdle(span, steps, end);
        });
    });
}

// The steps before each idle span; none when no span was asked for.
std::vector<std::function<void()>> idleSteps(
    const Options& options, std::function<void()> open, std::function<void()> close)
{
    if (options.Idle.count() <= 0)
        return {};
    if (!options.Monitor)
        return {[] {}, [] {}};
    return {std::move(open), std::move(close)};
}

int runVelmira(int argc, char** argv, const Options& options)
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
                for (int row = 0; row < channels; ++row)
                    if (IncludeCount(loopback, argv[3 + 2 * row], source) != 1)
                        return false;
                return true;
            },
            [&] {
                measureIdle(options.Idle,
                    idleSteps(
                        options, [] { MainForm->Channels1->trigger(); }, [] { MainForm->Monitor()->close(); }),
                    [] { MainForm->File1->trigger(); });
            });
    });
    Application->Run();
    return 0;
}

int runBare(int argc, char** argv, const Options& options)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(837, 150); // Velmira's window: 837 x 129 and a menu bar
    std::vector<std::unique_ptr<ReferenceJoiner>> joiners;
    const FirstFrame first(window, [&] {
        const auto loopback = static_cast<unsigned>(LoopbackIndex());
        for (int row = 0; row < channels; ++row) {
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
            [&] { measureIdle(options.Idle, idleSteps(options, {}, {}), [] { QApplication::quit(); }); });
    });
    window.show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 9)
        return 2;
    Options options;
    for (int i = 9; i < argc; ++i) {
        if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc)
            options.Idle = std::chrono::milliseconds(std::lround(1000 * std::atof(argv[++i])));
        else if (std::strcmp(argv[i], "--monitor") == 0)
            options.Monitor = true;
        else
            return 2;
    }
    if (std::strcmp(argv[1], "velmira") == 0)
        return runVelmira(argc, argv, options);
    if (std::strcmp(argv[1], "bare") == 0 && !options.Monitor)
        return runBare(argc, argv, options);
    return 2;
}

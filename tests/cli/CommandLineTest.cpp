// The installed program as a shell runs it: help, version and wrong options are
// answered without a display, and without a display the window is not attempted.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Ran {
    bool Crashed = true;
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs the program with no display and no Qt platform chosen, plus the
// environment given, to its end.
Ran run(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& environment = {})
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        variables.remove(name);
    for (const auto& [name, value] : environment)
        variables.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(variables);
    process.start(VELMIRA_PROGRAM, arguments);
    Ran ran;
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.Crashed = process.exitStatus() == QProcess::CrashExit;
    ran.Status = process.exitCode();
    ran.Out = process.readAllStandardOutput().toStdString();
    ran.Err = process.readAllStandardError().toStdString();
    return ran;
}

const std::string usageStart = "Usage: velmira [Qt option]... [--channel GROUP,PORT,SOURCE,IFID]... [--sdp FILE]\n";
const std::string noDisplay = "velmira: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                              "run it on a desktop, or on a virtual display with: xvfb-run velmira\n";
// No X server listens on display 4711: the connection is refused.
const std::string refused = "velmira: cannot open the window (could not connect to display :4711); "
                            "run it on a desktop, or on a virtual display with: xvfb-run velmira\n";

struct Case {
    const char* what;
    QStringList arguments;
    std::vector<std::pair<QString, QString>> environment;
    int status;
    std::string out; // its start
    std::string err; // exactly
};

const Case cases[] = {
    {"help", {"--help"}, {}, 0, usageStart, ""},
    {"short help", {"-h"}, {}, 0, usageStart, ""},
    {"version", {"--version"}, {}, 0, "velmira " VELMIRA_VERSION "\n", ""},
    {"short version", {"-v"}, {}, 0, "velmira " VELMIRA_VERSION "\n", ""},
    {"Qt options and their values before version", {"-style", "Fusion", "--reverse", "-style=Fusion", "-v"}, {}, 0,
        "velmira " VELMIRA_VERSION "\n", ""},
    {"unknown option", {"--bogus"}, {}, 2, "", "velmira: unknown option '--bogus' (see velmira --help)\n"},
    {"unknown option before help", {"-x", "--help"}, {}, 2, "", "velmira: unknown option '-x' (see velmira --help)\n"},
    {"Qt option without its value", {"-platform"}, {}, 2, "",
        "velmira: option '-platform' needs a value (see velmira --help)\n"},
    {"an argument", {"ff3e::1"}, {}, 2, "",
        "velmira: unexpected argument 'ff3e::1': Velmira takes no arguments (see velmira --help)\n"},
    {"no display", {}, {}, 1, "", noDisplay},
    {"no display for the X11 platform", {"-platform", "xcb"}, {}, 1, "", noDisplay},
    {"no display for the platform in the environment", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}}, 1, "", noDisplay},
    {"a display that refuses", {}, {{"DISPLAY", ":4711"}}, 1, "", refused},
    {"a display given by option that refuses", {"-platform", "xcb", "-display", ":4711"}, {}, 1, "", refused},
};

TEST(CommandLine, AnswersEachCaseWithItsStatusAndOutput)
{
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        const Ran ran = run(one.arguments, one.environment);
        EXPECT_FALSE(ran.Crashed);
        EXPECT_EQ(ran.Status, one.status);
        if (one.out.empty()) {
            EXPECT_EQ(ran.Out, "");
        } else {
            EXPECT_EQ(ran.Out.substr(0, one.out.size()), one.out);
        }
        EXPECT_EQ(ran.Err, one.err);
    }
}

TEST(CommandLine, HelpNamesTheStandardQtOptionsTheExitStatusesAndTheManual)
{
    const Ran ran = run({"--help"});
    for (const char* part : {"-platform NAME", "-display NAME", "-style NAME", "Exit status with the window: 0",
             "1 when", "2 for an unknown option", "xvfb-run velmira", "man velmira", "--channel GROUP,PORT,SOURCE,IFID",
             "--sdp FILE", "--interface NAME|INDEX", "--headless", "--interval SECONDS", "--json", "--duration SECONDS",
             "--max-loss PERCENT", "--metrics [ADDRESS:]PORT", "Exit status of --headless",
             "1  a channel could not be set up", "2  a usage error", "3  a channel received nothing",
             "4  a channel lost more than --max-loss", "--fail-on-errors",
             "5  with --fail-on-errors, a channel's stream was broken without loss", "0  every channel received"})
        EXPECT_NE(ran.Out.find(part), std::string::npos) << part;
}

// Output that cannot be written is an error, as GNU tools report it.
TEST(CommandLine, ReportsAWriteErrorOfHelpAndVersion)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        QProcess process;
        process.setStandardOutputFile("/dev/full");
        process.start(VELMIRA_PROGRAM, {option});
        ASSERT_TRUE(process.waitForFinished(30'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(process.readAllStandardError().toStdString(), "velmira: write error: No space left on device\n");
    }
}

// Usage errors of channels are refused before any window or worker.
TEST(CommandLine, RefusesChannelsItCannotRunWithStatusTwo)
{
    const Ran four
        = run({"-c", "ff3e::1,1,::1,0", "-c", "ff3e::2,2,::1,0", "-c", "ff3e::3,3,::1,0", "-c", "ff3e::4,4,::1,0"});
    EXPECT_EQ(four.Status, 2);
    EXPECT_EQ(four.Err,
        "velmira: the window has three rows, CH1 to CH3, and 4 channels were given; run more than three with "
        "--headless (see velmira --help)\n");
    const Ran missing = run({"--headless", "--sdp", "/nonexistent/velmira.sdp"});
    EXPECT_EQ(missing.Status, 2);
    EXPECT_EQ(missing.Err,
        "velmira: cannot read '/nonexistent/velmira.sdp': No such file or directory (see velmira --help)\n");
}

// A FIFO with no writer would be waited on forever: a session description is
// read only from a regular file, and anything else is refused at once.
TEST(CommandLine, RefusesASessionDescriptionThatIsNoRegularFile)
{
    const QTemporaryDir folder; // removes the FIFO with it, however the test ends
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("velmira.sdp"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const Ran fromFifo = run({"--headless", "--sdp", fifo});
    EXPECT_EQ(fromFifo.Status, 2);
    EXPECT_EQ(
        fromFifo.Err, "velmira: '" + fifo.toStdString() + "' is a FIFO, not a regular file (see velmira --help)\n");
    const Ran fromFolder = run({"--headless", "--sdp", folder.path()});
    EXPECT_EQ(fromFolder.Status, 2);
    EXPECT_EQ(fromFolder.Err,
        "velmira: '" + folder.path().toStdString() + "' is a directory, not a regular file (see velmira --help)\n");
    const Ran fromDevice = run({"--headless", "--sdp", "/dev/null"});
    EXPECT_EQ(fromDevice.Status, 2);
    EXPECT_EQ(fromDevice.Err, "velmira: '/dev/null' is a character device, not a regular file (see velmira --help)\n");
}

// A run as long as no timer can hold in milliseconds neither ends at once nor
// warns: it goes on until it is stopped.
TEST(HeadlessRunLength, ADurationPastATimersRangeIsWaitedOut)
{
    for (const char* duration : {"2147484", "4294967.5"}) {
        SCOPED_TRACE(duration);
        QProcess process;
        process.start(VELMIRA_PROGRAM, {"--headless", "-c", "ff3e::4711,0,::1,1", "--duration", duration});
        ASSERT_TRUE(process.waitForStarted());
        EXPECT_FALSE(process.waitForFinished(1500)) << process.readAllStandardError().toStdString();
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10'000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.readAllStandardError().toStdString().find("Timers"), std::string::npos);
    }
}

// Nobody reads the figures any more: one line on standard error, every channel
// left, status 1; neither killed by SIGPIPE nor silent.
TEST(HeadlessOutput, ClosedOrFullStandardOutputEndsTheRunWithStatusOne)
{
    const QString program = VELMIRA_PROGRAM;
    const QString channel = "ff3e::4712,0,::1,1";
    struct Way {
        const char* what;
        QString command;
    } ways[] = {
        {"full", "'" + program + "' --headless -c " + channel + " --interval 0.1 >/dev/full; echo \"status $?\""},
        {"closed",
            "'" + program + "' --headless -c " + channel
                + " --interval 0.1 | head -c 1 >/dev/null; echo \"status ${PIPESTATUS[0]}\""},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        QProcess shell;
        shell.start("bash", {"-c", way.command});
        ASSERT_TRUE(shell.waitForFinished(20'000));
        const std::string out = shell.readAllStandardOutput().toStdString();
        const std::string err = shell.readAllStandardError().toStdString();
        EXPECT_EQ(out, "status 1\n") << err;
        const std::string said = "velmira: cannot write to standard output: ";
        const size_t at = err.find(said);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(said, at + 1), std::string::npos) << "said once: " << err;
        EXPECT_EQ(err.find("velmira: ", err.find('\n', at)), std::string::npos) << "and nothing more: " << err;
    }
}

// A lineup the open-file limit cannot hold is refused whole before anything is
// joined, and one it can hold after raising the soft limit to the hard one runs.
TEST(HeadlessLineup, TheOpenFileLimitIsRaisedOrTheRunRefusedBeforeAnyJoin)
{
    QStringList channels;
    for (int index = 1; index <= 600; ++index)
        channels << "-c" << QString("ff3e::4:%1,0,::1,1").arg(index, 0, 16);
    struct Case {
        const char* what;
        const char* limits; // soft:hard
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"the hard limit is too low", "1024:1024", 2,
            "velmira: 600 channels need about 1520 open files, and this host allows 1024 (ulimit -n) (see velmira "
            "--help)\n"},
        {"only the soft limit is too low", "1024:4096", 3, ""},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        // In a network namespace of its own, so hundreds of joins and leaves on
        // loopback do not churn the tables other tests read meanwhile.
        QProcess process;
        process.start("prlimit",
            QStringList{QString("--nofile=") + one.limits, "unshare", "-rn", "sh", "-c",
                "ip link set lo up && exec \"$0\" \"$@\"", VELMIRA_PROGRAM, "--headless", "--duration", "0.5",
                "--interval", "10"}
                + channels);
        ASSERT_TRUE(process.waitForFinished(30'000));
        EXPECT_EQ(process.exitCode(), one.status);
        const std::string err = process.readAllStandardError().toStdString();
        if (!one.err.empty()) {
            EXPECT_EQ(err, one.err);
        }
        const std::string out = process.readAllStandardOutput().toStdString();
        EXPECT_EQ(out.find(" joined") != std::string::npos, one.status != 2) << out.substr(0, 200) << err;
        EXPECT_EQ(err.find("Too many open files"), std::string::npos) << err;
    }
}

// What a plain HTTP/1.0 GET of the path on the local port answers; empty when
// nothing listens.
QByteArray httpGet(quint16 port, const char* path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000))
        return {};
    socket.write(QByteArray("GET ") + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(2000))
        answer += socket.readAll();
    return answer;
}

// The window serves the figures too; channels given on the command line wait in
// their rows for Join.
TEST(CommandLine, TheWindowServesMetricsWhileTheRowsGivenWaitForJoin)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    variables.remove("DISPLAY");
    variables.remove("WAYLAND_DISPLAY");
    QProcess process;
    process.setProcessEnvironment(variables);
    process.start(VELMIRA_PROGRAM,
        {"-platform", "offscreen", "-c", "ff3e::1,5004,2001:db8::2,0", "--metrics", QString::number(port)});
    QByteArray answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer.contains("velmira_build_info") && process.state() != QProcess::NotRunning
        && std::chrono::steady_clock::now() < deadline)
        answer = httpGet(port, "/metrics");
    const QByteArray missing = httpGet(port, "/");
    process.kill();
    process.waitForFinished();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("velmira_build_info{version=\"" VELMIRA_VERSION "\"} 1\n")) << answer.toStdString();
    // No row is joined until the user presses Join: no channel's samples.
    EXPECT_FALSE(answer.contains("velmira_datagrams_total{")) << answer.toStdString();
    EXPECT_TRUE(missing.startsWith("HTTP/1.1 404")) << missing.toStdString();
}

// Qt's own -platform reaches Qt: the offscreen platform opens the window without
// any display. Qt's paint log shows the window's first frame.
TEST(CommandLine, QtsPlatformOptionOpensTheWindowWithoutADisplay)
{
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        variables.remove(name);
    variables.insert("QT_LOGGING_RULES", "qt.widgets.painting=true");
    QProcess process;
    process.setProcessEnvironment(variables);
    process.start(VELMIRA_PROGRAM, {"-platform", "offscreen", "-qwindowtitle", "Velmira"});
    QByteArray err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!err.contains("Flushing QRegion") && process.state() != QProcess::NotRunning
        && std::chrono::steady_clock::now() < deadline) {
        process.waitForReadyRead(100);
        err += process.readAllStandardError();
    }
    const bool running = process.state() == QProcess::Running;
    process.kill();
    process.waitForFinished();
    EXPECT_TRUE(running) << err.toStdString();
    EXPECT_TRUE(err.contains("Flushing QRegion")) << err.toStdString();
    EXPECT_FALSE(err.contains("velmira:")) << err.toStdString();
}

} // namespace

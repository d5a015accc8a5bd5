// The figures for Prometheus from a headless probe on a real link: scraped over
// HTTP while a channel flows, checked by promtool, and read back through a real
// Prometheus server's query API.

#include "HttpRequest.h"
#include "OnTheLink.h"
#include "support/Kernel.h"
#include "support/TestStream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int metricsPort = 9464;
constexpr int prometheusPort = 9090;
constexpr int channelPort = 5004;

// The value of the sample with the name, in an exposition; -1 when there is none.
double sampleValue(const QByteArray& exposition, const QByteArray& name)
{
    for (const QByteArray& line : exposition.split('\n'))
        if (line.startsWith(name + "{"))
            return line.mid(line.lastIndexOf(' ') + 1).toDouble();
    return -1;
}

class Metrics : public OnTheLink {
protected:
    void SetUp() override
    {
        OnTheLink::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // Lines are written only every ten minutes: what is served does not wait for them.
        const QString channel = QString::fromStdString(group) + "," + QString::number(channelPort) + ","
            + NamespacePair::PeerSource + "," + QString::number(link->HostInterfaceIndex());
        probe.start(VELMIRA_PROGRAM,
            {"--headless", "--channel", channel, "--metrics", QString::number(metricsPort), "--interval", "600"});
        ASSERT_TRUE(probe.waitForStarted());
        ASSERT_TRUE(WaitUntil([&] {
            return HttpRequest("GET", metricsUrl()).Status == 200
                && sampleValue(HttpRequest("GET", metricsUrl()).Body, "velmira_kernel_holds") == 1;
        }));
    }

    void TearDown() override
    {
        if (probe.state() != QProcess::NotRunning) {
            probe.terminate();
            probe.waitForFinished();
        }
        OnTheLink::TearDown();
    }

    static QString metricsUrl(const QString& path = "/metrics")
    {
        return "http://127.0.0.1:" + QString::number(metricsPort) + path;
    }

    void send(int count) { link->SendFromPeer(NamespacePair::PeerSource, group, channelPort, count); }

    std::string group = UniqueGroup();
    QProcess probe;
};

TEST_F(Metrics, ScrapedWhileTheChannelFlowsTheExpositionCountsAndPassesPromtool)
{
    send(30);
    HttpAnswer scraped;
    ASSERT_TRUE(WaitUntil([&] {
        scraped = HttpRequest("GET", metricsUrl());
        return sampleValue(scraped.Body, "velmira_datagrams_total") == 30;
    })) << scraped.Body.toStdString();
    EXPECT_TRUE(scraped.Body.contains("velmira_datagrams_total{channel=\"1\",group=\""));
    EXPECT_TRUE(scraped.Body.contains(QByteArray("source=\"") + NamespacePair::PeerSource
        + "\",port=\"5004\",interface=\"" + QByteArray::fromStdString(link->HostInterface()) + "\"} 30\n"));
    EXPECT_EQ(sampleValue(scraped.Body, "velmira_kernel_holds"), 1);
    EXPECT_EQ(sampleValue(scraped.Body, "velmira_dropped_by_host_total"), 0);
    EXPECT_TRUE(scraped.Body.contains("velmira_build_info{version=\"" VELMIRA_VERSION "\"} 1\n"));
    // The stream check's figures: the sender's datagrams carry no sequence numbers,
    // came in order and once, and none was dropped.
    for (const char* counter : {"velmira_out_of_order_total", "velmira_duplicates_total", "velmira_late_total",
             "velmira_restarts_total", "velmira_continuity_errors_total", "velmira_socket_drops_total"}) {
        EXPECT_TRUE(scraped.Body.contains(QByteArray("# TYPE ") + counter + " counter\n")) << counter;
        EXPECT_EQ(sampleValue(scraped.Body, counter), 0) << counter;
    }
    EXPECT_TRUE(scraped.Body.contains("# TYPE velmira_longest_gap_seconds gauge\n"));
    EXPECT_GE(sampleValue(scraped.Body, "velmira_longest_gap_seconds"), 0);
    // No RTP, no jitter: the family is there, its sample is not.
    EXPECT_TRUE(scraped.Body.contains("# TYPE velmira_jitter_seconds gauge\n"));
    EXPECT_EQ(sampleValue(scraped.Body, "velmira_jitter_seconds"), -1);
    EXPECT_EQ(sampleValue(scraped.Body, "velmira_lost_in_network_total"), -1);

    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    promtool.write(scraped.Body);
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30'000));
    EXPECT_EQ(promtool.exitCode(), 0) << promtool.readAllStandardError().toStdString()
                                      << promtool.readAllStandardOutput().toStdString();
}

TEST_F(Metrics, AnyOtherPathOrMethodGetsNotFoundOrNotAllowedAndNothingElse)
{
    const struct {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"GET", "/", 404},
        {"GET", "/metricsx", 404},
        {"GET", "/metrics/../etc/passwd", 404},
        {"POST", "/metrics", 405},
        {"PUT", "/metrics", 405},
        {"DELETE", "/metrics", 405},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string(one.method) + " " + one.path);
        const HttpAnswer answer = HttpRequest(one.method, metricsUrl(one.path));
        EXPECT_EQ(answer.Status, one.status);
        EXPECT_TRUE(answer.Body.isEmpty()) << answer.Body.toStdString();
    }
}

// A real Prometheus server scraping the probe every second, with the rules given,
// stopped however the test ends.
class PrometheusServer {
public:
    explicit PrometheusServer(const QByteArray& rules = {})
    {
        QByteArray configuration = "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n";
        if (!rules.isEmpty()) {
            QFile file(directory_.filePath("rules.yml"));
            if (file.open(QIODevice::WriteOnly))
                file.write(rules);
            configuration += "rule_files: ['" + file.fileName().toUtf8() + "']\n";
        }
        configuration += "scrape_configs:\n  - job_name: velmira\n    static_configs:\n      - targets: ['127.0.0.1:"
            + QByteArray::number(metricsPort) + "']\n";
        QFile config(directory_.filePath("prometheus.yml"));
        if (config.open(QIODevice::WriteOnly))
            config.write(configuration);
        config.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("prometheus",
            {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + directory_.filePath("data"),
                "--web.listen-address=127.0.0.1:" + QString::number(prometheusPort)});
    }
    ~PrometheusServer()
    {
        process_.terminate();
        if (!process_.waitForFinished(10'000))
            process_.kill();
        process_.waitForFinished();
    }
    PrometheusServer(const PrometheusServer&) = delete;
    PrometheusServer& operator=(const PrometheusServer&) = delete;

    bool Started() { return process_.waitForStarted(); }
    QByteArray Output() { return process_.readAll(); }
    static QString Url(const QString& path) { return "http://127.0.0.1:" + QString::number(prometheusPort) + path; }

private:
    QTemporaryDir directory_;
    QProcess process_;
};

// The alert rules a reader of the README copies: its YAML block that starts with "groups:".
QByteArray readmeAlertRules()
{
    QFile readme(README_MD);
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = readme.readAll();
    const qsizetype start = text.indexOf("```yaml\ngroups:");
    if (start < 0)
        return {};
    const qsizetype body = start + qsizetype(sizeof("```yaml\n")) - 1;
    return text.mid(body, text.indexOf("```", body) - body);
}

// The names and states of the alerts the server holds, pending or firing.
std::vector<std::string> alertsOf(const QByteArray& answer)
{
    std::vector<std::string> alerts;
    const QJsonArray list = QJsonDocument::fromJson(answer).object()["data"].toObject()["alerts"].toArray();
    for (const QJsonValue& alert : list)
        alerts.push_back(alert.toObject()["labels"].toObject()["alertname"].toString().toStdString() + " "
            + alert.toObject()["state"].toString().toStdString());
    return alerts;
}

// Reordering alone is no loss: the README's loss alert stays quiet through it, and
// does go off once datagrams are really lost, so the rule is known to be in force.
TEST_F(Metrics, TheReadmesLossAlertIgnoresReorderingAndCatchesLoss)
{
    const QByteArray rules = readmeAlertRules();
    ASSERT_TRUE(rules.contains("VelmiraChannelLoss")) << rules.toStdString();
    const UniqueDescriptor sender = link->OpenPeerSender(NamespacePair::PeerSource);
    const sockaddr_in6 to = TestStream::Destination(group, channelPort);

    TestStream::Rtp rtp;
    TestStream::Plan reordered = TestStream::Stream(rtp, 2000);
    for (int index = 100; index < 1900; index += 50)
        TestStream::Swap(reordered, index, index + 1);
    TestStream::Delay(reordered, 1000, 80);
    std::vector<std::string> raised;
    std::atomic<bool> serving{false};
    std::atomic<bool> sent{false};
    // Started before the Prometheus process: once Qt has started a child from a
    // threaded process, ThreadSanitizer refuses every thread started after it.
    std::thread watcher([&] {
        while (!serving && !sent)
            std::this_thread::sleep_for(10ms);
        // Through the stream and the scrapes and evaluations after it.
        const auto until = std::chrono::steady_clock::now() + 60s;
        int quietAfterSent = 0;
        while (std::chrono::steady_clock::now() < until && quietAfterSent < 10) {
            for (const std::string& alert : alertsOf(HttpRequest("GET", PrometheusServer::Url("/api/v1/alerts")).Body))
                if (alert.rfind("VelmiraChannelLoss", 0) == 0)
                    raised.push_back(alert);
            if (sent)
                ++quietAfterSent;
            std::this_thread::sleep_for(500ms);
        }
    });
    PrometheusServer prometheus(rules);
    serving = prometheus.Started();
    if (serving)
        TestStream::SendPaced(sender.Get(), to, reordered, 500);
    sent = true;
    watcher.join();
    ASSERT_TRUE(serving);
    const double lost = sampleValue(HttpRequest("GET", metricsUrl()).Body, "velmira_lost_in_network_total");
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(raised, std::vector<std::string>{}) << prometheus.Output().toStdString();

    rtp.FirstSequence = static_cast<uint16_t>(rtp.FirstSequence + 2000);
    rtp.FirstTimestamp = 2000 * rtp.TimestampStep;
    TestStream::Plan lossy = TestStream::Stream(rtp, 500);
    TestStream::LeaveOut(lossy, 100, 104);
    TestStream::SendPaced(sender.Get(), to, lossy, 500);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> alerts
                = alertsOf(HttpRequest("GET", PrometheusServer::Url("/api/v1/alerts")).Body);
            return std::find(alerts.begin(), alerts.end(), "VelmiraChannelLoss pending") != alerts.end();
        },
        30s))
        << prometheus.Output().toStdString();
    EXPECT_EQ(sampleValue(HttpRequest("GET", metricsUrl()).Body, "velmira_lost_in_network_total"), 5);
}

// A real Prometheus server scrapes the probe and answers a query with its count.
TEST_F(Metrics, APrometheusServerReadsTheDatagramsBack)
{
    PrometheusServer prometheus;
    ASSERT_TRUE(prometheus.Started());
    send(42);

    QUrl query("http://127.0.0.1:" + QString::number(prometheusPort) + "/api/v1/query");
    query.setQuery(QUrlQuery{{"query", "velmira_datagrams_total"}});
    QString value;
    const bool read = WaitUntil(
        [&] {
            const QJsonObject answer = QJsonDocument::fromJson(HttpRequest("GET", query.toString()).Body).object();
            const QJsonArray result = answer["data"].toObject()["result"].toArray();
            if (result.isEmpty())
                return false;
            value = result[0].toObject()["value"].toArray()[1].toString();
            return value == "42";
        },
        30s);
    EXPECT_TRUE(read) << "last value " << value.toStdString() << "\n" << prometheus.Output().toStdString();
}

} // namespace

// The figures for Prometheus from a headless probe on a real link: scraped over
// HTTP while a channel flows, checked by promtool, and read back through a real
// Prometheus server's query API.

#include "OnTheLink.h"
#include "support/Kernel.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int metricsPort = 9464;
constexpr int prometheusPort = 9090;
constexpr int channelPort = 5004;

struct Answer {
    int Status = 0;
    QByteArray Body;
};

Answer request(const QByteArray& method, const QString& url)
{
    QNetworkAccessManager network;
    QNetworkRequest asked{QUrl(url)};
    QNetworkReply* reply = network.sendCustomRequest(asked, method);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    delete reply;
    return answer;
}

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
            return request("GET", metricsUrl()).Status == 200
                && sampleValue(request("GET", metricsUrl()).Body, "velmira_kernel_holds") == 1;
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
    Answer scraped;
    ASSERT_TRUE(WaitUntil([&] {
        scraped = request("GET", metricsUrl());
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
        const Answer answer = request(one.method, metricsUrl(one.path));
        EXPECT_EQ(answer.Status, one.status);
        EXPECT_TRUE(answer.Body.isEmpty()) << answer.Body.toStdString();
    }
}

// A real Prometheus server scrapes the probe and answers a query with its count.
TEST_F(Metrics, APrometheusServerReadsTheDatagramsBack)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QFile config(directory.filePath("prometheus.yml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: velmira\n    static_configs:\n"
                 "      - targets: ['127.0.0.1:"
        + QByteArray::number(metricsPort) + "']\n");
    config.close();
    QProcess prometheus;
    prometheus.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.start("prometheus",
        {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + directory.filePath("data"),
            "--web.listen-address=127.0.0.1:" + QString::number(prometheusPort)});
    ASSERT_TRUE(prometheus.waitForStarted());
    send(42);

    QUrl query("http://127.0.0.1:" + QString::number(prometheusPort) + "/api/v1/query");
    query.setQuery(QUrlQuery{{"query", "velmira_datagrams_total"}});
    QString value;
    const bool read = WaitUntil(
        [&] {
            const QJsonObject answer = QJsonDocument::fromJson(request("GET", query.toString()).Body).object();
            const QJsonArray result = answer["data"].toObject()["result"].toArray();
            if (result.isEmpty())
                return false;
            value = result[0].toObject()["value"].toArray()[1].toString();
            return value == "42";
        },
        30s);
    prometheus.terminate();
    prometheus.waitForFinished();
    EXPECT_TRUE(read) << "last value " << value.toStdString() << "\n" << prometheus.readAll().toStdString();
}

} // namespace

// The metrics server on loopback, reached by hand-made clients in the test's own
// event loop: each request gets its status, fields and body and the connection
// stays open or closes as HTTP/1.1 says; idle, slow and half-open connections are
// closed after the timeout; and hundreds of open connections do not keep a
// scrape from its answer.

#include "metrics/MetricsServer.h"
#include "metrics/Exposition.h"
#include "support/Kernel.h"

#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<ChannelFigures> ServedFigures()
{
    ChannelFigures one;
    one.Channel = 1;
    one.State = ChannelState::Receiving;
    one.Group = "ff3e::4711";
    one.Source = "2001:db8::1";
    one.Port = 5004;
    one.Interface = "lo";
    one.Datagrams = 1234;
    return {one};
}

QByteArray ExpectedBody()
{
    return QByteArray::fromStdString(Exposition(ServedFigures(), {}, VELMIRA_VERSION));
}

// A port nobody listens on at the moment.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A metrics server on 127.0.0.1 serving ServedFigures().
struct ServerOnLoopback {
    explicit ServerOnLoopback(std::chrono::milliseconds idleTimeout = MetricsServer::IdleTimeout,
        MetricsServer::FiguresSource figures = ServedFigures)
        : Server(std::move(figures), {}, idleTimeout)
    {
        Port = FreePort();
        Problem = Server.Listen({QHostAddress(QHostAddress::LocalHost), Port});
    }
    MetricsServer Server;
    quint16 Port = 0;
    std::string Problem;
};

struct Response {
    int Status = 0;
    std::map<QByteArray, QByteArray> Fields; // names in lower case
    QByteArray Body;
};

// Reads one response from the front of data: its head, then as many bytes as its
// Content-Length says unless it answers HEAD; empty while it is not whole.
std::optional<Response> TakeResponse(QByteArray& data, bool toHead)
{
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> lines = data.first(end).split('\n');
    Response response;
    if (!lines[0].startsWith("HTTP/1.1 "))
        return Response{-1, {}, data};
    response.Status = lines[0].mid(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        response.Fields[lines[i].first(colon).toLower()] = lines[i].sliced(colon + 1).trimmed();
    }
    const qsizetype length = toHead ? 0 : response.Fields["content-length"].toLongLong();
    if (data.size() < end + 4 + length)
        return std::nullopt;
    response.Body = data.sliced(end + 4, length);
    data.remove(0, end + 4 + length);
    return response;
}

// One connection to the server, made and read by hand.
class Client {
public:
    bool Connect(quint16 port, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost))
    {
        socket_.connectToHost(host, port);
        return WaitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }
    void Send(const QByteArray& bytes) { socket_.write(bytes); }
    // The next response, or none when none came whole within the time.
    std::optional<Response> Receive(bool toHead = false, std::chrono::milliseconds within = 10s)
    {
        std::optional<Response> response;
        WaitUntil(
            [&] {
                received_ += socket_.readAll();
                response = TakeResponse(received_, toHead);
                return response.has_value();
            },
            within);
        return response;
    }
    // Whether the server closes the connection (within ten seconds), with nothing
    // sent after what was received.
    bool ClosedByServer()
    {
        const bool closed = WaitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; });
        received_ += socket_.readAll();
        return closed && received_.isEmpty();
    }
    bool Closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    QByteArray Received() { return received_ += socket_.readAll(); }

private:
    QTcpSocket socket_;
    QByteArray received_;
};

const QByteArray Get = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

enum class Then { StaysOpen, Closes };

struct Exchange {
    const char* Name;
    QByteArray Request;
    int Status;
    Then After;
};

void PrintTo(const Exchange& exchange, std::ostream* out)
{
    *out << exchange.Name;
}

class MetricsServerAnswers : public testing::TestWithParam<Exchange> { };

// Every answer but the figures' has no body; 405 names the methods there are. A
// connection that stays open answers the next request at once, so nothing stood
// between the two answers, not even a body after HEAD's fields.
TEST_P(MetricsServerAnswers, WithItsStatusAndFieldsAndThenStaysOpenOrCloses)
{
    const Exchange& exchange = GetParam();
    ServerOnLoopback loopback;
    ASSERT_EQ(loopback.Problem, "");
    Client client;
    ASSERT_TRUE(client.Connect(loopback.Port));
    client.Send(exchange.Request);
    const bool toHead = exchange.Request.startsWith("HEAD ");
    const std::optional<Response> response = client.Receive(toHead);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status, exchange.Status);
    const QByteArray expected = exchange.Status == 200 && !toHead ? ExpectedBody() : QByteArray();
    EXPECT_EQ(response->Body.toStdString(), expected.toStdString());
    const auto field = [&](const char* name) {
        const auto found = response->Fields.find(name);
        return found == response->Fields.end() ? std::string("(none)") : found->second.toStdString();
    };
    if (exchange.Status == 200) {
        EXPECT_EQ(field("content-type"), "text/plain; version=0.0.4; charset=utf-8");
        EXPECT_EQ(field("content-length"), std::to_string(ExpectedBody().size()));
    } else
        EXPECT_EQ(field("content-length"), "0");
    EXPECT_EQ(field("allow"), exchange.Status == 405 ? "GET, HEAD" : "(none)");
    EXPECT_NE(field("date"), "(none)");

    if (exchange.After == Then::Closes) {
        EXPECT_EQ(field("connection"), "close");
        EXPECT_TRUE(client.ClosedByServer()) << client.Received().toStdString();
        return;
    }
    EXPECT_EQ(field("connection"), "(none)");
    client.Send(Get);
    const std::optional<Response> next = client.Receive();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Status, 200);
    EXPECT_EQ(next->Body.toStdString(), ExpectedBody().toStdString());
}

const QByteArray Fill(9000, 'a');

// What a request's line and fields may take, as promised: 8 KiB.
constexpr qsizetype HeadLimit = 8192;

// A request of exactly size bytes, line and fields.
QByteArray HeadOfSize(qsizetype size)
{
    const QByteArray start = "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Fill: ";
    return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(Requests, MetricsServerAnswers,
    testing::Values(Exchange{"GetMetrics", Get, 200, Then::StaysOpen},
        Exchange{"GetMetricsWithAQuery", "GET /metrics?debug=1 HTTP/1.1\r\nHost: a\r\n\r\n", 200, Then::StaysOpen},
        Exchange{"GetMetricsInAbsoluteForm", "GET http://127.0.0.1:9464/metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200,
            Then::StaysOpen},
        Exchange{"GetMetricsWithBareLineFeeds", "GET /metrics HTTP/1.1\nHost: a\n\n", 200, Then::StaysOpen},
        Exchange{"GetMetricsAfterAnEmptyLine", "\r\nGET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Then::StaysOpen},
        Exchange{"HeadMetrics", "HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Then::StaysOpen},
        Exchange{"GetMetricsOverHttp10", "GET /metrics HTTP/1.0\r\n\r\n", 200, Then::Closes},
        Exchange{"GetMetricsAskingToClose", "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: Close\r\n\r\n", 200,
            Then::Closes},
        Exchange{"GetMetricsWithABody", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nGET ", 200,
            Then::Closes},
        Exchange{
            "PostWithABody", "POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 405, Then::Closes},
        Exchange{"PutWithAnEmptyBody", "PUT /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405,
            Then::StaysOpen},
        Exchange{"DeleteMetrics", "DELETE /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405, Then::StaysOpen},
        Exchange{"GetPercentEncodedMetrics", "GET /%6detrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Then::StaysOpen},
        Exchange{"BrokenPercentEncoding", "GET /metrics%6 HTTP/1.1\r\nHost: a\r\n\r\n", 400, Then::Closes},
        Exchange{"GetTheRoot", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 404, Then::StaysOpen},
        Exchange{"GetALongerPath", "GET /metricsx HTTP/1.1\r\nHost: a\r\n\r\n", 404, Then::StaysOpen},
        Exchange{"HeadAnotherPath", "HEAD /other HTTP/1.1\r\nHost: a\r\n\r\n", 404, Then::StaysOpen},
        Exchange{"PostAnotherPath", "POST /other HTTP/1.1\r\nHost: a\r\n\r\n", 404, Then::StaysOpen},
        Exchange{"RequestLineWithoutVersion", "GET /metrics\r\n\r\n", 400, Then::Closes},
        Exchange{"RequestLineWithTwoSpaces", "GET  /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 400, Then::Closes},
        Exchange{"MethodThatIsNoToken", "G(T /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 400, Then::Closes},
        Exchange{"VersionThatIsNoVersion", "GET /metrics HTTP/one\r\nHost: a\r\n\r\n", 400, Then::Closes},
        Exchange{"Garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11), 400, Then::Closes},
        Exchange{"NoHostInHttp11", "GET /metrics HTTP/1.1\r\n\r\n", 400, Then::Closes},
        Exchange{"TwoHosts", "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, Then::Closes},
        Exchange{"SpaceBeforeAColon", "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", 400, Then::Closes},
        Exchange{"FoldedField", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 400, Then::Closes},
        Exchange{"CarriageReturnInAField", "GET /metrics HTTP/1.1\r\nHost: a\rb\r\n\r\n", 400, Then::Closes},
        Exchange{"ContentLengthThatIsNoNumber", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400,
            Then::Closes},
        Exchange{"Http2", "GET /metrics HTTP/2.0\r\nHost: a\r\n\r\n", 505, Then::Closes},
        Exchange{"HeadOfTheLimit", HeadOfSize(HeadLimit), 200, Then::StaysOpen},
        Exchange{"HeadOneByteOverTheLimit", HeadOfSize(HeadLimit + 1), 431, Then::Closes},
        Exchange{
            "OversizedFields", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Fill: " + Fill + "\r\n\r\n", 431, Then::Closes},
        Exchange{
            "OversizedFieldsNotYetEnded", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-Fill: " + Fill, 431, Then::Closes},
        Exchange{"OversizedTarget", "GET /" + Fill + " HTTP/1.1\r\nHost: a\r\n\r\n", 414, Then::Closes}),
    [](const testing::TestParamInfo<Exchange>& info) { return info.param.Name; });

// Two requests sent together are answered in turn on the one connection.
TEST(MetricsServer, AnswersPipelinedRequestsInTurn)
{
    ServerOnLoopback loopback;
    ASSERT_EQ(loopback.Problem, "");
    Client client;
    ASSERT_TRUE(client.Connect(loopback.Port));
    client.Send("HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n" + Get + "GET /other HTTP/1.1\r\nHost: a\r\n\r\n");
    const std::optional<Response> head = client.Receive(true);
    const std::optional<Response> get = client.Receive();
    const std::optional<Response> other = client.Receive();
    ASSERT_TRUE(head && get && other);
    EXPECT_EQ(head->Status, 200);
    EXPECT_EQ(get->Status, 200);
    EXPECT_EQ(get->Body.toStdString(), ExpectedBody().toStdString());
    EXPECT_EQ(other->Status, 404);
}

// What a client does after connecting, trickling one byte every 50 ms included:
// partial data does not keep a connection open.
struct Lingering {
    const char* Name;
    QByteArray FirstSent;
    bool Trickles;
    int Answers;
};

void PrintTo(const Lingering& lingering, std::ostream* out)
{
    *out << lingering.Name;
}

class MetricsServerCloses : public testing::TestWithParam<Lingering> { };

TEST_P(MetricsServerCloses, AConnectionThatSendsNoWholeRequestWithinTheTimeout)
{
    const Lingering& lingering = GetParam();
    ServerOnLoopback loopback(300ms);
    ASSERT_EQ(loopback.Problem, "");
    Client client;
    ASSERT_TRUE(client.Connect(loopback.Port));
    client.Send(lingering.FirstSent);
    for (int i = 0; i < lingering.Answers; ++i) {
        const std::optional<Response> answer = client.Receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Status, 200);
    }
    QTimer trickle;
    qsizetype sent = 0;
    QObject::connect(&trickle, &QTimer::timeout, [&] { client.Send(Get.sliced(sent++ % Get.size(), 1)); });
    if (lingering.Trickles)
        trickle.start(50ms);
    EXPECT_TRUE(client.ClosedByServer()) << client.Received().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Clients, MetricsServerCloses,
    testing::Values(Lingering{"SendingNothing", "", false, 0},
        Lingering{"SendingHalfARequest", "GET /metrics HTTP/1.1\r\nHost: a\r\n", false, 0},
        Lingering{"TricklingARequest", "", true, 0}, Lingering{"IdleAfterAnAnswer", Get, false, 1},
        Lingering{"IdleAfterTwoAnswers", Get + Get, false, 2}),
    [](const testing::TestParamInfo<Lingering>& info) { return info.param.Name; });

// A plain TCP socket to 127.0.0.1, for what Qt's sockets do not do: a small
// receive buffer set before the connection, and a half-close.
class PlainClient {
public:
    explicit PlainClient(quint16 port, std::optional<int> receiveBuffer = std::nullopt)
    {
        descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer)
            setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &*receiveBuffer, sizeof *receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        fcntl(descriptor_, F_SETFL, O_NONBLOCK);
    }
    ~PlainClient() { ::close(descriptor_); }
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const QByteArray& bytes)
    {
        return ::send(descriptor_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    void EndSending() { ::shutdown(descriptor_, SHUT_WR); }
    // Everything the server sends until it closes; empty when it does not close.
    std::optional<QByteArray> ReceiveToTheEnd()
    {
        QByteArray received;
        const bool ended = WaitUntil([&] {
            char buffer[4096];
            const ssize_t size = ::recv(descriptor_, buffer, sizeof buffer, 0);
            if (size > 0)
                received.append(buffer, size);
            return size == 0 || (size < 0 && errno != EAGAIN);
        });
        return ended ? std::optional<QByteArray>(received) : std::nullopt;
    }

private:
    int descriptor_ = -1;
    bool connected_ = false;
};

// A client that pipelines requests and reads none of the answers holds one answer
// of the server's: its other requests are not read, so the figures are not even
// put together for them, while another client is served meanwhile.
TEST(MetricsServer, HoldsOneAnswerForAClientThatDoesNotRead)
{
    int answers = 0;
    ServerOnLoopback loopback(MetricsServer::IdleTimeout, [&answers] {
        ++answers;
        return ServedFigures();
    });
    ASSERT_EQ(loopback.Problem, "");
    // The smallest receive window, which one answer overflows.
    PlainClient reader(loopback.Port, 1);
    ASSERT_TRUE(reader.Connected());
    QByteArray requests;
    for (int i = 0; i < 40; ++i)
        requests += Get;
    ASSERT_TRUE(reader.Send(requests));
    ASSERT_TRUE(WaitUntil([&] { return answers >= 1; }));

    Client scraper;
    ASSERT_TRUE(scraper.Connect(loopback.Port));
    scraper.Send(Get);
    ASSERT_TRUE(scraper.Receive());
    EXPECT_FALSE(WaitUntil([&] { return answers > 2; }, 1s)) << answers << " answers put together";
}

// A client may end its side right after its request: it is answered, then closed.
TEST(MetricsServer, AnswersARequestFollowedByTheClientsEnd)
{
    ServerOnLoopback loopback;
    ASSERT_EQ(loopback.Problem, "");
    PlainClient client(loopback.Port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(Get));
    client.EndSending();
    std::optional<QByteArray> received = client.ReceiveToTheEnd();
    ASSERT_TRUE(received) << "not closed";
    const std::optional<Response> response = TakeResponse(*received, false);
    ASSERT_TRUE(response) << received->toStdString();
    EXPECT_EQ(response->Status, 200);
    EXPECT_EQ(response->Body.toStdString(), ExpectedBody().toStdString());
}

// "[::]" is every address, so IPv4 clients reach it as well as IPv6 ones.
TEST(MetricsServer, ListensOnEveryAddressOfBothFamiliesForTheIpv6Any)
{
    const quint16 port = FreePort();
    const auto where = ReadMetricsAddress("[::]:" + std::to_string(port));
    ASSERT_TRUE(std::holds_alternative<MetricsAddress>(where));
    MetricsServer server(ServedFigures);
    ASSERT_EQ(server.Listen(std::get<MetricsAddress>(where)), "");
    for (const QHostAddress& host :
        {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        Client client;
        ASSERT_TRUE(client.Connect(port, host)) << host.toString().toStdString();
        client.Send(Get);
        const std::optional<Response> response = client.Receive();
        ASSERT_TRUE(response) << host.toString().toStdString();
        EXPECT_EQ(response->Status, 200);
    }
}

// Each answer gives the client the whole timeout again for its next request: a
// client that asks every two thirds of the timeout is never closed.
TEST(MetricsServer, GivesTheWholeTimeoutAgainAfterEachAnswer)
{
    ServerOnLoopback loopback(3s);
    ASSERT_EQ(loopback.Problem, "");
    Client client;
    ASSERT_TRUE(client.Connect(loopback.Port));
    for (int i = 0; i < 3; ++i) {
        WaitUntil([] { return false; }, 2s);
        ASSERT_FALSE(client.Closed()) << "closed before request " << i;
        client.Send(Get);
        const std::optional<Response> response = client.Receive();
        ASSERT_TRUE(response) << "no answer to request " << i;
        EXPECT_EQ(response->Status, 200);
    }
}

// The process may hold as many descriptors as its hard limit allows, until it goes.
class DescriptorLimit {
public:
    DescriptorLimit()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit raised = saved_;
        raised.rlim_cur = raised.rlim_max;
        setrlimit(RLIMIT_NOFILE, &raised);
    }
    ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// The fault this server replaced Qt's HTTP server for: half-open requests held
// scrapes off for half a minute. Of 500 connections (every other one with half a
// request), the server keeps ConnectionLimit and closes the ones that have waited
// longest, and a scrape coming after them all is answered, within the two seconds
// a scraper is promised.
TEST(MetricsServerUnderLoad, AScrapeIsAnsweredWhileFiveHundredIdleConnectionsAreOpen)
{
    constexpr int idleCount = 500;
    const DescriptorLimit descriptors;
    ServerOnLoopback loopback;
    ASSERT_EQ(loopback.Problem, "");
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    int connected = 0;
    for (int i = 0; i < idleCount; ++i) {
        auto& socket = idle.emplace_back(std::make_unique<QTcpSocket>());
        QObject::connect(socket.get(), &QTcpSocket::connected, [&connected, &socket = *socket, i] {
            ++connected;
            if (i % 2 == 1)
                socket.write("GET /metrics HTTP/1.1\r\nHo");
        });
        socket->connectToHost(QHostAddress::LocalHost, loopback.Port);
    }
    const auto closedCount = [&] {
        return std::count_if(idle.begin(), idle.end(),
            [](const auto& socket) { return socket->state() == QAbstractSocket::UnconnectedState; });
    };
    ASSERT_TRUE(WaitUntil([&] { return connected == idleCount; })) << connected << " connected";
    constexpr long beyondTheLimit = idleCount - static_cast<long>(MetricsServer::ConnectionLimit);
    ASSERT_TRUE(WaitUntil([&] { return closedCount() == beyondTheLimit; })) << closedCount() << " closed";

    Client scraper;
    ASSERT_TRUE(scraper.Connect(loopback.Port));
    scraper.Send("GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const std::optional<Response> scraped = scraper.Receive(false, 2s);
    ASSERT_TRUE(scraped) << "no answer within 2 s";
    EXPECT_EQ(scraped->Status, 200);
    EXPECT_EQ(scraped->Body.toStdString(), ExpectedBody().toStdString());
    EXPECT_TRUE(WaitUntil([&] { return closedCount() == beyondTheLimit + 1; })) << closedCount() << " closed";
    for (const auto& socket : idle)
        EXPECT_TRUE(socket->readAll().isEmpty());
}

// When the server is full, a new connection closes the one whose last answer is
// oldest: not the first one opened, nor the one answered last.
TEST(MetricsServerUnderLoad, ANewConnectionPastTheBoundClosesTheOneThatHasWaitedLongest)
{
    const DescriptorLimit descriptors;
    // Far beyond the test, so that only the bound closes connections.
    ServerOnLoopback loopback(60s);
    ASSERT_EQ(loopback.Problem, "");
    std::vector<std::unique_ptr<Client>> clients;
    const auto answered = [&](Client& client) {
        client.Send(Get);
        return client.Receive().has_value();
    };
    for (size_t i = 0; i < MetricsServer::ConnectionLimit; ++i) {
        auto& client = clients.emplace_back(std::make_unique<Client>());
        ASSERT_TRUE(client->Connect(loopback.Port)) << i;
        ASSERT_TRUE(answered(*client)) << i;
    }
    // The first opened now waits the shortest, the second the longest.
    ASSERT_TRUE(answered(*clients[0]));

    Client newcomer;
    ASSERT_TRUE(newcomer.Connect(loopback.Port));
    EXPECT_TRUE(clients[1]->ClosedByServer());
    ASSERT_TRUE(answered(newcomer));
    for (size_t i = 0; i < clients.size(); ++i)
        if (i != 1) {
            EXPECT_FALSE(clients[i]->Closed()) << i;
        }
}

} // namespace

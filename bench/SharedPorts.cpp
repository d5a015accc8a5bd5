#include "SharedPorts.h"

#include "IptvDatagram.h"
#include "Observe.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"
#include "support/TwoLinks.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

constexpr int batch = 32;
constexpr auto tick = std::chrono::milliseconds(1);

// One sending socket, connected to its channel, and the stream it carries; the
// two legs of a pair carry the same stream.
struct SenderLeg {
    UniqueDescriptor Socket;
    uint32_t Stream;
};

UniqueDescriptor connected(UniqueDescriptor socket, const std::string& group, int port)
{
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = ParseAddress(group);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error(std::string("the sender's connect: ") + std::strerror(errno));
    return socket;
}

// Sends each leg's stream at perSecond for the span from the calling thread, what
// is due every tick in one call a leg, leg after leg, so the legs of a pair carry
// each datagram at nearly the same moment. Gives what the kernel took of each leg.
std::vector<long> sendLegs(const std::vector<SenderLeg>& legs, int perSecond, Clock::duration span)
{
    std::vector<long> sent(legs.size(), 0);
    std::vector<unsigned char> buffers(batch * IptvDatagramBytes);
    iovec vectors[batch];
    mmsghdr messages[batch]{};
    const Clock::time_point start = Clock::now();
    for (Clock::time_point next = start; Clock::now() < start + span; std::this_thread::sleep_until(next += tick)) {
        const long due = std::lround(std::chrono::duration<double>(Clock::now() - start).count() * perSecond);
        for (size_t leg = 0; leg < legs.size(); ++leg)
            while (sent[leg] < due) {
                const int count = static_cast<int>(std::min<long>(batch, due - sent[leg]));
                for (int k = 0; k < count; ++k) {
                    unsigned char* bytes = buffers.data() + static_cast<size_t>(k) * IptvDatagramBytes;
                    WriteIptvDatagram(bytes, static_cast<uint32_t>(sent[leg] + k), legs[leg].Stream);
                    vectors[k] = {bytes, IptvDatagramBytes};
                    messages[k].msg_hdr.msg_iov = &vectors[k];
                    messages[k].msg_hdr.msg_iovlen = 1;
                }
                const int went = sendmmsg(legs[leg].Socket.Get(), messages, static_cast<unsigned>(count), 0);
                if (went < 0)
                    throw std::runtime_error(std::string("the sender's send: ") + std::strerror(errno));
                sent[leg] += went;
            }
    }
    return sent;
}

// "velmira --headless --json" with the arguments, its lines read as they come so
// that its output never blocks it; killed if it is still there when this goes.
class HeadlessRun {
public:
    HeadlessRun(const std::string& program, const QStringList& arguments)
    {
        process_.start(QString::fromStdString(program), QStringList{"--headless", "--json"} + arguments);
    }
    ~HeadlessRun()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    pid_t Process() const { return static_cast<pid_t>(process_.processId()); }

    // Reads what it wrote until the condition holds; throws when it ends first or
    // the timeout passes.
    void ReadUntil(
        const std::function<bool()>& condition, const char* what, Clock::duration timeout = std::chrono::seconds(10))
    {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (take(); !condition(); take()) {
            if (process_.state() == QProcess::NotRunning)
                throw std::runtime_error(std::string("the headless program ended before ") + what + ": "
                    + process_.readAllStandardError().toStdString());
            if (Clock::now() > deadline)
                throw std::runtime_error(
                    std::string("no ") + what + " in time: " + process_.readAllStandardError().toStdString());
            process_.waitForReadyRead(20);
        }
    }

    // Reads what it writes for a while; throws when it ends meanwhile.
    void ReadFor(Clock::duration span)
    {
        const Clock::time_point end = Clock::now() + span;
        ReadUntil([&] { return Clock::now() >= end; }, "the time was up", span + std::chrono::seconds(1));
    }

    int Joined() const { return joined_; }

    // Ends the run and gives each channel's final count of datagrams, by channel number.
    std::map<int, double> Finish()
    {
        ::kill(Process(), SIGTERM);
        ReadUntil([&] { return process_.state() == QProcess::NotRunning; }, "its end");
        take();
        return finals_;
    }

private:
    void take()
    {
        while (process_.canReadLine()) {
            const QJsonObject object = QJsonDocument::fromJson(process_.readLine()).object();
            joined_ += object.value("event").toString() == "joined" ? 1 : 0;
            if (object.value("final").toBool() && object.contains("channel"))
                finals_[object.value("channel").toInt()] = object.value("datagrams").toDouble();
        }
    }

    QProcess process_;
    int joined_ = 0;
    std::map<int, double> finals_;
};

// The run with its channels, legs sent for the span, leg n to channel n + 1.
HeadlessLoad measure(const std::string& program, const QStringList& arguments, std::vector<SenderLeg> legs,
    int perSecond, Clock::duration span)
{
    HeadlessRun run(program, arguments);
    run.ReadUntil([&] { return run.Joined() == static_cast<int>(legs.size()); }, "joins");
    // Past the start-up, so only the steady state is counted.
    run.ReadFor(std::chrono::seconds(1));
    const auto before = ProcessCpu(run.Process());
    std::vector<long> sent;
    std::string failure;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        try {
            sent = sendLegs(legs, perSecond, span);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });
    try {
        run.ReadUntil([&] { return done.load(); }, "the sender's end", span + std::chrono::seconds(10));
    } catch (...) {
        sender.join();
        throw;
    }
    sender.join();
    if (!failure.empty())
        throw std::runtime_error(failure);
    // Long enough for the last datagrams to be taken.
    run.ReadFor(std::chrono::milliseconds(200));
    const double cpuUs = std::chrono::duration<double, std::micro>(ProcessCpu(run.Process()) - before).count();
    const std::map<int, double> counted = run.Finish();
    double total = 0;
    double least = std::numeric_limits<double>::infinity();
    for (size_t leg = 0; leg < legs.size(); ++leg) {
        const auto found = counted.find(static_cast<int>(leg) + 1);
        const double count = found == counted.end() ? 0 : found->second;
        total += count;
        least = std::min(least, sent[leg] == 0 ? 0 : count / static_cast<double>(sent[leg]));
    }
    return {total == 0 ? NAN : cpuUs / total, least};
}

QString option(const std::string& group, int port, const char* source, int interfaceIndex)
{
    return QString::fromStdString(group) + "," + QString::number(port) + "," + source + ","
        + QString::number(interfaceIndex);
}

} // namespace

HeadlessLoad MeasureSharedPort(const std::string& program, const NamespacePair& link, int channels, int perSecond,
    bool onePort, Clock::duration span)
{
    constexpr int firstPort = 5201;
    QStringList arguments{"--interval", "1"};
    std::vector<SenderLeg> legs;
    for (int channel = 0; channel < channels; ++channel) {
        const std::string group = UniqueGroup();
        const int port = onePort ? firstPort : firstPort + channel;
        arguments << "-c" << option(group, port, NamespacePair::PeerSource, link.HostInterfaceIndex());
        legs.push_back(
            {connected(link.OpenPeerSender(NamespacePair::PeerSource), group, port), static_cast<uint32_t>(channel)});
    }
    return measure(program, arguments, std::move(legs), perSecond, span);
}

HeadlessLoad MeasurePair(
    const std::string& program, const TwoLinks& links, int perSecond, bool merged, Clock::duration span)
{
    constexpr int port = 5301;
    const std::string group = UniqueGroup();
    const char* const sources[2] = {TwoLinks::RedSource, TwoLinks::BlueSource};
    const TwoLinks::Link onLinks[2] = {TwoLinks::Link::Red, TwoLinks::Link::Blue};
    QStringList arguments{"--interval", "1"};
    QTemporaryDir directory;
    if (merged) {
        QByteArray description = "v=0\r\no=- 1 1 IN IP6 2001:db8:1::2\r\ns=twice\r\nt=0 0\r\na=group:DUP one two\r\n";
        const char* const mids[2] = {"one", "two"};
        for (int leg = 0; leg < 2; ++leg) {
            description += "m=video " + QByteArray::number(port) + " RTP/AVP 33\r\nc=IN IP6 "
                + QByteArray::fromStdString(group) + "\r\na=source-filter: incl IN IP6 "
                + QByteArray::fromStdString(group) + " " + sources[leg] + "\r\na=mid:" + mids[leg] + "\r\n";
        }
        QFile file(directory.filePath("pair.sdp"));
        if (!file.open(QIODevice::WriteOnly) || file.write(description) != description.size())
            throw std::runtime_error("cannot write the pair's session description");
        arguments << "--sdp" << file.fileName();
    } else {
        for (int leg = 0; leg < 2; ++leg)
            arguments << "-c" << option(group, port, sources[leg], links.HostInterfaceIndex(onLinks[leg]));
    }
    std::vector<SenderLeg> legs;
    for (int leg = 0; leg < 2; ++leg)
        legs.push_back({connected(links.OpenSender(onLinks[leg], sources[leg]), group, port), 0});
    return measure(program, arguments, std::move(legs), perSecond, span);
}

/*
 * Measures what the headless program costs while streams are sent to it. MeasureSharedPort and
 * MeasurePair each build the program's arguments and one connected sending socket per leg, then
 * hand both to measure. That starts the program, waits for its joins, sends from a second thread
 * while the calling thread goes on reading from the run, and turns processor time and final counts
 * into a HeadlessLoad. Legs and channel options must be built in the same order, because counts
 * are matched to legs by position.
 */
#include "SharedPorts.h"

#include "HeadlessProcess.h"
#include "Observe.h"
#include "StreamSender.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"
#include "support/TwoLinks.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

// The run with its channels, legs sent for the span, leg n to channel n + 1.
HeadlessLoad measure(const std::string& program, const QStringList& arguments, std::vector<SenderLeg> legs,
    int perSecond, Clock::duration span)
{
    HeadlessProcess run(program, arguments);
    // One join is expected per leg, for a merged pair too, which therefore has to reach two.
    run.ReadUntil([&] { return run.Joined() == static_cast<int>(legs.size()); }, "joins");
    // Past the start-up, so only the steady state is counted.
    run.ReadFor(std::chrono::seconds(1));
    const auto before = ProcessCpu(run.Process());
    std::vector<long> sent;
    std::string failure;
    std::atomic<bool> done{false};
    // An exception leaving the thread would end the whole process, so its text is carried out in
    // failure. Both sent and failure are read only after the join.
    std::thread sender([&] {
        try {
            sent = SendLegs(legs, perSecond, span);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        done = true;
    });
    try {
        run.ReadUntil([&] { return done.load(); }, "the sender's end", span + std::chrono::seconds(10));
    } catch (...) {
        // Unwinding past a thread that is still joinable would terminate the process, so the
        // sender is waited for before the exception goes on.
        sender.join();
        throw;
    }
    sender.join();
    if (!failure.empty())
        throw std::runtime_error(failure);
    // Long enough for the last datagrams to be taken.
    run.ReadFor(std::chrono::milliseconds(200));
    const double cpuUs = std::chrono::duration<double, std::micro>(ProcessCpu(run.Process()) - before).count();
    const std::map<int, FinalCounts> finals = run.Finish();
    double total = 0;
    double dropped = 0;
    double least = std::numeric_limits<double>::infinity();
    for (size_t leg = 0; leg < legs.size(); ++leg) {
        const auto found = finals.find(static_cast<int>(leg) + 1);
        // A channel missing from the final counts is taken as having counted nothing, which brings
        // the least share to 0.
        const FinalCounts counts = found == finals.end() ? FinalCounts{} : found->second;
        total += counts.Datagrams;
        dropped += counts.DroppedByHost;
        // Two legs sent 1,000 each and counted 1,000 and 990 times give 0.99. A leg that sent
        // nothing gives 0 instead of a division by zero.
        least = std::min(least, sent[leg] == 0 ? 0 : counts.Datagrams / static_cast<double>(sent[leg]));
    }
    return {total == 0 ? NAN : cpuUs / total, least, dropped};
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
        // Three channels get 5201 three times, or 5201, 5202 and 5203.
        const int port = onePort ? firstPort : firstPort + channel;
        arguments << "-c" << option(group, port, NamespacePair::PeerSource, link.HostInterfaceIndex());
        legs.push_back({ConnectedSender(link.OpenPeerSender(NamespacePair::PeerSource), group, port),
            static_cast<uint32_t>(channel)});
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
    // Declared outside the branch because its destructor deletes the directory, and the program
    // needs the description for as long as measure runs.
    QTemporaryDir directory;
    if (merged) {
        // The names in the group line must match the a=mid lines added below, or the two media
        // sections are not tied together as duplicates.
        QByteArray description = "v=0\r\no=- 1 1 IN IP6 2001:db8:1::2\r\ns=twice\r\nt=0 0\r\na=group:DUP one two\r\n";
        const char* const mids[2] = {"one", "two"};
        for (int leg = 0; leg < 2; ++leg) {
            description += "m=video " + QByteArray::number(port) + " RTP/AVP 33\r\nc=IN IP6 "
                + QByteArray::fromStdString(group) + "\r\na=source-filter: incl IN IP6 "
                + QByteArray::fromStdString(group) + " " + sources[leg] + "\r\na=mid:" + mids[leg] + "\r\n";
        }
        // The file object ends with this block, which closes it and flushes what is buffered
        // before the program is started.
        QFile file(directory.filePath("pair.sdp"));
        if (!file.open(QIODevice::WriteOnly) || file.write(description) != description.size())
            throw std::runtime_error("cannot write the pair's session description");
        arguments << "--sdp" << file.fileName();
    } else {
        for (int leg = 0; leg < 2; ++leg)
            arguments << "-c" << option(group, port, sources[leg], links.HostInterfaceIndex(onLinks[leg]));
    }
    std::vector<SenderLeg> legs;
    // Both legs carry stream 0, so SendLegs writes datagrams with the same numbers and stream to
    // each.
    for (int leg = 0; leg < 2; ++leg)
        legs.push_back({ConnectedSender(links.OpenSender(onLinks[leg], sources[leg]), group, port), 0});
    return measure(program, arguments, std::move(legs), perSecond, span);
}

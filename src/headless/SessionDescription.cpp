/*
 * Turns the text of a session description into channel requests, or into one line of text naming
 * the first problem met. Reader::Read walks the lines once and readLine hands each to a handler by
 * its type letter. An m= line opens a new Level, and the c= and a= lines after it belong to that
 * one; those before the first m= belong to the session. Nothing is resolved while reading:
 * channels() runs after the last line, picks connection and filter for each section, and then
 * pairs the sections by their mids.
 */
#include "SessionDescription.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>

namespace {

// Made from an incl line only; readSourceFilter demands five fields, so Sources holds at least one
// address.
struct SourceFilter {
    std::string Group; // "*" for every connection address
    std::vector<std::string> Sources;
};

// The lines of one level: the session's, or one media section's.
struct Level {
    int Line = 0; // of its m= line; 0 for the session
    // Kept for named(), which quotes it in error messages.
    std::string MediaLine; // the m= line's value
    std::string Port;
    std::optional<std::string> Connection; // the address, suffix stripped
    std::vector<SourceFilter> Filters;
    std::string Mid;
};

// The views point into text, which must outlive them. A run of spaces separates like a single one,
// so no word is ever empty; tabs do not separate.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        // For the last word find gives npos, which min turns into the end of the text.
        const size_t end = std::min(text.find(' ', start), text.size());
        found.push_back(text.substr(start, end - start));
        at = end;
    }
    return found;
}

// inet_pton wants a terminated string, hence the copy. INET6_ADDRSTRLEN counts the terminator, so
// a text that fills it cannot be an address and is turned down before copying.
bool isIpv6Literal(std::string_view text)
{
    in6_addr address{};
    return text.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// Compares the 16 bytes, not the spelling, so case and shortened zeros make no difference. Text
// that does not parse, "*" included, equals nothing.
bool sameAddress(const std::string& one, const std::string& other)
{
    in6_addr a{};
    in6_addr b{};
    return inet_pton(AF_INET6, one.c_str(), &a) == 1 && inet_pton(AF_INET6, other.c_str(), &b) == 1
        && std::equal(std::begin(a.s6_addr), std::end(a.s6_addr), std::begin(b.s6_addr));
}

// The whole text must be the number: "5004x" stops before the end and fails, and 70000 parses but
// is out of range. An empty text is already an error for from_chars, so front() is not reached
// with nothing to read.
bool isPort(std::string_view text)
{
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port <= 65535 && text.front() != '+';
}

// Good for one description: the sections and groups pile up in the members, so a second Read on
// the same object would add to the first.
class Reader {
public:
    explicit Reader(int interfaceIndex)
        : interfaceIndex_(interfaceIndex)
    {
    }

    std::variant<std::vector<ChannelRequest>, std::string> Read(std::string_view text)
    {
        // Editors leave blank lines at the end of a file.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        int number = 0;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(at, end - at);
            // After a last line without a newline this lies past the end of the text, which ends
            // the loop.
            at = end + 1;
            ++number;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (std::string problem = readLine(number, line); !problem.empty())
                return "line " + std::to_string(number) + ": " + problem;
        }
        if (number == 0)
            return std::string("empty, not a session description");
        if (media_.empty())
            return std::string("no media section (m=), so no channel");
        return channels();
    }

private:
    std::string readLine(int number, std::string_view line)
    {
        if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
            return "not of the form <letter>=<value>";
        const char type = line[0];
        const std::string_view value = line.substr(2);
        // Addresses later go to inet_pton as C strings, where a NUL would cut them short and let
        // the rest pass unseen.
        if (value.find('\0') != std::string_view::npos)
            return "a NUL character";
        if (number == 1)
            return type == 'v' && value == "0" ? "" : "a session description begins with v=0";
        if (type == 'v')
            return "a second v= line";
        if (type == 'm')
            return readMedia(number, value);
        if (type == 'c')
            return readConnection(value);
        if (type == 'a')
            return readAttribute(value);
        return "";
    }

    // The reference points into media_ once a section is open, so it must not be kept across the
    // next m= line, whose push_back may move the elements.
    Level& current() { return media_.empty() ? session_ : media_.back(); }

    std::string readMedia(int number, std::string_view value)
    {
        const std::vector<std::string_view> fields = words(value);
        if (fields.size() < 4)
            return "m= needs media, port, protocol and format";
        // Drops a count of ports: "5004/2" gives 5004. Without a slash, find gives npos and substr
        // keeps the whole field.
        const std::string_view port = fields[1].substr(0, fields[1].find('/'));
        if (!isPort(port))
            return "m= port '" + std::string(fields[1]) + "' is not a port from 1 to 65535";
        Level level;
        level.Line = number;
        level.MediaLine = value;
        level.Port = port;
        media_.push_back(std::move(level));
        return "";
    }

    std::string readConnection(std::string_view value)
    {
        const std::vector<std::string_view> fields = words(value);
        if (fields.size() != 3 || fields[0] != "IN")
            return "c= is not 'IN IP6 <address>'";
        // Tested ahead of the general type check so that IPv4 gets a message of its own.
        if (fields[1] == "IP4")
            return "an IPv4 connection (c=IN IP4): Velmira joins IPv6 source-specific channels only";
        if (fields[1] != "IP6")
            return "c= address type '" + std::string(fields[1]) + "' is not IP6";
        // The TTL and the number of addresses (RFC 4566 5.7) follow the address.
        const std::string_view address = fields[2].substr(0, fields[2].find('/'));
        if (!isIpv6Literal(address))
            return "c= address '" + std::string(fields[2]) + "' is not an IPv6 address";
        // A later c= line of the same level replaces an earlier one.
        current().Connection = std::string(address);
        return "";
    }

    // An attribute without a colon has its whole value as the name and an empty rest. Names not
    // handled here are accepted unread.
    std::string readAttribute(std::string_view value)
    {
        const size_t colon = value.find(':');
        const std::string_view name = value.substr(0, colon);
        const std::string_view rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon + 1);
        if (name == "source-filter")
            return readSourceFilter(rest);
        if (name == "mid") {
            // The check for an open section must come before media_.back(), which is undefined on
            // an empty vector.
            if (rest.empty() || media_.empty())
                return "a=mid needs an identifier, in a media section";
            media_.back().Mid = rest;
        }
        if (name == "group") {
            const std::vector<std::string_view> fields = words(rest);
            if (!fields.empty() && fields[0] == "DUP") {
                if (fields.size() != 3)
                    return "a=group:DUP pairs exactly two media sections";
                // Kept as names, since the a=mid lines they refer to may still follow; channels()
                // looks them up.
                duplicates_.emplace_back(fields[1], fields[2]);
            }
        }
        return "";
    }

    // The fields are mode, network type, address type, group and then one or more sources.
    // Addresses are checked before the mode, so a malformed exclusion is refused as well, although
    // a valid one is dropped.
    std::string readSourceFilter(std::string_view value)
    {
        const std::vector<std::string_view> fields = words(value);
        if (fields.size() < 5)
            return "a=source-filter needs mode, IN, address type, group and source";
        if (fields[1] != "IN")
            return "a=source-filter network type '" + std::string(fields[1]) + "' is not IN";
        if (fields[2] == "IP4")
            return "an IPv4 source filter (IN IP4): Velmira joins IPv6 source-specific channels only";
        if (fields[2] != "IP6")
            return "a=source-filter address type '" + std::string(fields[2]) + "' is not IP6";
        if (fields[3] != "*" && !isIpv6Literal(fields[3]))
            return "a=source-filter group '" + std::string(fields[3]) + "' is not an IPv6 address";
        for (size_t source = 4; source < fields.size(); ++source)
            if (!isIpv6Literal(fields[source]))
                return "a=source-filter source '" + std::string(fields[source]) + "' is not an IPv6 address";
        // An exclusion names who not to hear: no source to join.
        if (fields[0] == "excl")
            return "";
        if (fields[0] != "incl")
            return "a=source-filter mode '" + std::string(fields[0]) + "' is neither incl nor excl";
        SourceFilter filter{std::string(fields[3]), {}};
        for (size_t source = 4; source < fields.size(); ++source)
            filter.Sources.emplace_back(fields[source]);
        current().Filters.push_back(std::move(filter));
        return "";
    }

    static std::string named(int index, const Level& media)
    {
        return "media section " + std::to_string(index + 1) + " (line " + std::to_string(media.Line)
            + ", m=" + media.MediaLine + ")";
    }

    // Without a connection address there is nothing to compare with, so the filter applies. "*" is
    // tested first because sameAddress cannot parse it.
    static bool applies(const SourceFilter& filter, const std::optional<std::string>& connection)
    {
        return filter.Group == "*" || !connection || sameAddress(filter.Group, *connection);
    }

    // The filter that applies to the section: its own first, the session's otherwise.
    static const SourceFilter* filterFor(const Level& level, const std::optional<std::string>& connection)
    {
        // The first match in file order wins. The pointer leads into the level's own vector, which
        // no longer changes once channels() runs.
        for (const SourceFilter& filter : level.Filters)
            if (applies(filter, connection))
                return &filter;
        return nullptr;
    }

    // The different sources that the level's applying filters name together: a
    // second line naming another source leaves the channel without one source.
    static size_t sourcesIn(const Level& level, const std::optional<std::string>& connection)
    {
        // Two lines naming the same source count 1, two naming different ones count 2.
        std::vector<std::string> sources;
        for (const SourceFilter& filter : level.Filters)
            if (applies(filter, connection))
                for (const std::string& source : filter.Sources)
                    if (std::none_of(sources.begin(), sources.end(),
                            [&source](const std::string& known) { return sameAddress(known, source); }))
                        sources.push_back(source);
        return sources.size();
    }

    // Adds exactly one request per section or returns an error, so an index into media_ is also
    // the index into found; the pairing below relies on that.
    std::variant<std::vector<ChannelRequest>, std::string> channels()
    {
        std::vector<ChannelRequest> found;
        for (size_t index = 0; index < media_.size(); ++index) {
            const Level& media = media_[index];
            const std::optional<std::string> connection = media.Connection ? media.Connection : session_.Connection;
            // Remembers which level the filter came from, because the count of sources below must
            // look at the same level's lines.
            const Level* level = &media;
            const SourceFilter* filter = filterFor(media, connection);
            if (!filter) {
                level = &session_;
                filter = filterFor(session_, connection);
            }
            const std::string where = named(static_cast<int>(index), media);
            if (!filter)
                return where
                    + " gives no source (a=source-filter: incl IN IP6 <group> <source>); Velmira joins "
                      "source-specific channels only";
            // This counts the entries of the chosen line; the next test counts different addresses
            // over all the applying lines, and so catches a second line that filterFor passed
            // over.
            if (filter->Sources.size() != 1)
                return where + " gives " + std::to_string(filter->Sources.size())
                    + " sources; Velmira joins one source per channel";
            if (const size_t sources = sourcesIn(*level, connection); sources != 1)
                return where + " gives " + std::to_string(sources)
                    + " sources in the a=source-filter lines that apply to it; Velmira joins one source per channel";
            ChannelRequest request;
            // "*" without any c= line leaves the group empty, which the next test refuses.
            request.Group = filter->Group == "*" ? connection.value_or("") : filter->Group;
            if (request.Group.empty())
                return where + " gives no group: neither the source filter nor a c= line names one";
            request.Port = media.Port;
            request.Source = filter->Sources.front();
            request.InterfaceIndex = interfaceIndex_;
            request.Section = where;
            found.push_back(std::move(request));
        }
        // Runs once all requests exist, as a group may name sections in any order.
        for (const auto& [first, second] : duplicates_) {
            const int one = indexOfMid(first);
            const int other = indexOfMid(second);
            if (one < 0 || other < 0)
                return "a=group:DUP names '" + (one < 0 ? first : second) + "', which no a=mid line gives";
            // Catches "DUP a a" as well as a section that an earlier group already paired.
            if (one == other || found[static_cast<size_t>(one)].PairedWith
                || found[static_cast<size_t>(other)].PairedWith)
                return "a=group:DUP " + first + " " + second + " pairs a media section twice";
            // Numbers count from 1, as in named(): pairing indexes 0 and 1 gives the first
            // PairedWith 2 and the second 1. The legs follow the order in the group line, not that
            // of the sections.
            found[static_cast<size_t>(one)].PairedWith = other + 1;
            found[static_cast<size_t>(other)].PairedWith = one + 1;
            found[static_cast<size_t>(one)].Leg = 1;
            found[static_cast<size_t>(other)].Leg = 2;
        }
        return found;
    }

    // The first section with the mid wins. One without an a=mid line has an empty Mid and is never
    // found, since names from words() are not empty.
    int indexOfMid(const std::string& mid) const
    {
        for (size_t index = 0; index < media_.size(); ++index)
            if (media_[index].Mid == mid)
                return static_cast<int>(index);
        return -1;
    }

    int interfaceIndex_;
    Level session_;
    std::vector<Level> media_;
    std::vector<std::pair<std::string, std::string>> duplicates_;
};

} // namespace

std::variant<std::vector<ChannelRequest>, std::string> ReadSessionDescription(std::string_view text, int interfaceIndex)
{
    return Reader(interfaceIndex).Read(text);
}

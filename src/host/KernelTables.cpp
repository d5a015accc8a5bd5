/*
 * Reads the kernel's IPv6 multicast tables in two steps: ReadProcText takes the whole file into
 * memory, then a parser turns its lines into entries through parseLines, which drops those that do
 * not fit. ReadMcfilter6 and ReadIgmp6 only join the two steps, so the parsers depend on nothing
 * but the text they are given. An empty optional means the table could not be read; an empty
 * vector means it was read and held no usable line.
 */
#include "KernelTables.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace {

// MAF_LOADED of the kernel's MLD code.
constexpr unsigned long loadedFlag = 0x04;

// 32 hex digits, as the kernel prints an IPv6 address in its tables.
std::optional<in6_addr> fromHex(const std::string& hex)
{
    // Checked first because the loop below indexes up to hex[31] without looking at the size
    // again.
    if (hex.size() != 32)
        return std::nullopt;
    in6_addr address{};
    for (size_t i = 0; i < 16; ++i) {
        unsigned byte = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = hex[2 * i + j];
            unsigned digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
            // High digit first: "ff" gives 15 * 16 + 15 = 255 and "02" gives 2.
            byte = byte * 16 + digit;
        }
        address.s6_addr[i] = static_cast<uint8_t>(byte);
    }
    return address;
}

// The lines of a table, each with exactly the fields the reader takes and nothing
// left over.
template <class Entry, class ReadLine> std::vector<Entry> parseLines(std::string_view text, ReadLine readLine)
{
    std::vector<Entry> entries;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Entry entry;
        std::string rest;
        // The second test holds only when nothing but white space is left, so a line with a field
        // too many is dropped like one with a field too few. The entry is made anew for each line,
        // so values from a rejected line cannot leak into the next.
        if (readLine(fields, entry) && !(fields >> rest))
            entries.push_back(entry);
    }
    return entries;
}

} // namespace

std::vector<SourceFilterEntry> ParseMcfilter6(std::string_view text)
{
    return parseLines<SourceFilterEntry>(text, [](std::istringstream& fields, SourceFilterEntry& entry) {
        std::string group;
        std::string source;
        if (!(fields >> entry.InterfaceIndex >> entry.Device >> group >> source >> entry.Include >> entry.Exclude))
            return false;
        const std::optional<in6_addr> groupAddress = fromHex(group);
        const std::optional<in6_addr> sourceAddress = fromHex(source);
        if (!groupAddress || !sourceAddress || entry.InterfaceIndex <= 0)
            return false;
        entry.Group = *groupAddress;
        entry.Source = *sourceAddress;
        return true;
    });
}

std::vector<GroupEntry> ParseIgmp6(std::string_view text)
{
    // index device group users flags timer
    return parseLines<GroupEntry>(text, [](std::istringstream& fields, GroupEntry& entry) {
        std::string group;
        std::string flags;
        // Taken as text and not used, but it has to be read, or parseLines would find it left over
        // and drop the line.
        std::string timer;
        if (!(fields >> entry.InterfaceIndex >> entry.Device >> group >> entry.Users >> flags >> timer))
            return false;
        const std::optional<in6_addr> groupAddress = fromHex(group);
        unsigned long flagBits = 0;
        // Hexadecimal without a prefix, and the whole field must be used up: "0C" is 12, and 12 &
        // 4 is not zero, so the group counts as loaded; "08" does not; "0x4" stops at the x and
        // drops the line.
        const auto [end, error] = std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16);
        if (!groupAddress || entry.InterfaceIndex <= 0 || error != std::errc() || end != flags.data() + flags.size())
            return false;
        entry.Group = *groupAddress;
        entry.Loaded = (flagBits & loadedFlag) != 0;
        return true;
    });
}

std::optional<std::string> ReadProcText(const char* path)
{
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    size_t got = 0;
    // Read until nothing more comes rather than sized ahead, since files under /proc commonly
    // report a size of 0.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    // fread gives 0 both at the end and on an error, and only ferror tells them apart. It has to
    // be asked before fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return std::nullopt;
    return text;
}

std::optional<std::vector<SourceFilterEntry>> ReadMcfilter6()
{
    // thread-self: the namespace of this thread, which may not be the process's.
    const std::optional<std::string> text = ReadProcText("/proc/thread-self/net/mcfilter6");
    if (!text)
        return std::nullopt;
    return ParseMcfilter6(*text);
}

std::optional<std::vector<GroupEntry>> ReadIgmp6()
{
    const std::optional<std::string> text = ReadProcText("/proc/thread-self/net/igmp6");
    if (!text)
        return std::nullopt;
    return ParseIgmp6(*text);
}

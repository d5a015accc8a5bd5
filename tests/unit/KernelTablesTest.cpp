// The readers of the kernel's multicast tables and settings, over sample texts.

#include "host/KernelTables.h"
#include "host/DeviceCounters.h"
#include "host/Links.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr const char* group = "ff3e0000000000000000000000004242";
constexpr const char* source = "20010db8000100000000000000000002";

// Puts one blank between the parts; the runs of blanks in some cases come from the parts and check
// that the fields are split at any width.
std::string line(const std::string& first, const std::string& rest)
{
    return first + " " + rest + "\n";
}

struct Mcfilter6Case {
    const char* name;
    std::string text;
    size_t entries;
};

TEST(Mcfilter6, TakesWholeLinesAndLeavesOutTheRest)
{
    // The kernel's heading has no number in front, so it falls out like any other line that does
    // not parse.
    const std::string heading
        = "Idx Device                Multicast Address                   Source Address    INC    EXC\n";
    const std::string good = std::string("  3     va ") + group + " " + source + "      1      0\n";
    // A bad line costs only itself: after the short address and after the binary bytes the good
    // line still counts. Equal lines are both kept, and a last line without its line end is taken
    // too. The binary text needs its length of 4 given, as it starts with a zero byte and would
    // otherwise be empty.
    const Mcfilter6Case cases[] = {
        {"empty", "", 0},
        {"heading only", heading, 0},
        {"one entry", heading + good, 1},
        {"no line end", heading + good.substr(0, good.size() - 1), 1},
        {"two entries", heading + good + good, 2},
        {"short address", heading + "  3 va ff3e 20010db8000100000000000000000002 1 0\n" + good, 1},
        {"address not hex", heading + "  3 va ff3e00000000000000000000000042zz " + source + " 1 0\n", 0},
        {"field missing", heading + "  3 va " + group + " " + source + " 1\n", 0},
        {"field too many", heading + "  3 va " + group + " " + source + " 1 0 9\n", 0},
        {"index not a number", heading + "  x va " + group + " " + source + " 1 0\n", 0},
        {"index zero", heading + "  0 va " + group + " " + source + " 1 0\n", 0},
        {"binary", std::string("\0\x01\xff\n", 4) + good, 1},
    };
    for (const Mcfilter6Case& c : cases)
        EXPECT_EQ(ParseMcfilter6(c.text).size(), c.entries) << c.name;

    // The cases above only count entries; this reads one entry's fields, after making sure there
    // is one to index.
    const std::vector<SourceFilterEntry> entries = ParseMcfilter6(heading + good);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].InterfaceIndex, 3);
    EXPECT_EQ(entries[0].Device, "va");
    const in6_addr expectedGroup = ParseAddress("ff3e::4242");
    const in6_addr expectedSource = ParseAddress("2001:db8:1::2");
    EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&entries[0].Group, &expectedGroup));
    EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&entries[0].Source, &expectedSource));
    EXPECT_EQ(entries[0].Include, 1);
    EXPECT_EQ(entries[0].Exclude, 0);
}

TEST(Igmp6, TakesWholeLinesWithTheLoadedFlag)
{
    struct Case {
        const char* name;
        std::string text;
        size_t entries;
        bool loaded;
    };
    // Both 00000004 and 0000000C are loaded, so the flag has to be tested as a bit and not by
    // comparing the whole field. Where no entry is expected, the last value is not looked at.
    const Case cases[] = {
        {"loaded", line("3    va", std::string(group) + "     1 00000004 0"), 1, true},
        {"loaded, no report", line("1    lo", std::string(group) + "     1 0000000C 0"), 1, true},
        {"not loaded (interface down)", line("3    va", std::string(group) + "     1 00000000 0"), 1, false},
        {"flags not hex", line("3 va", std::string(group) + " 1 0000000G 0"), 0, false},
        {"timer missing", line("3 va", std::string(group) + " 1 00000004"), 0, false},
        {"group too long", line("3 va", std::string(group) + "00 1 00000004 0"), 0, false},
        {"empty", "", 0, false},
    };
    for (const Case& c : cases) {
        const std::vector<GroupEntry> entries = ParseIgmp6(c.text);
        ASSERT_EQ(entries.size(), c.entries) << c.name;
        // A refused line leaves the list empty, so there is no first entry to read.
        if (c.entries == 1) {
            EXPECT_EQ(entries[0].Loaded, c.loaded) << c.name;
            EXPECT_EQ(entries[0].Users, 1) << c.name;
        }
    }
}

TEST(SysctlInteger, TakesOneIntegerAndALineEnd)
{
    // The line end is required: "1" without it is refused as a possibly incomplete read, and so is
    // a blank before it. 99999999999 does not fit a 32-bit int and must give nothing instead of a
    // wrapped number.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0\n", 0},
        {"1\n", 1},
        {"2\n", 2},
        {"-1\n", -1},
        {"1", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"1 \n", std::nullopt},
        {"one\n", std::nullopt},
        {"99999999999\n", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseSysctlInteger(text), value) << text;
}

TEST(KernelTables, AMissingTableReadsAsUnknown)
{
    EXPECT_EQ(ReadProcText("/proc/thread-self/net/no-such-table"), std::nullopt);
    EXPECT_EQ(ReadForceMldVersion("no-such-interface"), std::nullopt);
    // Names that lead out of the interface's own directory read as unknown, like a name that does
    // not exist. For the counters, ../snmp6 would otherwise reach the totals of the whole system.
    EXPECT_EQ(ReadForceMldVersion(".."), std::nullopt);
    EXPECT_EQ(ReadForceMldVersion("../all"), std::nullopt);
    EXPECT_EQ(ReadDeviceCounters("no-such-interface"), std::nullopt);
    EXPECT_EQ(ReadDeviceCounters("../snmp6"), std::nullopt);
    // Linux numbers interfaces from 1, so 0 is never one; 1 << 30 is far above any index a test
    // machine is likely to have.
    EXPECT_EQ(ReadLink(0), std::nullopt);
    EXPECT_EQ(ReadLink(1 << 30), std::nullopt);
}

} // namespace

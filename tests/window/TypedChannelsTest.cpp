// Channels given on the command line arrive in the window's rows as typed texts,
// and nothing is joined until the user presses Join.

#include "ui/TypedChannels.h"
#include "support/Window.h"

#include <gtest/gtest.h>

namespace {

TEST(TypedChannels, FillTheRowsInOrderAndJoinNothing)
{
    ShownWindow window;
    TypeIntoRows(
        window.Form, {{"ff3e::8000:1", "5004", "2001:db8::2", 3, 0}, {"ff3e::8000:2", "rtp", "source.example", 0, 0}});
    const auto rows = window.Form.Rows();
    EXPECT_EQ(rows[0].Address->text(), "ff3e::8000:1");
    EXPECT_EQ(rows[0].Port->text(), "5004");
    EXPECT_EQ(rows[0].Source->text(), "2001:db8::2");
    EXPECT_EQ(rows[0].Ifnum->text(), "3");
    EXPECT_EQ(rows[1].Address->text(), "ff3e::8000:2");
    EXPECT_EQ(rows[1].Port->text(), "rtp");
    EXPECT_EQ(rows[1].Source->text(), "source.example");
    EXPECT_EQ(rows[1].Ifnum->text(), "0");
    for (const auto& row : rows) {
        EXPECT_TRUE(row.Join->isEnabled());
        EXPECT_FALSE(row.Leave->isEnabled());
    }
    EXPECT_TRUE(rows[2].Address->text().isEmpty());
    EXPECT_TRUE(rows[2].Ifnum->text().isEmpty());
}

} // namespace

/*
 * Checks that Format sizes its result to the text however long, that FormatArg makes an empty text
 * print as "(null)", and that SystemErrorText serves errno and resolver codes through one call,
 * with an empty result for a code neither knows.
 */
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(Format, SizesTheResultExactly)
{
    EXPECT_EQ(Format("recvfrom() ErrorCode:%d\n%s", -7, "x"), "recvfrom() ErrorCode:-7\nx");
    EXPECT_EQ(Format("%s", ""), "");
    // 100000 characters outgrow any modest fixed buffer; with the two brackets the size must be
    // 100002.
    const std::string longText(100000, 'a');
    const std::string formatted = Format("<%s>", longText.c_str());
    EXPECT_EQ(formatted.size(), longText.size() + 2);
    EXPECT_EQ(formatted, "<" + longText + ">");
}

TEST(Format, AnEmptyDescriptionPrintsAsNull)
{
    EXPECT_EQ(Format("Join failed with error:%d\n%s", 5000, FormatArg("")), "Join failed with error:5000\n(null)");
    EXPECT_EQ(Format("%s", FormatArg("Address already in use")), "Address already in use");
}

TEST(SystemErrorText, DescribesErrnoCodes)
{
    EXPECT_EQ(SystemErrorText(EADDRINUSE), std::strerror(EADDRINUSE));
    EXPECT_EQ(SystemErrorText(ENODEV), std::strerror(ENODEV));
}

// In the user's language, as the system gives it.
TEST(SystemErrorText, DescribesResolverCodes)
{
    // On Linux the EAI codes are negative and errno values positive, so one integer can carry
    // either.
    EXPECT_EQ(SystemErrorText(EAI_SERVICE), gai_strerror(EAI_SERVICE));
    EXPECT_EQ(SystemErrorText(EAI_NONAME), gai_strerror(EAI_NONAME));
}

TEST(SystemErrorText, IsEmptyForACodeTheSystemDoesNotKnow)
{
    EXPECT_EQ(SystemErrorText(5000), "");
    EXPECT_EQ(SystemErrorText(10035), "");
}

} // namespace

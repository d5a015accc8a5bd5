// The system's error texts come out readable whatever the character set of the
// user's locale: a locale with a non-UTF-8 set is generated for the test.

#include "platform/SystemErrorText.h"
#include "support/Require.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::optional<std::string> germanSourcesMissing()
{
    if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
        return "the locale sources (Debian's locales package) are not installed";
    return std::nullopt;
}

bool compileLocale(const std::string& charset, const std::string& into)
{
    std::vector<std::string> arguments{"localedef", "-i", "de_DE", "-f", charset, into};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// German locales in a directory of their own, in force while the object lives.
class GermanLocales : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_IF(germanSourcesMissing());
        char pattern[] = "/tmp/velmira-locales-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        ASSERT_TRUE(compileLocale("ISO-8859-1", directory + "/de_DE.ISO-8859-1"));
        ASSERT_TRUE(compileLocale("UTF-8", directory + "/de_DE.UTF-8"));
        if (const char* language = std::getenv("LANGUAGE"))
            savedLanguage = language;
        unsetenv("LANGUAGE");
        setenv("LOCPATH", directory.c_str(), 1);
    }

    void TearDown() override
    {
        std::setlocale(LC_ALL, savedLocale.c_str());
        unsetenv("LOCPATH");
        if (savedLanguage)
            setenv("LANGUAGE", savedLanguage->c_str(), 1);
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }

    // The texts of the codes in the locale.
    static std::vector<std::string> textsIn(const char* locale)
    {
        EXPECT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        return {SystemErrorText(ENODEV), SystemErrorText(EADDRINUSE), SystemErrorText(EAI_SERVICE)};
    }

    std::string directory;
    std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    std::optional<std::string> savedLanguage;
};

TEST_F(GermanLocales, TextsOfALatin1LocaleAreTheSameUtf8TextsAsInTheUtf8Locale)
{
    const auto english = textsIn("C");
    const auto utf8 = textsIn("de_DE.UTF-8");
    const auto latin1 = textsIn("de_DE.ISO-8859-1");
    // The German texts really are in use, with a letter outside ASCII among them.
    ASSERT_NE(utf8, english);
    ASSERT_NE(utf8[0].find("\xc3\xa4"), std::string::npos) << utf8[0]; // ä
    EXPECT_EQ(latin1, utf8);
}

} // namespace

#include <gtest/gtest.h>

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/Environment.h"
#include "tests/support/Processes.h"
#include "tests/support/StalledSource.h"
#include "tests/support/TestMedia.h"
#include "video/ExternalProgram.h"

namespace {

namespace fs = std::filesystem;
using processes::Runs;
using processes::WaitForPid;

// A stand-in program: `body` as a shell script, executable.
std::string Script(const std::string& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir + "/" + name;
    std::ofstream(path) << (body.rfind("#!", 0) == 0 ? "" : "#!/bin/sh\n") << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

struct Outcome {
    const char* name;
    const char* body;  // the stand-in's script; null: no such program
    int code;
    const char* errorLine;
};

void PrintTo(const Outcome& c, std::ostream* os) { *os << c.name; }

class ProgramOutcomes : public ::testing::TestWithParam<Outcome> {};

// The exit code, and the first line of the output that starts with "Error:",
// however much the program prints before it and however it ends its lines.
TEST_P(ProgramOutcomes, GiveTheExitCodeAndTheFirstErrorLine)
{
    const Outcome& c = GetParam();
    const std::string dir = testmedia::ScratchDir(std::string("program_") + c.name);
    const std::string program = c.body ? Script(dir, "standin", c.body) : dir + "/none";
    std::string error;
    int code = 0;
    // A program left blocked on its output would never end: it is stopped
    // then, and the test fails.
    std::atomic<bool> rescued{false};
    EXPECT_TRUE(stalled::ReturnsByItself(
        [&] { code = RunExternalProgram({program, "an argument"}, [&] { return rescued.load(); }, &error); },
        [&] { rescued = true; }));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(error, c.errorLine);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramOutcomes,
    ::testing::Values(
        Outcome{"absent", nullptr, kProgramNotStarted, ""},
        Outcome{"not_a_program", "#!/nonexistent/interpreter\n", kProgramNotStarted, ""},
        Outcome{"exit_0", "echo 'Progress: 100%'\nexit 0\n", 0, ""},
        Outcome{"exit_3", "exit 3\n", 3, ""},
        Outcome{"signal", "kill -9 $$\n", ProgramKilledBy(SIGKILL), ""},
        Outcome{"aborted", "ulimit -c 0\nkill -ABRT $$\n", ProgramKilledBy(SIGABRT), ""},
        Outcome{"first_error",
                "printf 'Progress: 7%%\\rProgress: 100%%\\rError: the disk is full\\nError: second\\n'\nexit 2\n", 2,
                "Error: the disk is full"},
        Outcome{"last_line_unended", "printf 'Error: no newline'\nexit 2\n", 2, "Error: no newline"},
        // Far more than a pipe holds before the error: the program is never
        // left blocked on its output.
        Outcome{"much_output", "head -c 3000000 /dev/zero | tr '\\0' 'x'\necho\necho 'Error: at last'\nexit 2\n", 2,
                "Error: at last"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChildLocale {
    const char* name;
    testsupport::Variables user;  // the user's locale variables (the others unset)
    const char* started;          // the locale variables the program gets, sorted
};

void PrintTo(const ChildLocale& c, std::ostream* os) { *os << c.name; }

class ChildLocales : public ::testing::TestWithParam<ChildLocale> {};

std::vector<std::string> OwnEnvironment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// A stand-in that, as every C++ program, ends on SIGABRT when the locale its
// environment names does not load; else it tells the locale variables it
// was started with (as an "Error:" line, which is kept).
constexpr const char* kLocaleStandIn =
    "if [ -n \"$(locale 2>&1 >/dev/null)\" ]; then ulimit -c 0; kill -ABRT $$; fi\n"
    "echo \"Error: $(tr '\\0' '\\n' < /proc/$$/environ | grep -E '^(LANG|LC_[A-Z]+)=' | sort | paste -sd ' ' -)\"\n";

// A locale that this machine has and whose characters are not UTF-8, other
// than C and POSIX ("de_DE.ISO-8859-1"), as `locale -a` names it; empty
// when there is none.
std::string InstalledLocaleWithoutUtf8()
{
    std::string names;
    testmedia::RunProgram({"locale", "-a"}, &names);
    std::istringstream lines(names);
    for (std::string name; std::getline(lines, name);) {
        if (name.empty() || name == "C" || name == "POSIX")
            continue;
        const locale_t loaded = ::newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
        if (!loaded)
            continue;
        const std::string codeset = ::nl_langinfo_l(CODESET, loaded);
        ::freelocale(loaded);
        if (::strcasecmp(codeset.c_str(), "UTF-8") != 0)
            return name;
    }
    return std::string();
}

// In a row, the installed locale without UTF-8 (see above).
constexpr const char* kOtherCodeset = "<installed, not UTF-8>";

// The program runs in the user's locale where that loads and takes UTF-8,
// and in C.UTF-8 where it does not load (as over a remote shell from a
// machine with other locales) or its characters are not UTF-8 (where a
// program cannot take a name such as "Müll.mkv"); the user's own
// variables are left as they are.
TEST_P(ChildLocales, AreOnesTheProgramCanLoad)
{
    ChildLocale c = GetParam();
    std::string started = c.started;
    std::string other;
    for (auto& variable : c.user) {
        if (variable.second && std::string(variable.second) == kOtherCodeset) {
            other = InstalledLocaleWithoutUtf8();
            if (other.empty())
                GTEST_SKIP() << "`locale -a` names no locale here whose characters are not UTF-8, but C and POSIX";
            variable.second = other.c_str();
            started.replace(started.find(kOtherCodeset), std::strlen(kOtherCodeset), other);
        }
    }
    const std::string program = Script(testmedia::ScratchDir(std::string("program_locale_") + c.name), "standin",
                                       kLocaleStandIn);
    std::string error;
    int code = 0;
    {
        const testsupport::ScopedEnvironment user(testsupport::OnlyLocale(c.user));
        const std::vector<std::string> before = OwnEnvironment();
        code = RunExternalProgram({program}, {}, &error);
        EXPECT_EQ(OwnEnvironment(), before) << "the environment of this process changed";
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(error, "Error: " + started);
}

// Only C, POSIX and C.UTF-8 are sure to be installed ("C.utf8" is another
// name of the last); "xx_YY.UTF-8" never is.
INSTANTIATE_TEST_SUITE_P(
    Environments, ChildLocales,
    ::testing::Values(ChildLocale{"installed", {{"LANG", "C.UTF-8"}}, "LANG=C.UTF-8"},
                      ChildLocale{"installed_other_spelling", {{"LC_ALL", "C.utf8"}}, "LC_ALL=C.utf8"},
                      // No locale variable is C, and so are C and POSIX: ASCII only.
                      ChildLocale{"nothing_set", {}, "LC_ALL=C.UTF-8"},
                      ChildLocale{"lang_c", {{"LANG", "C"}}, "LANG=C LC_ALL=C.UTF-8"},
                      ChildLocale{"lc_all_posix", {{"LC_ALL", "POSIX"}}, "LC_ALL=C.UTF-8"},
                      ChildLocale{"lc_all_c_lang_utf8", {{"LANG", "C.UTF-8"}, {"LC_ALL", "C"}},
                                  "LANG=C.UTF-8 LC_ALL=C.UTF-8"},
                      ChildLocale{"lang_other_codeset", {{"LANG", kOtherCodeset}},
                                  "LANG=<installed, not UTF-8> LC_ALL=C.UTF-8"},
                      // The characters are LC_CTYPE's: another category in C changes nothing.
                      ChildLocale{"lc_ctype_posix", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "POSIX"}},
                                  "LANG=C.UTF-8 LC_ALL=C.UTF-8 LC_CTYPE=POSIX"},
                      ChildLocale{"lc_messages_posix", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}},
                                  "LANG=C.UTF-8 LC_MESSAGES=POSIX"},
                      ChildLocale{"lang_missing", {{"LANG", "xx_YY.UTF-8"}}, "LANG=xx_YY.UTF-8 LC_ALL=C.UTF-8"},
                      ChildLocale{"lc_all_missing", {{"LANG", "C.UTF-8"}, {"LC_ALL", "xx_YY.UTF-8"}},
                                  "LANG=C.UTF-8 LC_ALL=C.UTF-8"},
                      // LC_ALL comes before LANG: the missing one is never read.
                      ChildLocale{"lc_all_installed_lang_missing", {{"LANG", "xx_YY.UTF-8"}, {"LC_ALL", "C.utf8"}},
                                  "LANG=xx_YY.UTF-8 LC_ALL=C.utf8"},
                      // An empty variable counts as unset; it gives way, not a second LC_ALL.
                      ChildLocale{"lc_all_empty_lang_missing", {{"LANG", "xx_YY.UTF-8"}, {"LC_ALL", ""}},
                                  "LANG=xx_YY.UTF-8 LC_ALL=C.UTF-8"},
                      ChildLocale{"lc_ctype_missing", {{"LANG", "C.UTF-8"}, {"LC_CTYPE", "xx_YY.UTF-8"}},
                                  "LANG=C.UTF-8 LC_ALL=C.UTF-8 LC_CTYPE=xx_YY.UTF-8"},
                      ChildLocale{"lc_messages_missing", {{"LC_MESSAGES", "xx_YY.UTF-8"}},
                                  "LC_ALL=C.UTF-8 LC_MESSAGES=xx_YY.UTF-8"},
                      ChildLocale{"lc_ctype_installed_lang_missing", {{"LANG", "xx_YY.UTF-8"}, {"LC_CTYPE", "C.UTF-8"}},
                                  "LANG=xx_YY.UTF-8 LC_ALL=C.UTF-8 LC_CTYPE=C.UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// An error line of any length is kept only in part.
TEST(Program, KeepsABoundedPartOfALongErrorLine)
{
    const std::string dir = testmedia::ScratchDir("program_long_line");
    const std::string program = Script(dir, "standin", "printf 'Error: '\nhead -c 1000000 /dev/zero | tr '\\0' 'e'\nexit 2\n");
    std::string error;
    EXPECT_EQ(RunExternalProgram({program}, {}, &error), 2);
    EXPECT_EQ(error.rfind("Error: eee", 0), 0u);
    EXPECT_LE(error.size(), 1000u);
}

class HangingProgram : public ::testing::TestWithParam<bool> {};

// A program that never ends is ended once `cancel` says so, also one that
// ignores the request to end.
TEST_P(HangingProgram, EndsOnCancel)
{
    const std::string dir = testmedia::ScratchDir(std::string("program_hang_") + (GetParam() ? "stubborn" : "plain"));
    const std::string program = Script(dir, "standin", processes::EndlessScript(GetParam()));
    const std::string pidFile = dir + "/pid";
    std::atomic<bool> stop{false};
    std::atomic<pid_t> pid{0};
    int code = 0;
    const bool returned = stalled::ReturnsByItself(
        [&] {
            std::thread canceller([&] {
                pid = WaitForPid(pidFile);
                stop = true;
            });
            code = RunExternalProgram({program}, [&] { return stop.load(); });
            canceller.join();
        },
        [&] {
            if (pid > 0)
                ::kill(pid, SIGKILL);
        },
        waits::kJobMs);
    EXPECT_TRUE(returned) << "the program was not ended";
    EXPECT_EQ(code, kProgramCancelled);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(Runs(pid));
}

// false: it ends on the request to end; true: it ignores it and is killed.
INSTANTIATE_TEST_SUITE_P(Programs, HangingProgram, ::testing::Bool());

// A program killed while it waits (kill -9) leaves no program of its behind.
TEST(Program, DiesWithTheProcessThatStartedIt)
{
    const std::string dir = testmedia::ScratchDir("program_orphan");
    const std::string program = Script(dir, "standin", processes::EndlessScript(false));
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        RunExternalProgram({program});
        ::_exit(0);
    }
    const pid_t standin = WaitForPid(dir + "/pid");
    ::kill(waiter, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
    ASSERT_GT(standin, 0);
    const bool ended = processes::Ends(standin);
    if (!ended)
        ::kill(standin, SIGKILL);
    // Orphaned, it became this test program's child: it is waited for here.
    ::waitpid(standin, nullptr, 0);
    EXPECT_TRUE(ended) << "the program outlived the one that started it";
}

}  // namespace

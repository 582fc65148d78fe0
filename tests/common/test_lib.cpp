/*
 * Runs the shared shell, text, package and mail helpers against real processes and files and
 * checks what comes back. The command tests feed awkward texts through a shell and through a plain
 * argument vector, and look for a marker file that exists only if a shell ran part of a text. The
 * alarm tests arm SIGALRM around a command and read the remaining seconds with alarm(0), which
 * also cancels it. The package and mail tests work below a temporary root, with a fake tool placed
 * first on PATH for the former. Handlers, PATH and standard error belong to the process, so
 * whatever a test changes there it puts back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "common/lib.h"
#include "common/mail.h"
#include "common/shell.h"
#include "text_file.h"
#include "tmp_root.h"

namespace fs = std::filesystem;

namespace {

// Does nothing on purpose: having a handler replaces the default action of SIGALRM, which would
// end the test process.
void on_alarm(int) {}
// Re-arms itself like an agent's poll alarm.
void on_alarm_rearm(int) { alarm(1); }

// SIGALRM caught without restarting calls, as the agents install it.
class AlarmHandler {
public:
    explicit AlarmHandler(void (*fn)(int) = on_alarm) {
        // The zeroed flags leave SA_RESTART unset, so a blocked read returns with EINTR when the
        // alarm fires instead of carrying on.
        struct sigaction sa {};
        sa.sa_handler = fn;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGALRM, &sa, &old_);
    }
    ~AlarmHandler() {
        // Cancel first, then put the old handler back; an alarm still pending after the switch
        // would reach the old action, by default the end of the process.
        alarm(0);
        sigaction(SIGALRM, &old_, nullptr);
    }

private:
    struct sigaction old_ {};
};

// Each text must come out exactly as it went in. The touch entries leave a trace on disk if a
// shell evaluates them; the others cover quotes, backslash, newline, wildcards, variables and the
// empty word.
const char *const hostile_texts[] = {
    "plain",
    "",
    "it's",
    "'; touch /tmp/vlx_hostile_marker; '",
    "$(touch /tmp/vlx_hostile_marker)",
    "`touch /tmp/vlx_hostile_marker`",
    "a\"b\\c",
    "x; touch /tmp/vlx_hostile_marker && echo",
    "line1\nline2",
    "* ? [a-z] ~ $HOME ${PATH}",
};

}  // namespace

TEST(Shell, QuotedTextArrivesAsOneUnchangedWord) {
    // A marker left by an earlier run would fail the last check, so it goes first.
    unlink("/tmp/vlx_hostile_marker");
    for (const char *text : hostile_texts) {
        // The brackets make the word's limits visible: the empty text must print [] and a text
        // split into two words would print two bracketed pieces.
        std::string cmd = "printf '[%s]' " + shell_quote(text);
        char out[256];
        ASSERT_EQ(run_command(cmd.c_str(), out, sizeof out), 0) << text;
        EXPECT_EQ(std::string(out), std::string("[") + text + "]") << text;
    }
    EXPECT_FALSE(fs::exists("/tmp/vlx_hostile_marker"));
}

TEST(Shell, ArgumentVectorPassesTextWithoutAShell) {
    unlink("/tmp/vlx_hostile_marker");
    for (const char *text : hostile_texts) {
        // printf is found on PATH and gets the text as its own argument, so no quoting is applied
        // here. The null entry ends the vector.
        const char *argv[] = {"printf", "[%s]", text, nullptr};
        char out[256];
        ASSERT_EQ(run_argv(argv, out, sizeof out), 0) << text;
        EXPECT_EQ(std::string(out), std::string("[") + text + "]") << text;
    }
    EXPECT_FALSE(fs::exists("/tmp/vlx_hostile_marker"));
}

TEST(Shell, OutputIsCutToBufferAndCollectsStandardError) {
    char out[80];
    // The command prints 100 zeros into a buffer of 80, so 79 characters and the terminator
    // remain, and the cut is not reported as an error.
    ASSERT_EQ(run_command("printf '%0100d' 0", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), std::string(79, '0'));

    ASSERT_EQ(run_command("echo oops >&2", out, sizeof out), 0);
    EXPECT_STREQ(out, "oops\n");

    const char *argv[] = {"sh", "-c", "echo to-err >&2", nullptr};
    ASSERT_EQ(run_argv(argv, out, sizeof out), 0);
    EXPECT_STREQ(out, "to-err\n");
}

TEST(Shell, FailingCommandsStillCountAsStarted) {
    char out[128];
    // The result tells whether the command could be started, not how it ended: exit status 3 still
    // gives 0, with an empty string as output.
    EXPECT_EQ(run_command("exit 3", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // Here the shell is the program that starts, so the result is 0 and its complaint arrives as
    // collected output.
    EXPECT_EQ(run_command("/nonexistent/program", out, sizeof out), 0);
    EXPECT_NE(std::string(out).find("not found"), std::string::npos) << out;
    // Without a shell, a program that cannot be run is not started.
    const char *argv[] = {"/nonexistent/program", nullptr};
    EXPECT_EQ(run_argv(argv, out, sizeof out), -1);
}

TEST(Shell, PendingAlarmIsRestoredAndNoNewOneLeft) {
    AlarmHandler handler;
    char out[16];
    // Clears a leftover alarm, so that the value read after the command can only come from
    // run_command itself.
    alarm(0);
    ASSERT_EQ(run_command("true", out, sizeof out), 0);
    EXPECT_EQ(alarm(0), 0u);  // the 5-second alarm was cancelled again

    // The caller's alarm must survive the command's own timeout. Up to 5 of the 100 seconds may be
    // gone afterwards, hence the range 95 to 100.
    alarm(100);
    ASSERT_EQ(run_command("true", out, sizeof out), 0);
    unsigned left = alarm(0);
    EXPECT_GE(left, 95u);
    EXPECT_LE(left, 100u);
}

// An alarm handler by name, so that test names and logs show the name.
struct NamedHandler {
    // Refers to a string literal in the instantiation below, so nothing has to own it.
    const char *name;
    void (*handler)(int);
    friend std::ostream &operator<<(std::ostream &os, const NamedHandler &h) { return os << h.name; }
};

// Runs the same test once with a handler that returns and once with one that arms a further alarm,
// since the second can keep signals coming while the command is being given up.
class BoundedWait : public testing::TestWithParam<NamedHandler> {};

TEST_P(BoundedWait, CommandThatOutlivesItsReadIsNotAwaited) {
    AlarmHandler handler(GetParam().handler);
    // The sleeping shell keeps our standard error; keep it off the test log.
    int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // Standard error now points at /dev/null, while the copy above keeps the real one open. That
    // copy is close-on-exec, so the command does not inherit it.
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDERR_FILENO);
    close(devnull);

    alarm(100);
    // "started" and its terminator fill the 8 bytes exactly, so the newline that echo adds is cut.
    char out[8];
    auto start = std::chrono::steady_clock::now();
    int rc = run_command("echo started; sleep 20", out, sizeof out);
    auto waited = std::chrono::steady_clock::now() - start;
    // Reads and cancels the alarm in one step, before the checks, so that it cannot fire later in
    // the test.
    unsigned left = alarm(0);

    // Standard error is put back before the checks, so it is in place again whichever of them
    // fails.
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(out, "started");
    // The limit lies between a bounded wait and the full sleep: 15 seconds leaves room for a slow
    // machine yet still excludes waiting out the 20.
    EXPECT_LT(waited, std::chrono::seconds(15));  // not the command's 20 seconds
    // Zero would mean that the caller's 100-second alarm was lost along the way.
    EXPECT_GT(left, 0u);
    EXPECT_LE(left, 100u);
}

INSTANTIATE_TEST_SUITE_P(Shell, BoundedWait,
                         testing::Values(NamedHandler{"OneShotHandler", on_alarm},
                                         NamedHandler{"RearmingHandler", on_alarm_rearm}),
                         [](const testing::TestParamInfo<NamedHandler> &info) { return std::string(info.param.name); });

TEST(Shell, EndedCommandWhoseBackgroundChildHoldsTheOutputIsNotAwaited) {
    // The shell ends at once; the sleep it left behind keeps the output open.
    char out[32];
    // The shell prints the process number of the sleep it put in the background, which the test
    // needs to look at it and to end it.
    ASSERT_EQ(run_command("sleep 60 & echo $!", out, sizeof out), 0);
    pid_t holder = static_cast<pid_t>(std::atoi(out));
    ASSERT_GT(holder, 0) << out;
    // Returned while the background child still runs, not once it ended
    // (an ended one may linger unreaped, so its state is what tells).
    std::ifstream stat("/proc/" + std::to_string(holder) + "/stat");
    // The stat line starts with the number, the name in parentheses and the state letter. The name
    // has no blanks here, so three blank-separated reads reach the state.
    std::string pid_field, comm, state;
    stat >> pid_field >> comm >> state;
    // S is sleeping and R running; an ended but unreaped process would show Z and fail this check.
    EXPECT_TRUE(state == "S" || state == "R") << "state " << state;
    // Without this the sleep would outlive the test by up to a minute.
    kill(holder, SIGKILL);
}

// A single quote cannot stand inside single quotes, so it becomes four characters: close,
// backslash, quote, reopen. Thus a'b turns into 'a'\''b'. The empty text still gives a pair of
// quotes, or the word would vanish from the command line.
TEST(Text, ShellQuoteForms) {
    struct Case { const char *in; const char *want; };
    const Case cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"a'b", "'a'\\''b'"},
        {"'", "''\\'''"},
    };
    for (const auto &c : cases) EXPECT_EQ(shell_quote(c.in), c.want) << c.in;
}

TEST(Text, PathPart) {
    // With n of 0 or more the result is the last component and up to n parents, and the path stays
    // as it was. With -1 the result is the directory, and the path itself is cut at its last
    // slash, which is why path_after is checked too.
    struct Case { const char *path; int n; const char *result; const char *path_after; };
    const Case cases[] = {
        {"/a/b/c/d.1", 1, "c/d.1", "/a/b/c/d.1"},
        {"/a/b/c/d.1", 0, "d.1", "/a/b/c/d.1"},
        {"/a/b/c/d.1", -1, "/a/b/c", "/a/b/c"},
        {"nodir", -1, "", ""},
        {"nodir", 0, "nodir", "nodir"},
        {"nodir", 1, "nodir", "nodir"},
        {"group/obj", 1, "group/obj", "group/obj"},
        {"/top", 1, "/top", "/top"},
        {"/a/b/c/d/e", 2, "c/d/e", "/a/b/c/d/e"},
        {"/a/b/c", 5, "/a/b/c", "/a/b/c"},
        {"/var/spool/x/registry/health/temp.1.2", 1, "health/temp.1.2",
         "/var/spool/x/registry/health/temp.1.2"},
    };
    for (const auto &c : cases) {
        // A fresh writable copy for each case, since n = -1 changes the characters in place.
        std::string buf = c.path;
        const char *r = path_part(buf.data(), c.n);
        EXPECT_STREQ(r, c.result) << c.path << " n=" << c.n;
        EXPECT_STREQ(buf.c_str(), c.path_after) << c.path << " n=" << c.n;
    }
}

TEST(Text, WildcardMatch) {
    // The results follow fnmatch: 0 for a match, -1 for none. In "abcb" against "*b" the star has
    // to reach past the first b, so a matcher that settles for the earliest fit fails there.
    struct Case { const char *text; const char *pattern; int want; };
    const Case cases[] = {
        {"fca/stsys.1", "*stsys*", 0},
        {"abc", "a?c", 0},
        {"abc", "a?", -1},
        {"", "*", 0},
        {"", "", 0},
        {"", "?", -1},
        {"a", "", -1},
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abc", "*c", 0},
        {"abcb", "*b", 0},
        {"abcbd", "*b", -1},
        {"aaab", "a*a*b", 0},
        {"mississippi", "m*iss*ppi", 0},
        {"mississippi", "m*iss*ppx", -1},
        {"x.y", "*.*", 0},
        {"xy", "*.*", -1},
        {"abc", "**?**", 0},
        {"ABC", "abc", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wildcard_match(c.text, c.pattern), c.want) << c.text << " ~ " << c.pattern;
}

TEST(Text, MemCopyGoesForwardByteByByte) {
    char buf[] = "abcdef";
    // Source and target overlap by one byte. Byte 0 goes to 1, then the new byte 1 goes to 2, and
    // so on, which spreads the a over positions 0 to 4; memmove would give "aabcdf".
    EXPECT_EQ(mem_copy(buf + 1, buf, 4), 4);
    EXPECT_STREQ(buf, "aaaaaf");  // each copied byte is read again
    char dst[4] = {'x', 'x', 'x', 'x'};
    // A length of zero returns 0 and leaves the target untouched.
    EXPECT_EQ(mem_copy(dst, "zz", 0), 0);
    EXPECT_EQ(dst[0], 'x');
}

TEST(Text, MakeMailTextAppendsNewline) {
    // The text comes back in memory of its own that the caller releases with free. The newline is
    // added even when the text is empty.
    char *t = make_mail_text("Trap-ID=1001\n\nbody");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "Trap-ID=1001\n\nbody\n");
    std::free(t);
    t = make_mail_text("");
    EXPECT_STREQ(t, "\n");
    std::free(t);
}

// A fake package tool first on PATH: it answers for the package named in
// FAKE_PKG_NAME with the version in FAKE_PKG_VERSION, exactly as asked.
class PackageVersion : public TmpRoot {
protected:
    void SetUp() override {
        // The base class goes first because the tool's directory is built below its root.
        TmpRoot::SetUp();
        std::string bin = root + "/bin";
        fs::create_directories(bin);
        // The script fails unless asked with -l for exactly the expected name and a version is
        // set. It prints a second VERSION line of 99.99, so a reader that takes the last line
        // instead of the first gets wrong results in the table below.
        std::ofstream(bin + "/pkginfo") <<
            "#!/bin/sh\n"
            "[ \"$1\" = -l ] || exit 2\n"
            "[ \"$2\" = \"$FAKE_PKG_NAME\" ] || exit 1\n"
            "[ -n \"$FAKE_PKG_VERSION\" ] || exit 1\n"
            "echo \"   PKGINST:  $2\"\n"
            "echo \"   VERSION:  $FAKE_PKG_VERSION\"\n"
            "echo \"   VERSION:  99.99\"\n";
        // The stream creates the script without execute permission, and it could not be run from
        // PATH without it.
        fs::permissions(bin + "/pkginfo", fs::perms::owner_all);
        // Copied into a string because the setenv that follows may invalidate the pointer from
        // getenv.
        old_path_ = std::getenv("PATH");
        // The new directory goes in front and the old list stays behind it, so the fake hides a
        // real pkginfo while sh and other tools are still found.
        setenv("PATH", (bin + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("FAKE_PKG_NAME");
        unsetenv("FAKE_PKG_VERSION");
        TmpRoot::TearDown();
    }
    std::string old_path_;
};

TEST_F(PackageVersion, TextComparisonAndMessages) {
    struct Case {
        const char *installed;  // null: not installed
        const char *major, *minor;
        int required;
        int want;
        const char *message;  // part of the log, "" for none
    };
    // The expected results fit majors compared as numbers and minors as text: 10.0 satisfies 9.9,
    // yet 2.10 does not satisfy 2.9, because "10" sorts before "9". For the same reason 2.9
    // satisfies 2.10, and "5" falls short of "50". A package that is absent but not required
    // counts as fine and logs nothing.
    const Case cases[] = {
        {"2.9", "2", "10", 1, 1, ""},
        {"2.10", "2", "9", 1, 0, "Incompatible package found: \"vrnpkg\" version 2.10. Expecting version 2.9.\n"},
        {"1.9", "2", "0", 1, 0, "\"vrnpkg\" version 1.9. Expecting version 2.0.\n"},
        {nullptr, "2", "0", 0, 1, ""},
        {nullptr, "2", "0", 1, 0, "Required package \"vrnpkg\" not found. Exiting ...\n"},
        {"10.0", "9", "9", 1, 1, ""},
        {"9.9", "10", "0", 1, 0, "version 9.9. Expecting version 10.0.\n"},
        {"3.0", "2", "5", 1, 1, ""},
        {"2.5", "2", "5", 1, 1, ""},
        {"2.5", "2", "50", 1, 0, "version 2.5. Expecting version 2.50.\n"},
        {"3", "3", "", 1, 1, ""},
        {"3", "3", "1", 1, 0, "version 3. Expecting version 3.1.\n"},
    };
    setenv("FAKE_PKG_NAME", "vrnpkg", 1);
    for (const auto &c : cases) {
        // An unset version makes the fake tool exit with 1 and print nothing, which stands for a
        // package that is not installed.
        if (c.installed) setenv("FAKE_PKG_VERSION", c.installed, 1);
        else unsetenv("FAKE_PKG_VERSION");
        // Captured anew for each case, so that a message is held against the case that caused it.
        testing::internal::CaptureStderr();
        int got = check_package_version("vrnpkg", c.major, c.minor, c.required);
        std::string log = testing::internal::GetCapturedStderr();
        const char *inst = c.installed ? c.installed : "(none)";
        EXPECT_EQ(got, c.want) << inst << " vs " << c.major << "." << c.minor;
        if (*c.message) EXPECT_NE(log.find(c.message), std::string::npos) << inst << ": " << log;
        else EXPECT_EQ(log, "") << inst;
    }
}

TEST_F(PackageVersion, PackageNameCannotChangeTheCommand) {
    const char *name = "x'; touch /tmp/vlx_hostile_marker; '";
    unlink("/tmp/vlx_hostile_marker");
    setenv("FAKE_PKG_NAME", name, 1);
    setenv("FAKE_PKG_VERSION", "4.2", 1);
    // The fake answers only if the name reaches it unchanged, so 1 shows that the quotes in it
    // arrived intact, not just that nothing else ran.
    EXPECT_EQ(check_package_version(name, "4", "1", 1), 1);  // found under its own name
    EXPECT_FALSE(fs::exists("/tmp/vlx_hostile_marker"));
}

// A root directory whose name needs quoting in a command line.
class Mail : public TmpRoot {
protected:
    Mail() : TmpRoot("vlx mail 'root'") {}
    void SetUp() override {
        TmpRoot::SetUp();
        // send_mail puts its files here; the tests list this directory afterwards to see whether
        // one stayed behind.
        fs::create_directories(root + "/tmp");
    }
    bool mail_files_left() {
        for (const auto &e : fs::directory_iterator(root + "/tmp"))
            if (e.path().filename().string().rfind("mail.", 0) == 0) return true;
        return false;
    }
};

TEST_F(Mail, TextReachesCommandThroughPrivateFile) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the mail command through su as root";
    std::string got = root + "/got";
    std::string seen = root + "/seen";
    // The command records the file it reads, its mode, and its text.
    std::string script = "f=$(readlink /proc/$$/fd/0); { echo \"$f\"; stat -c %a \"$f\"; } > " +
                         shell_quote(seen) + "; cat > " + shell_quote(got);
    // The script already holds quoted paths, and quoting it once more makes it a single argument
    // of sh -c. Both layers are needed because the root's name has a blank and quotes of its own.
    std::string cmd = "sh -c " + shell_quote(script);
    // The dollar and backquote parts would change if a shell expanded the text; it must reach the
    // command's standard input character for character.
    const char *text = "Trap-ID=6016\n\n$(not run) `nor this` 'quoted'\n";
    ASSERT_EQ(send_mail(cmd.c_str(), text), 0);
    EXPECT_EQ(read_text_file(got), text);
    std::istringstream lines(read_text_file(seen));
    std::string file, mode;
    std::getline(lines, file);
    std::getline(lines, mode);
    // The root's special characters are escaped before it joins the pattern. The file name must
    // then be "mail.", this process's number and 16 hexadecimal digits.
    std::regex name(std::regex_replace(root, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                    "/tmp/mail\\." + std::to_string(getpid()) + "\\.[0-9a-f]{16}");
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    // Only the owner may read or write the text while it waits on disk.
    EXPECT_EQ(mode, "600");
    EXPECT_FALSE(mail_files_left());
}

TEST_F(Mail, MissingCommandStillGivesZeroAndLeavesNoFile) {
    if (geteuid() != 0) GTEST_SKIP() << "runs the mail command through su as root";
    // Like run_command, a start is what counts: a mailer that does not exist still gives 0, and
    // its file must be removed all the same.
    EXPECT_EQ(send_mail("/nonexistent/mailer -s x root", "hello"), 0);
    EXPECT_FALSE(mail_files_left());
}

TEST_F(Mail, UnwritableMailDirectoryGivesMinusOne) {
    // Removing the directory also stops root, whom permission bits would not hold back, so this
    // test needs no skip.
    fs::remove_all(root + "/tmp");
    testing::internal::CaptureStderr();
    EXPECT_EQ(send_mail("cat", "hello"), -1);
    std::string log = testing::internal::GetCapturedStderr();
    // The check ends at "mail." because the rest of the name differs from run to run.
    EXPECT_NE(log.find("send_mail: Can't open file: " + root + "/tmp/mail."), std::string::npos)
        << log;
    EXPECT_NE(log.find("(PEER3020)\n"), std::string::npos) << log;
}

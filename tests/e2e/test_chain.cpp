// The chain launcher and the reader of the demo's expectation files: what a
// line means, how a GET's answer is matched, and the programs vlxchain and
// vlxexpect against a running chain.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "chain/expectations.h"
#include "chain/launcher.h"
#include "scoped_root.h"
#include "snmp/client.h"
#include "text_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using snmptest::Var;

namespace {

// resolve_oid swaps a known name for its numeric prefix and keeps the instance after it, so
// vrnHeMibRevMinor.0 ends in 6.1.2.0. A numeric OID passes through, losing only a leading dot. An
// unknown name and an instance that is no number both give the empty string, which callers must
// take as failure.
TEST(ChainExpectations, NamesAndOidsResolve) {
    EXPECT_EQ(resolve_oid("vrnHeMibRevMinor.0"), "1.3.6.1.4.1.32473.6.1.2.0");
    EXPECT_EQ(resolve_oid("vrnDaMibCondition.0"), "1.3.6.1.4.1.32473.3.1.3.0");
    EXPECT_EQ(resolve_oid(".1.3.6.1.4.1.32473.9.1.1.0"), "1.3.6.1.4.1.32473.9.1.1.0");
    EXPECT_EQ(resolve_oid("1.3.6"), "1.3.6");
    EXPECT_EQ(resolve_oid("vrnNoSuchObject.0"), "");
    EXPECT_EQ(resolve_oid("vrnHeMibRevMinor.x"), "");
}

// Fills in only what the comparison with an answer needs; kind, oid and where stay as default
// construction leaves them.
expectation value_line(const std::string &type, const std::string &text, bool pattern = false) {
    expectation e;
    e.type = type;
    e.text = text;
    e.pattern = pattern;
    return e;
}

TEST(ChainExpectations, AnswersMatchTheirTypeAndValue) {
    const snmptest::Oid o = {1, 3, 6, 1, 4, 1, 32473, 6, 1, 1, 0};
    Var nosuch;
    nosuch.type = SNMP_NOSUCHINSTANCE;
    // Each row pairs an expectation with an answer and says whether the two agree. Type and value
    // must both fit: INTEGER 2 is not met by a counter of 2. Hex digits compare without regard to
    // case, leading blanks count, and a pattern need only be found in the text, so "^0F 40 "
    // accepts 0F 40 60 while a closing $ turns away "Agents".
    struct row {
        expectation want;
        Var got;
        bool met;
    } rows[] = {
        {value_line("INTEGER", "2"), Var::integer(o, 2), true},
        {value_line("INTEGER", "2"), Var::integer(o, 3), false},
        {value_line("INTEGER", "-1"), Var::integer(o, -1), true},
        {value_line("INTEGER", "2"), Var::counter(o, 2), false},
        {value_line("Counter32", "4294967295"), Var::counter(o, 0xFFFFFFFFu), true},
        {value_line("Gauge32", "7"), Var::gauge(o, 7), true},
        {value_line("STRING", "    05/14/2001 NMI"), Var::string(o, "    05/14/2001 NMI"), true},
        {value_line("STRING", "05/14/2001 NMI"), Var::string(o, "    05/14/2001 NMI"), false},
        {value_line("Hex-STRING", "07 e8 03 05"), Var::string(o, "\x07\xE8\x03\x05"), true},
        {value_line("Hex-STRING", "07 E8 03"), Var::string(o, "\x07\xE8\x03\x05"), false},
        {value_line("Hex-STRING", "^0F 40 ", true), Var::string(o, "\x0F\x40\x60"), true},
        {value_line("STRING", "^Varnel .* Agent$", true), Var::string(o, "Varnel Health Agent"), true},
        {value_line("STRING", "^Varnel .* Agent$", true), Var::string(o, "Varnel Health Agents"), false},
        {value_line("Counter32", "^[0-9]+$", true), Var::counter(o, 12), true},
        {value_line("OID", "1.3.6.1"), Var::object_id(o, {1, 3, 6, 1}), true},
        {value_line("INTEGER", "0"), nosuch, false},
    };
    // An empty mismatch means the expectation is met, so its emptiness is compared with the row's
    // verdict.
    for (const row &r : rows)
        EXPECT_EQ(mismatch(r.want, describe(r.got)).empty(), r.met)
            << r.want.type << " " << r.want.text << " against " << describe(r.got).type << " " << describe(r.got).text;
    EXPECT_EQ(mismatch(value_line("INTEGER", "2"), describe(Var::integer(o, 3))), "INTEGER 3");
    // The result is the type, a blank and the text; an exception answer has no text, hence the
    // trailing blank.
    EXPECT_EQ(mismatch(value_line("INTEGER", "0"), describe(nosuch)), "noSuchInstance ");
}

class ChainExpectationFiles : public testing::Test {
protected:
    scoped_root dir{"/tmp/vlxexpect"};
    // Returns the full path of the written file, ready to hand to read_expectations.
    std::string write(const std::string &name, const std::string &text) { return dir.write("/" + name, text); }
};

TEST_F(ChainExpectationFiles, LinesOfEachKindInOrderWithIncludes) {
    write("common.expect", "vrnSm2MibRevMajor.0 INTEGER 1\n");
    // Ten lines give eight expectations: the comment and the blank line give none, and the include
    // gives the single one of common.expect.
    const std::string main = write("one.expect",
                                   "# a comment\n"
                                   "\n"
                                   "vrnHeMibRevMinor.0 INTEGER 10\n"
                                   "1.3.6.1.4.1.32473.6.2.2.4.1.6.1 STRING \"    05/14/2001 10am NMI\"\n"
                                   "vrnHeOsCommonPollFreq.0 Counter32 ~^[0-9]+$\n"
                                   "set vrnHeOsCommonPollFreq.0 INTEGER 10\n"
                                   "refuse vrnHeOsCommonPollFreq.0 INTEGER 0\n"
                                   "include common.expect\n"
                                   "file log/traps.log ^trap \\.6027 \n"
                                   "lacks log/arraywatchd.log failed\n");
    const std::vector<expectation> e = read_expectations(main);
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[0].kind, expectation::value);
    EXPECT_EQ(e[0].oid, "1.3.6.1.4.1.32473.6.1.2.0");
    EXPECT_EQ(e[0].text, "10");
    EXPECT_EQ(e[0].where, main + ":3");
    // The quotes are taken off but the blanks inside them stay, as they are part of the value.
    EXPECT_EQ(e[1].text, "    05/14/2001 10am NMI");
    // The ~ before the value marks a pattern and is not kept in the text.
    EXPECT_TRUE(e[2].pattern);
    EXPECT_EQ(e[2].text, "^[0-9]+$");
    EXPECT_EQ(e[3].kind, expectation::set);
    EXPECT_EQ(e[3].oid, "1.3.6.1.4.1.32473.6.2.1.4.1.0");
    EXPECT_EQ(e[4].kind, expectation::refuse);
    EXPECT_EQ(e[4].text, "0");
    // The included expectation stands where the include line was, between refuse and file.
    EXPECT_EQ(e[5].oid, "1.3.6.1.4.1.32473.9.1.1.0");
    // It is reported under its own file and line, and the bare name was looked up beside the
    // including file.
    EXPECT_EQ(e[5].where, dir.dir() + "/common.expect:1");
    EXPECT_EQ(e[6].kind, expectation::file_has);
    EXPECT_EQ(e[6].path, "log/traps.log");
    // The blank at the end of the line belongs to the pattern and must not be trimmed.
    EXPECT_EQ(e[6].text, "^trap \\.6027 ");
    EXPECT_EQ(e[7].kind, expectation::file_lacks);
}

TEST_F(ChainExpectationFiles, ALineThatCannotBeReadNamesItself) {
    // In turn: an unknown name, a type in the wrong case, a broken regular expression, a set of a
    // Counter32, a file line without text and an include of a file that does not exist.
    const char *bad[] = {
        "vrnNoSuchObject.0 INTEGER 1\n",       "vrnHeMibRevMinor.0 Integer 1\n",
        "vrnHeMibRevMinor.0 INTEGER ~([\n",    "set vrnHeMibRevMinor.0 Counter32 1\n",
        "file log/traps.log\n",                "include missing.expect\n",
    };
    for (const char *line : bad) {
        const std::string f = write("bad.expect", std::string("# first\n") + line);
        try {
            read_expectations(f);
            // Reached only when nothing was thrown; the loop then goes on to the remaining lines.
            ADD_FAILURE() << "read: " << line;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find("bad.expect"), std::string::npos) << e.what();
        }
    }
}

// The launcher with the storage Peer Manager and one program beside it.
TEST(ChainLauncher, StartsServesStopsAndSaysWhatIsLeft) {
    scoped_root root("/tmp/vlxchaintest");
    for (const chain_family *f : chain_families) root.make_dir(f->queue_key_path);
    // Declared outside the block so that the result of stop outlives the launcher and is checked
    // after its destruction.
    std::vector<std::string> left;
    {
        chain_launcher chain(root.dir(), chain_base_port());
        chain.start_snmpd();
        ASSERT_TRUE(chain.start_peer(chain_storage_family)) << read_text_file(chain.log_path("diskbridged"));
        snmptest::Client c(chain.snmpd().address());
        snmptest::Response r = c.get({snmptest::parse_oid("1.3.6.1.4.1.32473.3.1.1.0")});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(describe(r.vars.at(0)).text, "1");
        // Sleeps far longer than the test runs, so only stop can end it in time.
        const pid_t sleeper = chain.start("sleeper", "/bin/sleep", {"sleep", "300"});
        chain.start("quitter", "/bin/true", {"true"});
        // The exact comparison also shows that the sleeper is not counted as ended.
        EXPECT_TRUE(wait_until([&] { return chain.ended() == std::vector<std::string>{"quitter"}; }, 5s));
        root.make_dir("/kept");
        // Of the paths given, stop returns those that still exist: /kept was just made, /gone
        // never was.
        left = chain.stop({&chain_storage_family}, {"/kept", "/gone"});
        // Signal 0 only probes the pid. A child that ended but was not yet waited for would still
        // answer, so this needs it reaped too.
        EXPECT_NE(kill(sleeper, 0), 0);
        const int key = chain_storage_family.queue_key(root.dir());
        // Without IPC_CREAT msgget only looks a queue up, so a failure means that the family's
        // queue is gone.
        EXPECT_LT(msgget(key, 0), 0);
    }
    EXPECT_EQ(left, std::vector<std::string>{"/kept"});
}

// What a GET of the chain's objects gives against `lines`: vlxexpect's
// exit status and its output.
struct expect_run {
    // The exit status, or -1 when the command did not exit normally.
    int status;
    std::string out;
};

expect_run run_expect(const std::string &env, const std::string &file) {
    // The shell sources the env file first, and $port and $root are expanded from it. Stderr joins
    // stdout because popen reads only the latter.
    std::string cmd = ". " + env + " && " VLXEXPECT " --wait 2 --agent 127.0.0.1:$port --root $root " + file + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

// vlxchain with the storage family, checked by vlxexpect, then stopped.
TEST(ChainPrograms, TheDemoChainRunsIsCheckedAndLeavesNothing) {
    scoped_root dir("/tmp/vlxchainrun");
    const std::string env = dir.path("/chain.env");
    const std::string out = dir.path("/chain.out");
    pid_t chain = fork();
    if (chain == 0) {
        freopen(out.c_str(), "w", stdout);
        // Opened for appending, as a second "w" would truncate what stdout has written.
        freopen(out.c_str(), "a", stderr);
        execl(VLXCHAIN, "vlxchain", "--family", "storage", "--env", env.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl fails; _exit keeps the child from running the test program's exit
        // handlers.
        _exit(127);
    }
    // Stops early if vlxchain ends before writing the env file. Once the file exists waitpid is
    // not called, which leaves the exit status for the wait at the end.
    ASSERT_TRUE(wait_until([&] { return fs::exists(env) || waitpid(chain, nullptr, WNOHANG) != 0; }, 120s));
    ASSERT_TRUE(fs::exists(env)) << read_text_file(out);
    const std::string values = read_text_file(env);
    EXPECT_NE(values.find("storage_groups=\"3 5 7 8 16\"\n"), std::string::npos) << values;
    // Cuts the value out of the root= line: 5 is the length of "root=", and the next line drops
    // everything from the newline on.
    std::string root = values.substr(values.find("root=") + 5);
    root = root.substr(0, root.find('\n'));
    EXPECT_TRUE(fs::is_directory(root + "/var/spool/varnel/storage/registry/arx"));

    // One value, one text the log must have and one it must lack, which makes the 3 of 3 below.
    const std::string good = dir.write("/good.expect", "vrnDaMibRevMajor.0 INTEGER 1\n"
                                                       "file log/arraywatchd.log NQIF Driver\n"
                                                       "lacks log/arraywatchd.log no such line\n");
    expect_run r = run_expect(env, good);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("3 of 3 expectations met"), std::string::npos) << r.out;
    const std::string bad = dir.write("/bad.expect", "vrnDaMibRevMajor.0 INTEGER 1\nvrnDaMibRevMinor.0 INTEGER 99\n");
    r = run_expect(env, bad);
    EXPECT_EQ(r.status, 1) << r.out;
    // The second line is the one that fails, hence :2. The value received is left open, so the
    // check does not depend on the actual revision.
    EXPECT_NE(r.out.find(bad + ":2: vrnDaMibRevMinor.0: expected INTEGER 99, got INTEGER "), std::string::npos) << r.out;

    // Sent only now because both vlxexpect runs need the chain alive.
    kill(chain, SIGTERM);
    int status = 0;
    waitpid(chain, &status, 0);
    // A death by the signal itself would fail here: vlxchain has to catch SIGTERM, clean up and
    // exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text_file(out);
    EXPECT_NE(read_text_file(out).find("nothing left behind"), std::string::npos) << read_text_file(out);
    EXPECT_FALSE(fs::exists(root));
}

}  // namespace

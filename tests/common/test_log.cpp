/*
 * Checks the agents' log lines: stamp, then a prefix of node, program and process number, then an
 * optional tag, then the message. capture() has a line written into memory and unstamped() removes
 * the part that changes with the clock, so the rest can be compared exactly. Prefix and tag are
 * state of the whole process, set by agentlog_init and log_set_tag, so tests that change them set
 * plain values again at the end.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/log.h"

namespace {

std::string node_short() {
    struct utsname u {};
    uname(&u);
    std::string n = u.nodename;
    // Cuts at the first dot. Without a dot find gives npos, and substr then keeps the whole name.
    return n.substr(0, n.find('.'));
}

// The line that log_printf (or log_tagged) writes for `msg`, and its result.
std::string capture(const char *msg, bool tagged = false, int *result = nullptr) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    const int n = tagged ? log_tagged(f, "%s", msg) : log_printf(f, "%s", msg);
    // Closing completes the buffer and its length; before a flush or close, open_memstream does
    // not promise either. The buffer must then be freed here.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    if (result) *result = n;
    return out;
}

// A line without its stamp.
std::string unstamped(const std::string &line) {
    // The day may be padded with a blank, as in "Jan  5". The last group uses [\s\S] because a dot
    // would not match the line's newline.
    std::regex re("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ([\\s\\S]*)$");
    std::smatch m;
    // A line without a proper stamp comes back marked, so the comparison fails and shows the line.
    return std::regex_match(line, m, re) ? m[1].str() : "unstamped: " + line;
}

}  // namespace

TEST(Log, PrefixAndLineFormat) {
    // Only the last component of the program's path enters the prefix.
    ASSERT_EQ(agentlog_init("/usr/sbin/vitalsd"), 0);
    std::string want = node_short() + " vitalsd[" + std::to_string(getpid()) + "]: ";
    EXPECT_EQ(log_prefix(), want);
    ASSERT_EQ(agentlog_init("plain"), 0);
    EXPECT_EQ(log_prefix(), node_short() + " plain[" + std::to_string(getpid()) + "]: ");

    EXPECT_EQ(unstamped(capture("hello 42\n")), std::string(log_prefix()) + "hello 42\n");
}

TEST(Log, PrefixIsCutAt103Characters) {
    std::string longname(200, 'x');
    ASSERT_EQ(agentlog_init(longname.c_str()), 0);
    // The limit counts node, name and process number together, so the long name fills the prefix
    // to 103 whatever the node is called.
    EXPECT_EQ(std::strlen(log_prefix()), 103u);
    agentlog_init("test");
}

TEST(Log, ResultCountsCharactersOrFailsOnBadStream) {
    char buf[256];
    FILE *f = fmemopen(buf, sizeof buf, "w");
    int n = log_printf(f, "abc");
    std::fclose(f);
    // More than the 3 characters of the message, because stamp and prefix count too.
    EXPECT_GT(n, 3);
    // A stream opened for reading refuses writes, which makes the failure certain without needing
    // a full disk.
    FILE *ro = std::fopen("/dev/null", "r");
    EXPECT_EQ(log_printf(ro, "abc"), -1);
    log_set_tag("prog : ");
    EXPECT_EQ(log_tagged(ro, "abc"), -1);
    log_set_tag(nullptr);
    std::fclose(ro);
}

TEST(Log, TagStandsAfterThePrefixOfTaggedLinesOnly) {
    EXPECT_STREQ(log_tag(), "") << "no tag until one is set";
    ASSERT_EQ(agentlog_init("/usr/sbin/mgmtboardd"), 0);
    const std::string prefix = log_prefix();
    struct Case {
        const char *what;
        std::vector<const char *> tags;   // log_set_tag calls, in order
        bool tagged;                      // log_tagged, else log_printf
        const char *tag;                  // log_tag() afterwards
        std::string rest;                 // the line after its stamp and prefix
    } cases[] = {
        {"unset", {}, true, "", "count 7\n"},
        {"set", {"prog : "}, true, "prog : ", "prog : count 7\n"},
        {"set, untagged line", {"prog : "}, false, "prog : ", "count 7\n"},
        {"set twice", {"one : ", "two : "}, true, "two : ", "two : count 7\n"},
        {"reset with null", {"prog : ", nullptr}, true, "", "count 7\n"},
        {"reset with empty", {"prog : ", ""}, true, "", "count 7\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a tag, so "unset" does not depend on the case before it.
        log_set_tag(nullptr);
        for (const char *t : c.tags) log_set_tag(t);
        EXPECT_STREQ(log_tag(), c.tag);
        int n = 0;
        const std::string line = capture("count 7\n", c.tagged, &n);
        EXPECT_EQ(unstamped(line), prefix + c.rest);
        // The result must equal the length of the whole line: stamp, prefix, tag and message.
        EXPECT_EQ(n, int(line.size())) << "the result counts the tag too";
    }
    log_set_tag(nullptr);
    agentlog_init("test");
}

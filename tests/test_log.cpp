/*
 * Checks the line header that agentlog_init builds and log_printf puts before each message, by
 * writing to in-memory streams and comparing with the prefix log_prefix returns.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "common/log.h"

namespace {

std::string node_short() {
    struct utsname u {};
    uname(&u);
    std::string n = u.nodename;
    // With no dot in the name, find gives npos and substr keeps it whole.
    return n.substr(0, n.find('.'));
}

std::string capture(const char *msg) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    log_printf(f, "%s", msg);
    // Closing must come first: it flushes the stream and settles buf and len, and buf is then ours
    // to free.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
}

}  // namespace

TEST(Log, PrefixAndLineFormat) {
    ASSERT_EQ(agentlog_init("/usr/sbin/vitalsd"), 0);
    std::string want = node_short() + " vitalsd[" + std::to_string(getpid()) + "]: ";
    EXPECT_EQ(log_prefix(), want);
    ASSERT_EQ(agentlog_init("plain"), 0);
    EXPECT_EQ(log_prefix(), node_short() + " plain[" + std::to_string(getpid()) + "]: ");

    std::string line = capture("hello 42\n");
    // The day may be space-padded; [\s\S] also matches the trailing newline, which a dot would
    // not.
    std::regex re("^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} ([\\s\\S]*)$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, re)) << line;
    EXPECT_EQ(m[1].str(), std::string(log_prefix()) + "hello 42\n");
}

TEST(Log, PrefixIsCutAt103Characters) {
    std::string longname(200, 'x');
    ASSERT_EQ(agentlog_init(longname.c_str()), 0);
    EXPECT_EQ(std::strlen(log_prefix()), 103u);
    // The prefix outlives the test, so the overlong name is replaced.
    agentlog_init("test");
}

TEST(Log, ResultCountsCharactersOrFailsOnBadStream) {
    char buf[256];
    FILE *f = fmemopen(buf, sizeof buf, "w");
    int n = log_printf(f, "abc");
    std::fclose(f);
    EXPECT_GT(n, 3);
    FILE *ro = std::fopen("/dev/null", "r");
    EXPECT_EQ(log_printf(ro, "abc"), -1);
    std::fclose(ro);
}

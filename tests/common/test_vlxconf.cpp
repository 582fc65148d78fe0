// The reader of the configuration file "/opt/varnel/vlx.conf": the base
// datagram port and the "trapemail" commands as handed to their taker.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/vlxconf.h"
#include "ext_datagram.h"
#include "scoped_root.h"

namespace {

// What `reader` makes of a file holding `text`.
uint32_t number_in(const std::string &text, uint32_t (*reader)(FILE *)) {
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // Marks a stream that could not be opened with a value that none of the numbers written in the
    // tables has.
    if (!f) return 0xFFFFFFFF;
    uint32_t n = reader(f);
    std::fclose(f);
    return n;
}

struct number_case {
    const char *what;
    std::string text;
    uint32_t number;
};

TEST(SocketBase, ReadFromTheFirstMatchingLine) {
    // The key must be the first word on its line, in capitals or small letters. A key without a
    // number gives 0, while a file without the key gives the default port.
    const number_case cases[] = {
        {"capitals after blanks", "  VLXXSOCKETBASE 26000\n", 26000},
        {"tabs and lower case", "\tvlxxsocketbase\t\t4242\n", 4242},
        {"key without a number", "vlxXSocketBase\n", 0},
        {"number ends at a non-digit", "vlxXSocketBase   123abc 9\n", 123},
        {"first matching line wins", "# c\nother 1\nvlxXSocketBase 30000\nvlxXSocketBase 31000\n", 30000},
        {"key inside a word", "xvlxXSocketBase 5\n", EXT_DEFAULT_BASE_PORT},
        {"empty file", "", EXT_DEFAULT_BASE_PORT},
        {"last line without newline", "a\nvlxXSocketBase 27000", 27000},
    };
    for (const number_case &c : cases) EXPECT_EQ(number_in(c.text, socket_base_from), c.number) << c.what;
}

TEST(SocketBase, FileIsReadOnceAndMissingFileGivesDefault) {
    scoped_root root;
    // No file yet: the default, and that result is kept.
    EXPECT_EQ(read_socket_base(), EXT_DEFAULT_BASE_PORT);
    root.write(VLX_CONF_FILE, "vlxXSocketBase 26000\n");
    // The file now names 26000, but it is not read again.
    EXPECT_EQ(read_socket_base(), EXT_DEFAULT_BASE_PORT);
}

TEST(RequestPoll, ReadFromTheFirstLineOfTheKey) {
    // Here 0 is a value of its own and does not bring back the default. A number above the range
    // is held at the maximum, even one too long for 64 bits.
    const number_case cases[] = {
        {"plain", "vlxXSocketBase 1\nvlxXRequestPoll 150\n", 150},
        {"any case, blanks before", "  VLXXREQUESTPOLL\t0\n", 0},
        {"key without a number", "vlxXRequestPoll\n", 0},
        {"first line wins", "vlxXRequestPoll 50\nvlxXRequestPoll 60\n", 50},
        {"longer word is another key", "vlxXRequestPollX 5\n", REQUEST_POLL_DEFAULT_US},
        {"above the most", "vlxXRequestPoll 99999999999999999999\n", REQUEST_POLL_MAX_US},
        {"no key", "# nothing\n", REQUEST_POLL_DEFAULT_US},
    };
    for (const number_case &c : cases) EXPECT_EQ(number_in(c.text, request_poll_from), c.number) << c.what;
}

TEST(SnmpdPort, ReadFromTheFirstLineOfTheKeyAndKeptInRange) {
    // Anything outside 1 to 65535 gives the default and is not moved to the nearest limit. The far
    // value 4295032993 would become 65697 if cut to 32 bits and 161 if cut to 16, which would pass
    // for a real port.
    const number_case cases[] = {
        {"plain", "vlxXSocketBase 1\nvlxXSnmpdPort 1161\n", 1161},
        {"any case, blanks before", "  VLXXSNMPDPORT\t65535\n", 65535},
        {"first line wins", "vlxXSnmpdPort 200\nvlxXSnmpdPort 300\n", 200},
        {"no number", "vlxXSnmpdPort\n", SNMPD_DEFAULT_PORT},
        {"zero", "vlxXSnmpdPort 0\n", SNMPD_DEFAULT_PORT},
        {"above the last port", "vlxXSnmpdPort 65536\n", SNMPD_DEFAULT_PORT},
        {"far above, not wrapped", "vlxXSnmpdPort 4295032993\n", SNMPD_DEFAULT_PORT},
        {"longer word is another key", "vlxXSnmpdPortX 5\n", SNMPD_DEFAULT_PORT},
        {"no key", "# nothing\n", SNMPD_DEFAULT_PORT},
    };
    // A lambda without captures converts to the function pointer that number_in takes, and this
    // one widens the port to uint32_t.
    for (const number_case &c : cases)
        EXPECT_EQ(number_in(c.text, [](FILE *f) { return uint32_t(snmpd_port_from(f)); }), c.number) << c.what;
}

TEST(TrapemailCommands, HandedInFileOrderAndOnlyKeptOnesCount) {
    scoped_root root;
    std::string path = root.write(VLX_CONF_FILE, "trapemail one\nvlxXSocketBase 1\ntrapemail two\n");
    std::vector<std::string> seen;
    // The warning names the file, so the expected text is built from the path that root.write
    // returned.
    const std::string none = "Warning: No trapemail command was found in Agents configuration file " + path + "\n";

    testing::internal::CaptureStderr();
    // The taker is given the text behind the key word and returns true for a command it keeps. One
    // kept command is enough to hold back the warning.
    EXPECT_EQ(read_trapemail_commands(path.c_str(), [&](const char *c) { seen.emplace_back(c); return true; }), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find(none), std::string::npos);
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));

    // A taker that keeps none: the file gave no command.
    testing::internal::CaptureStderr();
    // The return value is 0 here as well; only the warning on stderr shows that no command was
    // kept.
    EXPECT_EQ(read_trapemail_commands(path.c_str(), [](const char *) { return false; }), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(none), std::string::npos) << err;
}

}  // namespace

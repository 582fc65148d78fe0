// The "trapemail" commands of the configuration file, kept in alarm_Q.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/vlxconf.h"
#include "peer/traps/trapemail.h"
#include "scoped_root.h"

namespace {

// Commands read by one test stay in the alarm list until they are cleared, so the fixture empties
// it after each test.
class TrapEmail : public testing::Test {
protected:
    void TearDown() override { clear(); }
    static void clear() { clear_alarm_entries(); }
    // Copies the texts out in list order, which lets a case check file order with a plain vector
    // comparison. An entry with another key fails the test but is still copied.
    static std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const alarm_entry &e : alarm_entries()) {
            EXPECT_EQ(e.key, ALARM_KEY_MAIL);
            out.emplace_back(e.text);
        }
        return out;
    }
    scoped_root root;
};

struct mail_case {
    const char *what;
    std::string text;
    std::vector<std::string> commands;
    // Both flags are checked in both directions: false means the warning must be absent from
    // stderr, not that it is ignored.
    bool empty_warning;
    bool none_warning;
};

TEST_F(TrapEmail, CommandsAndWarnings) {
    // Long enough to pass the cut: "trapemail " takes 10 of the 127 characters, which leaves 117
    // of these 200 for the command.
    const std::string long_cmd(200, 'x');
    const mail_case cases[] = {
        {"word in any case", "TrapEmail /bin/mailx -s trap root\n", {"/bin/mailx -s trap root"}, false, false},
        {"inner and trailing blanks kept", "trapemail   cmd  with  inner   \n", {"cmd  with  inner   "}, false, false},
        {"tabs around the word", "\ttrapemail\tcat > /tmp/x\n", {"cat > /tmp/x"}, false, false},
        {"file order", "trapemail one\n\n# note\ntrapemail two\n", {"one", "two"}, false, false},
        {"longer or prefixed words", "trapemails x\nxtrapemail y\n", {}, false, true},
        {"comment after blanks", "   # trapemail x\n", {}, false, true},
        {"bare word", "trapemail\n", {}, true, true},
        {"word and blanks only", "trapemail   \n", {}, true, true},
        // Lines arrive 127 characters at a time: the command is cut there and
        // the rest of the line is no command.
        {"long line cut", "trapemail " + long_cmd + "\n", {std::string(117, 'x')}, false, false},
    };
    for (const mail_case &c : cases) {
        std::string path = root.write(VLX_CONF_FILE, c.text);
        testing::internal::CaptureStderr();
        // Finding no command is not a failure: a bare "trapemail" gives both warnings and still
        // returns 0.
        EXPECT_EQ(parse_trapemail(path.c_str()), 0) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(commands(), c.commands) << c.what;
        EXPECT_EQ(err.find("Warning: empty \"trapemail\" line found in Agents configuration file " + path + "\n") !=
                      std::string::npos,
                  c.empty_warning)
            << c.what << ": " << err;
        EXPECT_EQ(err.find("Warning: No trapemail command was found in Agents configuration file " + path + "\n") !=
                      std::string::npos,
                  c.none_warning)
            << c.what << ": " << err;
        // TearDown runs once, after the whole table; without this, "file order" would also find
        // the commands of the cases before it.
        clear();
    }
}

TEST_F(TrapEmail, MissingFileWarnsOnceAndGivesNoCommand) {
    std::string path = root.path(VLX_CONF_FILE);
    testing::internal::CaptureStderr();
    // The same missing file is -1 here but 0 from read_agents_config, and each call writes the
    // warning.
    EXPECT_EQ(parse_trapemail(path.c_str()), -1);
    EXPECT_EQ(read_agents_config(path.c_str()), 0);
    std::string err = testing::internal::GetCapturedStderr();
    const std::string warning = "Warning: can not open Varnel Management Agents configuration file " + path + "\n";
    size_t first = err.find(warning);
    // Must stop the test on failure: npos + 1 wraps to 0, and the second search would start over
    // from the beginning.
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find(warning, first + 1), std::string::npos) << "one warning per reading";
    // A file that can not be opened is not also reported as one without commands.
    EXPECT_EQ(err.find("No trapemail command"), std::string::npos) << err;
    EXPECT_TRUE(commands().empty());
}

}  // namespace

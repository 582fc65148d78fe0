// The SNMP daemon's configuration as the Peer Manager reads it: the local
// community, the trap community and the trap sinks, read once along
// SNMPCONFPATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peer/traps/snmpconf.h"
#include "tmp_root.h"
#include "snmp/library_env.h"

namespace {

namespace fs = std::filesystem;

// Writes small snmpd.conf files under a temporary root and checks what the configuration getters
// make of them. The first getter call reads the files and the result is kept for the process, so a
// test that wants new text read must call snmp_config_forget() before the next getter. The helpers
// local(), sinks() and trap_community() turn the C strings they are given into C++ values and free
// them. SNMPCONFPATH is process state too, and SetUp points it at the test's own directory.
class SnmpConfTest : public TmpRoot {
protected:
    void SetUp() override {
        TmpRoot::SetUp();
        snmptest::init_test_snmp("test_snmpconf");
        // Without this, a reading made by an earlier test in the same process would still hold.
        snmp_config_forget();
        conf_dir = root + "/conf";
        setenv("SNMPCONFPATH", conf_dir.c_str(), 1);
    }
    void TearDown() override {
        snmp_config_forget();
        TmpRoot::TearDown();
    }

    void write(const std::string &dir, const std::string &text) {
        // Missing parent directories are created as well. An existing snmpd.conf is overwritten,
        // so its old lines are gone.
        fs::create_directories(dir);
        std::ofstream(dir + "/snmpd.conf") << text;
    }

    // The local community of a first reading, with the preference flag.
    std::pair<std::optional<std::string>, int> local(int prefer_rw = 0) {
        // The flag works both ways: it goes in as the wish for a read-write community and comes
        // back telling whether the one found is read-write.
        int flag = prefer_rw;
        char *c = find_community_string(&flag);
        std::optional<std::string> out;
        if (c) out = c;
        std::free(c);
        return {out, flag};
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> sinks() {
        char **hosts = nullptr, **communities = nullptr;
        int n = get_trap_sinks(&hosts, &communities);
        std::vector<std::pair<std::string, std::optional<std::string>>> out;
        for (int i = 0; i < n; ++i) {
            std::optional<std::string> c;
            // A null community means that the sink line named none, which nullopt keeps apart from
            // an empty string.
            if (communities[i]) c = communities[i];
            out.emplace_back(hosts[i], c);
            std::free(hosts[i]);
            std::free(communities[i]);
        }
        // The caller owns both arrays as well as the strings in them.
        std::free(hosts);
        std::free(communities);
        return out;
    }

    std::string trap_community() {
        char *c = get_trap_community();
        // A null result becomes a visible text, so that the comparison fails instead of building a
        // string from a null pointer.
        std::string out = c ? c : "(null)";
        std::free(c);
        return out;
    }

    std::string conf_dir;
};

TEST_F(SnmpConfTest, LocalCommunityComesFromALineForTheLocalSource) {
    const std::string long_name(70, 'c');
    struct Case {
        std::string lines;
        int prefer_rw;
        std::optional<std::string> community;
        int rw;
    } cases[] = {
        {"rocommunity mine 127.0.0.1\n", 0, "mine", 0},
        {"rocommunity mine localhost\n", 0, "mine", 0},
        {"rocommunity mine\n", 0, "mine", 0},
        {"rocommunity mine 10.0.0.0/8\n", 0, std::nullopt, 0},
        {"rocommunity mine default\n", 0, std::nullopt, 0},
        {"rocommunity mine localhost .1.3.6.1.2.1\n", 0, std::nullopt, 0},
        {"rocommunity mine 127.0.0.1 -V systemview\n", 0, std::nullopt, 0},
        {"rwcommunity priv 127.0.0.1\n", 0, "priv", 1},
        {"com2sec local localhost secret\ngroup g v1 local\n", 0, std::nullopt, 0},
        {"rocommunity far 10.1.1.1\nrocommunity near 127.0.0.1\n", 0, "near", 0},
        // The first acceptable line holds, unless the caller prefers a
        // read-write one, which then replaces it.
        {"rocommunity first\nrwcommunity second\n", 0, "first", 0},
        {"rocommunity first\nrwcommunity second\nrocommunity third\n", 1, "second", 1},
        {"rocommunity first\nrocommunity third\n", 1, "third", 0},
        {"rocommunity " + long_name + "\n", 0, long_name.substr(0, 63), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        snmp_config_forget();
        write(conf_dir, c.lines);
        auto [community, rw] = local(c.prefer_rw);
        EXPECT_EQ(community, c.community);
        EXPECT_EQ(rw, c.rw);
        // What the reading found stays available here, with an empty string for no community.
        EXPECT_EQ(std::string(local_community()), c.community.value_or(""));
    }
}

TEST_F(SnmpConfTest, TrapSinksInFileOrderWithoutRepeats) {
    write(conf_dir,
          "trapsink nms.example.com c1\n"
          "trap2sink v2.example.com\n"
          "trapsink 127.0.0.1:9162\n"
          "informsink inform.example.com\n"
          "trapsink nms.example.com c2\n");
    using S = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Only the trapsink lines count. The second line for nms.example.com is dropped, so its first
    // community c1 stays, and a port remains part of the host text.
    EXPECT_EQ(sinks(), (S{{"nms.example.com", "c1"}, {"127.0.0.1:9162", std::nullopt}}));
}

TEST_F(SnmpConfTest, TrapCommunityIsTheLastNonEmptyLineElsePublic) {
    struct Case {
        const char *lines;
        const char *community;
    } cases[] = {
        {"trapcommunity   abc  \n", "abc"},
        {"trapcommunity one\ntrapcommunity two\n", "two"},
        {"trapcommunity two words \n", "two words"},
        {"trapcommunity kept\ntrapcommunity    \n", "kept"},
        {"rocommunity mine\n", "public"},
    };
    // Blanks around the value are cut and those inside it stay. A line with nothing but blanks
    // does not clear an earlier value.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        snmp_config_forget();
        write(conf_dir, c.lines);
        EXPECT_EQ(trap_community(), c.community);
    }
}

TEST_F(SnmpConfTest, FilesAreReadOnceOnly) {
    write(conf_dir, "rocommunity mine\ntrapsink first.example.com\ntrapcommunity one\n");
    // This one call reads the sinks and the trap community too, which is why the rewritten file
    // below changes none of the three.
    EXPECT_EQ(local().first, "mine");
    write(conf_dir, "rocommunity other\ntrapsink second.example.com\ntrapcommunity two\n");
    int flag = 0;
    // The community is handed out by the call that does the reading; later calls give null, and
    // local_community() still has it.
    EXPECT_EQ(find_community_string(&flag), nullptr);
    EXPECT_EQ(trap_community(), "one");
    ASSERT_EQ(sinks().size(), 1u);
    EXPECT_EQ(sinks()[0].first, "first.example.com");
    EXPECT_STREQ(local_community(), "mine");
}

TEST_F(SnmpConfTest, UnsetSearchPathIsSetFromTheSystemDirectoriesAndHome) {
    unsetenv("SNMPCONFPATH");
    const char *old_home = std::getenv("HOME");
    // Copied because the setenv() below may invalidate the text that getenv() returned; afterwards
    // the old pointer serves only as a flag.
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", (root + "/home").c_str(), 1);
    write(root + "/usr/share/snmp", "trapsink shared.example.com\n");
    write(root + "/usr/lib/snmp", "trapsink lib.example.com\n");
    write(root + "/home/.snmp", "trapsink home.example.com\n");
    // The first getter call also fills in SNMPCONFPATH, so it must come before the getenv() below.
    auto found = sinks();
    const char *path = std::getenv("SNMPCONFPATH");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), root + "/usr/share/snmp:" + root + "/usr/lib/snmp:" + root + "/home/.snmp");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].first, "shared.example.com");
    EXPECT_EQ(found[1].first, "lib.example.com");
    EXPECT_EQ(found[2].first, "home.example.com");

    snmp_config_forget();
    unsetenv("SNMPCONFPATH");
    unsetenv("HOME");
    // Called for its side effect on SNMPCONFPATH. Without HOME the last directory stays a literal
    // "~/.snmp".
    sinks();
    EXPECT_EQ(std::string(std::getenv("SNMPCONFPATH")), root + "/usr/share/snmp:" + root + "/usr/lib/snmp:~/.snmp");
    // If HOME was not set at the start, the unsetenv() above has already restored that state.
    if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace

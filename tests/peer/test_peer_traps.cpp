// Traps and the dump command through the Peer Manager program: every
// "trapemail" command of the configuration gets the trap's text on its
// standard input, and C_DUMP_OBJECT prints a registry object.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fake_mail.h"
#include "loopback.h"
#include "family.h"
#include "mailpayload.h"
#include "peer_harness.h"
#include "registry_files.h"

namespace {

// A C_TRAP payload of the short form (no carrier) and its count.
struct trap_record {
    std::string payload;
    int count;
};
trap_record short_trap(int id, const std::string &text, int32_t var_count = 0) {
    trap_msg t{};
    std::snprintf(t.obj_name, sizeof t.obj_name, "%s", TRAP_NO_OBJECT);
    t.trap_id = id;
    const std::string full = "Trap-ID=" + std::to_string(id) + "\n\n" + text;
    const int count = TRAP_COUNT_BASE + static_cast<int>(full.size());
    t.size = static_cast<uint32_t>(count);
    t.var_count = var_count;
    std::string payload(reinterpret_cast<const char *>(&t), sizeof t);
    payload += full;
    payload.append(5, '\0');  // the text's NUL and the spare bytes
    return {payload, count};
}

// Two "trapemail" commands of the stand-in mail program under the root.
std::string two_mail_commands(const scoped_root &root, uint16_t base) {
    install_fake_mail(root.dir());
    return "vlxXSocketBase " + std::to_string(base) + "\n" + "trapemail " + root.dir() + "/bin/mailx -s first root\n" +
           "TrapEmail " + root.dir() + "/bin/mailx -s second admin\n";
}

// What the SNMP trap sender logs once it has had the trap: the SNMP
// configuration the harness gives the Peer Manager has no trap sink.
const char *const SENDER_DONE = "No trap destination (host) is defined in snmpd.conf\n";

TEST(FAMILY_SUITE(PeerTraps), TrapTextReachesEveryMailCommandOnItsInputOnly) {
    if (!mail_can_arrive()) GTEST_SKIP() << "mail runs through su as root";
    peer_rig rig(two_mail_commands);
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string root = rig.root->dir();
    // Shell words in the text stay text.
    const std::string text = "fan failed; $(touch " + root + "/ran) `touch " + root + "/ran`";
    trap_record t = short_trap(6020, text);
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_TRAP, t.payload, t.count));
    ASSERT_TRUE(rig.peer.wait_err(SENDER_DONE, 10s)) << rig.peer.err();

    const std::string body = "Trap-ID=6020\n\n" + text + "\n";
    std::vector<std::string> mails = fake_mails(root);
    ASSERT_EQ(mails.size(), 2u) << rig.peer.err();
    EXPECT_EQ(mails[0], "ARGS: -s first root\n" + body);
    EXPECT_EQ(mails[1], "ARGS: -s second admin\n" + body);
    EXPECT_FALSE(std::filesystem::exists(root + "/ran"));
    EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp")) << "no mail file stays behind";
    if (FAMILY_IS_SERVER) {
        EXPECT_EQ(rig.peer.out(), "");
        EXPECT_EQ(rig.peer.err().find("Trap email = "), std::string::npos);
    } else {
        EXPECT_NE(rig.peer.out().find("do_trap: index_len=0 item_cnt=0 unix_msg=" + body), std::string::npos)
            << rig.peer.out();
        EXPECT_NE(rig.peer.err().find("Trap email = " + body), std::string::npos) << rig.peer.err();
    }
}

// A mail file that cannot be written stops the later commands of that
// trap, not the trap itself.
TEST(FAMILY_SUITE(PeerTraps), UnwritableMailFileSkipsTheLaterCommands) {
    peer_rig rig([](const scoped_root &root, uint16_t base) {
        std::string conf = two_mail_commands(root, base);
        std::filesystem::remove_all(root.path("/tmp"));
        root.write("/tmp", "a file where the mail directory should be");
        return conf;
    });
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    trap_record t = short_trap(6021, "lost mail");
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_TRAP, t.payload, t.count));
    ASSERT_TRUE(rig.peer.wait_err(SENDER_DONE, 10s)) << rig.peer.err();
    EXPECT_EQ(rig.peer.count_err("send_mail: Can't open file"), 1u) << rig.peer.err();
    EXPECT_TRUE(fake_mails(rig.root->dir()).empty());
}

// Item positions the received count cannot hold: nothing is read past it.
TEST(FAMILY_SUITE(PeerTraps), TrapWhoseItemsOverrunTheMessageIsDropped) {
    peer_rig rig(two_mail_commands);
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    int count = 0;
    for (int32_t n : {1000, -1}) {
        SCOPED_TRACE(n);
        trap_record t = short_trap(6022, "x", n);
        count = t.count;
        ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_TRAP, t.payload, t.count));
    }
    const std::string dropped = ": trap message of " + std::to_string(count) + " bytes with ";
    ASSERT_TRUE(rig.peer.wait_err(dropped + "-1 items dropped\n", 10s)) << rig.peer.err();
    EXPECT_EQ(rig.peer.count_err(dropped + "1000 items dropped\n"), 1u) << rig.peer.err();
    EXPECT_EQ(rig.peer.count_err(SENDER_DONE), 0u);
    EXPECT_TRUE(fake_mails(rig.root->dir()).empty());
}

TEST(FAMILY_SUITE(PeerTraps), DumpPrintsTheObjectOrSaysItIsMissing) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string name = KINDS.later_scalar;
    ASSERT_TRUE(write_kind_obj(name, {}));
    const std::string missing = "health/nosuch";
    for (const std::string &n : {name, missing})
        ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_DUMP_OBJECT, n + '\0',
                                    MAIL_HDR_SIZE + static_cast<int>(n.size()) + 1));
    const std::string said = "Can't find object: " + missing + "\n";
    for (auto end = test_clock::now() + 10s; rig.peer.out().find(said) == std::string::npos && test_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    const std::string out = rig.peer.out();
    EXPECT_NE(out.find("*** " + name + " - " + registry_file(name) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(kind_of(name).items[0].name), std::string::npos) << "with its items: " << out;
    EXPECT_NE(out.find(said), std::string::npos) << out;
}

// A local SNMP daemon that takes the trap's queries and never answers.
struct silent_daemon {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    silent_daemon() {
        sockaddr_in a = loopback_address(0);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~silent_daemon() { close(fd); }
    // Whether a query came within `wait` (it is taken).
    bool query(std::chrono::milliseconds wait) {
        pollfd p{fd, POLLIN, 0};
        char buf[1500];
        return poll(&p, 1, static_cast<int>(wait.count())) == 1 && recv(fd, buf, sizeof buf, 0) >= 0;
    }
};

TEST(FAMILY_SUITE(PeerTraps), LocalQueriesOfATrapAreShortAndNeverHoldTheShutdown) {
    silent_daemon local;
    // The SNMP library's own time-out and retries (1 s, 5) are not the
    // Peer Manager's: only the port is configured.
    peer_rig rig([&](const scoped_root &root, uint16_t base) {
        root.write("/localsnmp/snmp.conf", "defaultPort " + std::to_string(local.port) + "\n");
        setenv("SNMPCONFPATH", root.path("/localsnmp").c_str(), 1);
        return "vlxXSocketBase " + std::to_string(base) + "\n";
    });
    unsetenv("SNMPCONFPATH");
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    trap_record t = short_trap(6020, "x");
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_TRAP, t.payload, t.count));
    ASSERT_TRUE(local.query(10s)) << "the first query (sysName.0)";
    rig.peer.signal(SIGTERM);
    EXPECT_EQ(rig.peer.wait_exit(20s), 1);
    EXPECT_FALSE(local.query(0ms)) << "no retry, and no query once the shutdown signal came";
}

TEST(FAMILY_SUITE(PeerTraps), DumpReadsOnlyObjectFilesInsideTheRegistry) {
    peer_rig rig;
    ASSERT_TRUE(rig.ready()) << rig.peer.err();
    const std::string name = KINDS.later_scalar;
    ASSERT_TRUE(write_kind_obj(name, {}));
    // A good object file outside the registry, and a FIFO in an object
    // file's place, which would hold the mail loop in open() for good.
    const std::string outside = rig.root->dir() + "/outside";
    std::filesystem::copy_file(registry_file(name), outside);
    const std::string group = name.substr(0, name.find('/'));
    ASSERT_EQ(mkfifo(registry_file(group + "/fifo").c_str(), 0600), 0);
    std::string up;  // from the registry root to VLX_ROOT
    for (std::filesystem::path p = registry_root(); p != rig.root->dir() && p.has_relative_path(); p = p.parent_path())
        up += "../";
    const std::string refused[] = {up + "outside", outside, group + "/" + up + "../outside", group + "/fifo"};
    for (const std::string &n : refused)
        ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 1, C_DUMP_OBJECT, n + '\0',
                                    MAIL_HDR_SIZE + static_cast<int>(n.size()) + 1));
    ASSERT_TRUE(rig.agents.send(PEER_MAIN_MBOX, 4242, 2, C_DEBUG, "", MAIL_HDR_SIZE));
    ASSERT_TRUE(rig.peer.wait_err("read_mail: received DEBUG on\n", 10s)) << "the loop went on: " << rig.peer.err();
    const std::string out = rig.peer.out();
    for (const std::string &n : refused) EXPECT_NE(out.find("Can't find object: " + n + "\n"), std::string::npos) << n;
    EXPECT_EQ(out.find("*** "), std::string::npos) << "no object printed: " << out;
}

}  // namespace

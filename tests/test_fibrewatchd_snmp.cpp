// The whole road for the fibre channel array agent: the bundled storage
// scenario, fibrewatchd writing its files, the storage Peer Manager and the
// machine's snmpd with our module answering an SNMP manager.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "family.h"
#include "peer_harness.h"
#include "platform/platform.h"
#include "registry_files.h"
#include "snmp/client.h"
#include "snmp/snmpd.h"
#include "text_file.h"

namespace {

using snmptest::run_tool;
using snmptest::Snmpd;
using snmptest::SnmpdOptions;
using snmptest::ToolRun;

const std::string FCA = "1.3.6.1.4.1.32473.16";
const std::string MODULE_TABLE = FCA + ".2.1.4.2.1";

// fibrewatchd under the test's root on the bundled storage scenario.
class fibre_agent {
public:
    fibre_agent(const scoped_root &root, const std::vector<std::string> &options)
        : log_path_(root.dir() + "/fibrewatchd.log") {
        const std::string scenario = std::string(VLX_SOURCE_DIR) + "/platform/scenarios/healthy-storage.json";
        std::vector<std::string> args = {"fibrewatchd"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ != 0) return;
        int fd = ::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("VLX_ROOT", root.dir().c_str(), 1);
        setenv(PLAT_SCENARIO_ENV, scenario.c_str(), 1);
        execv(FIBREWATCHD, argv.data());
        _exit(127);
    }
    ~fibre_agent() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string log() const { return read_text_file(log_path_); }

private:
    pid_t pid_ = -1;
    std::string log_path_;
};

class FibrewatchdSnmp : public testing::Test {
protected:
    std::unique_ptr<scoped_root> root = make_queue_root();
    uint16_t base = pick_base_port();
    std::unique_ptr<Snmpd> snmpd;
    std::unique_ptr<peer_process> peer;
    std::unique_ptr<queue_agent> agents;
    std::unique_ptr<fibre_agent> agent;

    void SetUp() override {
        root->make_dir(REGISTRY_ROOT);
        SnmpdOptions o;
        o.vlx_root = root->dir();
        o.base_port = base;
        snmpd = std::make_unique<Snmpd>(o);
        peer = std::make_unique<peer_process>(*root);
        agents = std::make_unique<queue_agent>(*root);
        ASSERT_TRUE(peer->start());
        ASSERT_TRUE(snmpd->wait_served(snmptest::parse_oid(made_up_oid(mib_group_table[0].group, 1)), true, 10000))
            << peer->err() << snmpd->log();
        ASSERT_TRUE(agents->open());
        agent = std::make_unique<fibre_agent>(*root, std::vector<std::string>{"-p", "30", "-c", "unused"});
        ASSERT_TRUE(peer->wait_err("fibrewatchd", 20s)) << "the agent connected: " << peer->err() << agent->log();
    }
    void TearDown() override {
        agent.reset();
        if (peer) {
            peer->signal(SIGKILL);
            peer->wait_exit(5s);
        }
        if (agents) agents->remove_queue();
    }
    ToolRun tool(const std::string &name, const std::vector<std::string> &args) {
        std::vector<std::string> argv = {name, "-v2c", "-c", "public", "-On", "-r0", "-t30", snmpd->address()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_tool(argv);
    }
};

TEST_F(FibrewatchdSnmp, AWalkShowsTheAgentsModuleRows) {
    const ToolRun walk = tool("snmpwalk", {MODULE_TABLE});
    ASSERT_EQ(walk.status, 0) << walk.err;
    const std::vector<std::string> expected = {
        "." + MODULE_TABLE + ".1.0 = Counter32: 0",
        "." + MODULE_TABLE + ".1.1 = Counter32: 1",
        "." + MODULE_TABLE + ".2.0 = \"\"",
        "." + MODULE_TABLE + ".2.1 = \"\"",
        "." + MODULE_TABLE + ".4.0 = Hex-STRING: 00 00 00 00 00 00 00",
    };
    for (const std::string &line : expected) EXPECT_NE(walk.out.find(line), std::string::npos) << line << "\n" << walk.out;
    const ToolRun get = tool("snmpget", {MODULE_TABLE + ".1.1"});
    EXPECT_NE(get.out.find("Counter32: 1"), std::string::npos) << get.out << get.err;
}

}  // namespace

// Every agent program on hostile simulated hardware, meant for the build
// with AddressSanitizer and UBSan (VLX_SANITIZE; README, Fuzzing): each
// starts on its healthy scenario, polls every second, and after its first
// polls its hardware turns hostile: every number and every byte of its
// devices' sections at an edge value (counts beyond any buffer among them),
// every request of its nodes failing, or its nodes gone. A sanitizer report
// in its log, an end by a signal or an exit status other than 0 (the stop
// this test asks for) or 1 (an end the agent logged) fails the run, as does
// a group directory left behind.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "any_agent.h"
#include "healthy_scenario.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Each agent program's device sections of the scenario.
struct hostile_agent {
    const char *name;
    std::vector<const char *> sections;
};

const hostile_agent AGENTS[] = {
    {"vitalsd", {"ccsm", "cecc", "casr", "cevt", "cdt", "firmware"}},
    {"hwinventd", {"firmware", "memory", "cmca", "pci_bios", "ports", "port_models", "meminfo", "cmos"}},
    {"mgmtboardd", {"crqd"}},
    {"arraywatchd", {"arx", "nqdev", "vrnpci"}},
    {"fibrewatchd", {"fca"}},
};

enum hostile_kind { ZERO, WORDS, ALL_ONES, FAULTS, NODES_GONE };
const char *const KIND_NAMES[] = {"Zero", "Words", "AllOnes", "Faults", "NodesGone"};

// Every number of `j` as `number`, every {"hex": ...} byte string as
// `byte` repeated to its length.
void set_edges(json &j, uint64_t number, const char *byte) {
    if (j.is_number()) {
        j = number;
    } else if (j.is_object() && j.contains("hex") && j["hex"].is_string()) {
        const std::string hex = j["hex"];
        std::string out;
        for (size_t n = 0, digits = 0; n < hex.size(); ++n)
            if (std::isxdigit(static_cast<unsigned char>(hex[n])) && ++digits % 2 == 0) out += std::string(byte) + " ";
        j["hex"] = out;
    } else if (j.is_structured()) {
        for (auto &e : j) set_edges(e, number, byte);
    }
}

// The device nodes of the agent's sections as the scenario has them.
std::vector<std::string> nodes_of(const hostile_agent &a, const json &doc) {
    std::vector<std::string> out;
    for (const char *s : a.sections) {
        const std::string sec = s;
        if (sec == "arx" || sec == "nqdev") {
            const json &c = doc[sec]["controllers"];
            for (size_t n = 0; n < c.size(); ++n) out.push_back("/dev/" + sec + "/c" + std::to_string(n) + "d0");
        } else if (sec == "fca") {
            for (const auto &d : doc["fca"]["disks"].items())
                out.push_back(std::string("/dev/sd") + char('a' + std::stoi(d.key())));
        } else if (sec == "firmware" || sec == "memory") {
            out.push_back(sec == "firmware" ? "/dev/vrnhealth/crom" : "/dev/mem");
        } else if (doc.contains(sec) && sec != "vrnpci" && sec.rfind("port", 0) != 0 && sec != "meminfo" &&
                   sec != "cmos" && sec != "pci_bios") {
            out.push_back("/dev/vrnhealth/" + sec);
        }
    }
    return out;
}

json hostile(const hostile_agent &a, hostile_kind kind, const json &healthy) {
    json doc = healthy;
    const std::vector<std::string> nodes = nodes_of(a, healthy);
    switch (kind) {
    case ZERO:
    case WORDS:
    case ALL_ONES: {
        const uint64_t number = kind == ZERO ? 0 : kind == WORDS ? 65535 : 4294967295u;
        const char *byte = kind == ZERO ? "00" : kind == WORDS ? "7F" : "FF";
        for (const char *s : a.sections)
            if (doc.contains(s)) set_edges(doc[s], number, byte);
        break;
    }
    case FAULTS:
        doc["faults"] = json::array();
        for (const std::string &n : nodes)
            for (const char *on : {"ioctl", "read", "command", "page", "packet", "rom"})
                doc["faults"].push_back({{"node", n}, {"on", on}});
        break;
    case NODES_GONE:
        doc["absent"] = nodes;
        break;
    }
    return doc;
}

class HostileAgent : public AnyAgentTest, public testing::WithParamInterface<std::tuple<int, hostile_kind>> {
protected:
    void SetUp() override {
        AnyAgentTest::SetUp();
        // A report ends the agent with a status of its own, never 0 or 1.
        setenv("ASAN_OPTIONS", "exitcode=66:halt_on_error=1", 0);
        setenv("UBSAN_OPTIONS", "exitcode=66:halt_on_error=1:print_stacktrace=1", 0);
    }
};

}  // namespace

TEST_P(HostileAgent, NoSanitizerReportNoCrashNoFileLeft) {
    const hostile_agent &h = AGENTS[std::get<0>(GetParam())];
    const agent_program_info &a = agent_program(h.name);
    const hostile_kind kind = std::get<1>(GetParam());
    const json healthy = bundled_scenario(a.scenario);
    scenario(healthy);
    start(a, {"-p", "1"});
    std::this_thread::sleep_for(std::chrono::seconds(3));
    scenario(hostile(h, kind, healthy));
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    if (agent > 0) kill(agent, SIGTERM);
    const int status = wait_exit(20000);
    const std::string log = agent_log();
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(log.find(report), std::string::npos) << log;
    EXPECT_TRUE(status == 0 || status == 1) << "status " << status << "\n" << log;
    EXPECT_FALSE(fs::exists(root + a.group)) << log;
}

INSTANTIATE_TEST_SUITE_P(Agents, HostileAgent,
                         testing::Combine(testing::Range(0, int(std::size(AGENTS))),
                                          testing::Values(ZERO, WORDS, ALL_ONES, FAULTS, NODES_GONE)),
                         [](const testing::TestParamInfo<HostileAgent::ParamType> &i) {
                             return std::string(AGENTS[std::get<0>(i.param)].name) + KIND_NAMES[std::get<1>(i.param)];
                         });

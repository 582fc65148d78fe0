// A private root for a test that runs any agent program on the simulated
// platform (the test plays the server family's Peer Manager; the storage
// agents run unconnected): the scenario file, and what an agent may leave
// behind when a test ends early (the agent, the board agent's pass-through
// child, the shared segment) cleared away.
#pragma once

#include <signal.h>
#include <sys/shm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent_harness.h"
#include "common/paths.h"
#include "common/segment.h"
#include "platform/platform.h"
#include "text_file.h"

// The agent programs of this build: how each is started and where its
// files lie (the test names each program by a macro of its name).
struct agent_program_info {
    const char *program;
    const char *name;
    const char *scenario;   // its bundled scenario
    const char *group;      // its group directory under the root
};

inline constexpr agent_program_info AGENT_PROGRAMS[] = {
    {VITALSD, "vitalsd", "healthy-server.json", "/var/spool/varnel/server/registry/health"},
    {HWINVENTD, "hwinventd", "healthy-server.json", "/var/spool/varnel/server/registry/stdeq"},
    {MGMTBOARDD, "mgmtboardd", "healthy-server.json", "/var/spool/varnel/server/registry/crqb"},
    {ARRAYWATCHD, "arraywatchd", "healthy-storage.json", "/var/spool/varnel/storage/registry/arx"},
    {FIBREWATCHD, "fibrewatchd", "healthy-storage.json", "/var/spool/varnel/storage/registry/fca"},
};

inline const agent_program_info &agent_program(const std::string &name) {
    for (const agent_program_info &a : AGENT_PROGRAMS)
        if (a.name == name) return a;
    throw std::invalid_argument(name);
}

class AnyAgentTest : public AgentHarness {
protected:
    void SetUp() override {
        AgentHarness::SetUp();
        std::filesystem::create_directories(vlx_path(SEHESHM_KEY_PATH));
        setenv(PLAT_SCENARIO_ENV, (root + "/scenario.json").c_str(), 1);
    }
    void TearDown() override {
        if (agent > 0) {
            kill(agent, SIGKILL);
            wait_exit();
        }
        end_pass_through_child();
        const int id = shmget(seheshm_key(), 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        unsetenv(PLAT_SCENARIO_ENV);
        AgentHarness::TearDown();
    }
    // The board agent's pass-through child outlives the agent: ended here.
    void end_pass_through_child() {
        const std::string pid_file = root + "/var/run/varnel/mgmtboardd-passthru.pid";
        const int child = std::atoi(read_text_file(pid_file).c_str());
        if (child > 0) kill(child, SIGKILL);
        std::filesystem::remove(pid_file);
    }
    // Starts the program with `options`.
    void start(const agent_program_info &a, const std::vector<std::string> &options) {
        std::vector<std::string> args{a.name};
        args.insert(args.end(), options.begin(), options.end());
        start_program(a.program, args);
    }
    // Replaces the scenario whole (written beside it, then renamed).
    void scenario(const nlohmann::json &doc) {
        const std::string path = root + "/scenario.json";
        std::ofstream(path + ".tmp") << doc.dump(1);
        std::filesystem::rename(path + ".tmp", path);
    }
};

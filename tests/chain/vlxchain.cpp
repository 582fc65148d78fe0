// vlxchain: the demo's chain on the bundled simulated machines. Under a
// private root it starts snmpd with our module, a trap sink, and for each
// family asked for its Peer Manager and agents; when all is up it writes
// what a caller needs to a file (shell assignments), then runs until
// SIGINT or SIGTERM, stops everything in order and removes the root.
// Exit status 0 when everything ran until stopped and nothing was left
// behind, 1 otherwise, 2 for a wrong command line.
//
//   vlxchain [--family server|storage|both] [--scenario FILE]
//            [--storage-scenario FILE] [--env FILE]
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "chain/launcher.h"
#include "scoped_root.h"
#include "seheshm.h"
#include "text_file.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The agents of each family in the order they start. Adding an agent to the
// demo adds its row (and its program to VLXCHAIN_AGENTS in
// tests/CMakeLists.txt).
struct agent_row {
    const chain_family *family;
    const char *name;
    const char *program;
    std::vector<std::string> options;
    std::vector<std::string> ready;   // files under the family's registry: its first objects
    std::vector<std::string> groups;  // group directories it removes when it stops
};

const agent_row agents[] = {
    {&chain_server_family, "vitalsd", VITALSD, {"-p", "30"}, {"health/health_rev"}, {"health"}},
    // Beside the health agent: the two share the segment of the processor handshake.
    {&chain_server_family, "hwinventd", HWINVENTD, {"-p", "30"}, {"stdeq/common.1"}, {"stdeq"}},
    // Its first poll reads the board's controller, ports and event log.
    {&chain_server_family, "mgmtboardd", MGMTBOARDD, {"-p", "30"}, {"crqb/comm.2", "crqb/event.1"}, {"crqb"}},
    {&chain_storage_family, "arraywatchd", ARRAYWATCHD, {"-p", "2"}, {"arx/misc"}, {"arx", "stsys"}},
    // Polls once before it connects.
    {&chain_storage_family, "fibrewatchd", FIBREWATCHD, {"-p", "30", "-c", "demo"}, {"fca/common.1"}, {"fca"}},
};

// The board agent's SNMP pass-through child outlives the agent: it is
// stopped with the others.
constexpr const char *PASSTHRU_PID_FILE = "/var/run/varnel/mgmtboardd-passthru.pid";

volatile sig_atomic_t stop_signal = 0;
void on_signal(int sig) { stop_signal = sig; }

constexpr const char *USAGE =
    "usage: vlxchain [--family server|storage|both] [--scenario FILE] [--storage-scenario FILE] [--env FILE]\n";

[[noreturn]] void usage_error(const std::string &what) {
    std::cerr << "vlxchain: " << what << "\n" << USAGE;
    std::exit(2);
}

// A root whose families' queue keys and shared segment key no one on the
// machine uses yet (the keys keep only a few bits of the key path's inode).
std::unique_ptr<scoped_root> make_root() {
    for (int attempt = 0; attempt < 64; ++attempt) {
        auto root = std::make_unique<scoped_root>("/tmp/vlxdemo");
        bool free = true;
        for (const chain_family *f : chain_families) {
            root->make_dir(f->queue_key_path);
            int key = f->queue_key(root->dir());
            free = free && key != -1 && msgget(key, 0) == -1 && errno == ENOENT;
        }
        key_t seg = ftok(root->path(SEHESHM_KEY_PATH).c_str(), SEHESHM_KEY_PROJECT);
        if ((free && shmget(seg, 0, 0) == -1 && errno == ENOENT) || attempt == 63) return root;
    }
    return nullptr;
}

bool wait_files(const std::string &dir, const std::vector<std::string> &files) {
    return wait_until([&] {
        for (const std::string &f : files)
            if (!fs::exists(dir + "/" + f)) return false;
        return true;
    }, 60s);
}

// Starts snmpd, the trap sink and each family's Peer Manager and agents;
// what did not come up ("" when all did).
std::string start_all(chain_launcher &chain, scoped_root &root, const std::vector<const chain_family *> &families,
                      std::vector<std::string> &dirs) {
    const std::string &r = root.dir();
    auto failed = [&](const std::string &what, const std::string &log_name) {
        return what + " did not come up; its log:\n" + read_text_file(chain.log_path(log_name));
    };
    // The board-ID database that the standard equipment agent names boards from.
    root.make_dir("/opt/varnel/server/etc");
    fs::copy_file(VLX_SOURCE_DIR "/agents/stdeq/vrnbssa.txt", r + "/opt/varnel/server/etc/vrnbssa.txt");
    chain.start_snmpd();
    const std::string port = std::to_string(chain.snmpd().port());
    // The board's pass-through child relays the board's requests to this snmpd.
    std::ofstream(r + "/opt/varnel/vlx.conf", std::ios::app) << "vlxXSnmpdPort " << port << "\n";
    // The Peer Managers' traps go to the trap sink; the local daemon they ask
    // for sysName is this snmpd.
    const std::string sink = chain.start_trap_sink(r + "/log/traps.log");
    root.write("/snmpconf/snmpd.conf", "trapsink " + sink + "\n");
    root.write("/snmpconf/snmp.conf", "defaultPort " + port + "\n");
    for (const chain_family *f : families) {
        const std::string sim = r + "/" + f->name + "-scenario.json";
        const chain_env env = {{"VLX_SIM_SCENARIO", sim}, {"SNMPCONFPATH", r + "/snmpconf"}};
        if (!chain.start_peer(*f, env)) return failed(std::string("the ") + f->name + " Peer Manager", f->peer_name);
        for (const agent_row &a : agents) {
            if (a.family != f) continue;
            if (stop_signal) return "stopped while starting";
            std::vector<std::string> args = {a.name};
            args.insert(args.end(), a.options.begin(), a.options.end());
            chain.start(a.name, a.program, args, {{"VLX_SIM_SCENARIO", sim}});
            for (const std::string &g : a.groups) dirs.push_back(f->registry_root + ("/" + g));
            if (!wait_files(r + f->registry_root, a.ready)) return failed(a.name, a.name);
        }
        if (f == &chain_server_family) {
            const std::string pid_file = root.path(PASSTHRU_PID_FILE);
            if (!wait_until([&] { return !read_text_file(pid_file).empty(); }, 60s))
                return failed("mgmtboardd's pass-through child", "mgmtboardd");
            chain.adopt("mgmtboardd-passthru", std::stoi(read_text_file(pid_file)));
        }
    }
    return "";
}

// Shell assignments of what the caller needs, written whole or not at all.
void write_env(const std::string &file, chain_launcher &chain, const std::vector<const chain_family *> &families) {
    std::string names;
    std::ofstream out(file + ".new");
    out << "root=" << chain.root() << "\nport=" << chain.snmpd().port() << "\ntrap_log=" << chain.root()
        << "/log/traps.log\n";
    for (const chain_family *f : families) {
        names += (names.empty() ? "" : " ") + std::string(f->name);
        std::string groups;
        for (int g : f->groups) groups += (groups.empty() ? "" : " ") + std::to_string(g);
        out << f->name << "_groups=\"" << groups << "\"\n"
            << f->name << "_scenario=" << chain.root() << "/" << f->name << "-scenario.json\n";
    }
    out << "families=\"" << names << "\"\nenterprise=1.3.6.1.4.1." << families.front()->enterprise << "\n";
    out.close();
    fs::rename(file + ".new", file);
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<const chain_family *> families = {&chain_server_family, &chain_storage_family};
    std::string scenario = VLX_SOURCE_DIR "/platform/scenarios/healthy-server.json";
    std::string storage_scenario = VLX_SOURCE_DIR "/platform/scenarios/healthy-storage.json";
    std::string env_file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (i + 1 >= argc) usage_error("unknown option or missing value: " + a);
        const std::string v = argv[++i];
        if (a == "--family" && v == "server") families = {&chain_server_family};
        else if (a == "--family" && v == "storage") families = {&chain_storage_family};
        else if (a == "--family" && v == "both") {}
        else if (a == "--scenario") scenario = fs::absolute(v);
        else if (a == "--storage-scenario") storage_scenario = fs::absolute(v);
        else if (a == "--env") env_file = fs::absolute(v);
        else usage_error("unknown option " + a + " " + v);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

    auto root = make_root();
    const std::string dir = root->dir();
    chain_launcher chain(dir, chain_base_port());
    std::vector<std::string> dirs;
    std::string failure;
    try {
        // Each family's programs see their own simulated machine.
        fs::copy_file(scenario, dir + "/server-scenario.json");
        fs::copy_file(storage_scenario, dir + "/storage-scenario.json");
        failure = start_all(chain, *root, families, dirs);
        if (failure.empty() && !env_file.empty()) write_env(env_file, chain, families);
    } catch (const std::exception &e) {
        failure = e.what();
    }
    // Until a signal, watching that every program still runs.
    while (failure.empty() && !stop_signal) {
        for (const std::string &name : chain.ended())
            failure += name + " has ended; its log:\n" + read_text_file(chain.log_path(name));
        struct timespec ts = {0, 200 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    if (!failure.empty()) std::cerr << "vlxchain: " << failure << "\n";
    std::vector<std::string> left = chain.stop(families, dirs);
    bool server = families.front() == &chain_server_family;
    key_t seg = ftok(root->path(SEHESHM_KEY_PATH).c_str(), SEHESHM_KEY_PROJECT);
    if (server && seg != -1 && shmget(seg, 0, 0) != -1) left.push_back("the shared segment");
    root.reset();
    if (fs::exists(dir)) left.push_back(dir);
    if (!left.empty()) {
        std::cerr << "vlxchain: left behind:";
        for (const std::string &l : left) std::cerr << " " << l;
        std::cerr << "\n";
        return 1;
    }
    std::cout << "Stopped; " << dir << " removed, nothing left behind.\n";
    return failure.empty() ? 0 : 1;
}

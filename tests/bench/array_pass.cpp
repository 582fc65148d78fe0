/*
 * Builds a synthetic drive array and times the agent's poll over it. The scenario functions lay
 * drives out as JSON, start_agent writes that document to disk and points the agent at it through
 * environment variables, and one_pass then runs a single poll. start_agent has to come before
 * one_pass, since it sets the root and creates the group's state. Files written by a pass are
 * recognised by their modification time, which one_pass sets to 0 beforehand.
 */
#include "array_pass.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "agents/array/poll.h"
#include "agents/array/state.h"
#include "common/agent.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// 8 * 16 - 3 = 125, so a full controller ends at bus 7, target 12, and targets 13 to 15 of that
// bus stay empty.
constexpr int PER_CTLR = BUSES * PER_BUS - 3;   // a few empty positions per controller

json drivers(const json &arx_controllers) {
    return {{"arx", {{"version", 0x020814}, {"controllers", arx_controllers}}},
            {"nqdev", {{"version", 0x010500}, {"controllers", json::array()}}}};
}

// Sets every file's time to 0, so that the files a pass writes can be told.
void age_files(const std::string &dir) {
    const timespec zero[2] = {{0, 0}, {0, 0}};
    for (const auto &e : fs::directory_iterator(dir)) utimensat(AT_FDCWD, e.path().c_str(), zero, 0);
}
// Counts the files whose time is no longer 0, which means something only after age_files has run
// on the same directory. A file that cannot be examined is not counted.
int written_files(const std::string &dir) {
    int n = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        struct stat s{};
        if (stat(e.path().c_str(), &s) == 0 && s.st_mtim.tv_sec != 0) ++n;
    }
    return n;
}

}  // namespace

// Rounds up: 125 drives need 1 controller, 126 need 2, and 0 need none.
int controllers_for(int drives) { return (drives + PER_CTLR - 1) / PER_CTLR; }

json scenario(int drives, unsigned reads) {
    json ctlrs = json::array();
    // Each controller is filled before the next one starts, so only the last can be partly filled:
    // 130 drives give 125 and 5.
    for (int n = 0, left = drives; left > 0; ++n) {
        const int here = left < PER_CTLR ? left : PER_CTLR;
        left -= here;
        json c = {{"board_id", "0x5A4E4050"}, {"firmware", "2.50"}, {"bus_addressing", true}, {"buses", BUSES},
                  {"drives_per_bus", PER_BUS}, {"pci", {{"bus", 0}, {"device", n + 1}, {"function", 0}}},
                  {"accelerator", {{"flags", 1}, {"batteries", 2}}},
                  {"storage_boxes", json::array({json{{"bus", 0}}, json{{"bus", 1}}, json{{"bus", 2}}, json{{"bus", 3}}})}};
        json pds = json::array();
        std::vector<json> members(LDRIVES, json::array());
        for (int i = 0; i < here; ++i) {
            const int bus = i / PER_BUS, target = i % PER_BUS;
            char serial[24];
            std::snprintf(serial, sizeof serial, "BN%02d%04d", n, i);
            pds.push_back({{"bus", bus}, {"target", target}, {"model", "FD9100 9.1GB"}, {"serial", serial},
                           {"firmware", "B013"}, {"blocks", 17783240}, {"monitored", true}, {"transfer", 140},
                           {"counters", {{"reads", reads + i}, {"writes", reads * 2}, {"ref_minutes", 60 * reads}}},
                           {"functional", {{70, 70}, {70, 71}, {70, 72}}},
                           {"thresholds", {{"ref_minutes", 600000}, {"hard_read_errs", 20}}}});
            // Spreads the drives evenly over the logical drives in runs of neighbours. With 125
            // drives, 0 to 7 go to set 0 and drive 8 to set 1 (8 * 16 / 125 = 1). With fewer than
            // 16 drives some sets stay empty, and those are left out below.
            members[size_t(i * LDRIVES / here)].push_back({{"bus", bus}, {"target", target}});
        }
        c["physical_drives"] = pds;
        json lds = json::array();
        for (const json &m : members)
            if (!m.empty()) lds.push_back({{"status", 0}, {"blocks", 1000000}, {"block_size", 512}, {"members", m}});
        c["logical_drives"] = lds;
        ctlrs.push_back(c);
    }
    return drivers(ctlrs);
}

json bare_scenario(int drives) {
    // A controller's node exists for any entry that is not null.
    json ctlrs = json::array();
    for (int n = controllers_for(drives); n > 0; --n) ctlrs.push_back(json::object());
    return drivers(ctlrs);
}

void write_scenario(const std::string &path, const json &doc) {
    // The temporary stream is closed at the end of this statement, so the whole document is
    // written out before the rename puts it in place.
    std::ofstream(path + ".tmp") << doc.dump();
    fs::rename(path + ".tmp", path);
}

void start_agent(const std::string &root, const json &doc, vlxsim::sim_ioctl_fn ioctl) {
    setenv("VLX_ROOT", root.c_str(), 1);
    const std::string scen = root + "/scenario.json";
    setenv(PLAT_SCENARIO_ENV, scen.c_str(), 1);
    write_scenario(scen, doc);
    plat_reset();
    vlxsim::register_family({"/dev/arx/c%dd0", "arx", "controllers", ioctl, nullptr});
    prog_name = "array_bench";
    set_poll_period(30);
    trap_state = -1;   // traps off: a healthy pass raises none anyway
    arx_group().create();
}

// Counts all threads of the process and leaves out time spent blocked, so a difference of two
// readings shows work done, not elapsed time.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long status_kb(const char *field) {
    std::FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(field);
    // The colon test makes the name match in full, so a field that merely begins another one's
    // name is passed over. The first match ends the loop.
    while (kb < 0 && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::strtol(line + n + 1, nullptr, 10);
    std::fclose(f);
    return kb;
}

pass_result one_pass() {
    const std::string dir = arx_dir();
    // Done before the clock is read, so that resetting the times is not charged to the pass.
    // Counting the files likewise comes after the second reading.
    age_files(dir);
    const double t0 = cpu_ms();
    if (do_arx() != 0) std::fprintf(stderr, "array_bench: the poll failed\n");
    const double t1 = cpu_ms();
    return {t1 - t0, written_files(dir)};
}

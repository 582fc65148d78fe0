// One poll pass of the drive array agent over a large simulated storage
// server: controllers behind both array drivers, each with 8 buses of 16
// positions, storage boxes, logical drives and 1000 physical drives in all.
// It prints the CPU time of a pass, the peak RSS and the files the pass
// wrote, for a pass where nothing changed and for one where every drive's
// counters moved, and where the time of a pass goes: the agent's own work,
// the simulated controllers answering its commands, and the writes.
//
//   array_bench [--drives N] [--passes N]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/array/common.h"
#include "agents/array/poll.h"
#include "common/agent.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int BUSES = 8, PER_BUS = 16, LDRIVES = 16;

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

// The scenario: `drives` drives spread over as few arx controllers as hold
// them; `reads` moves every counter.
json scenario(int drives, unsigned reads) {
    json doc = {{"arx", {{"version", 0x020814}, {"controllers", json::array()}}},
                {"nqdev", {{"version", 0x010500}, {"controllers", json::array()}}}};
    const int per_ctlr = BUSES * PER_BUS - 3;   // a few empty positions per controller
    for (int n = 0, left = drives; left > 0; ++n) {
        const int here = left < per_ctlr ? left : per_ctlr;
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
            members[size_t(i * LDRIVES / here)].push_back({{"bus", bus}, {"target", target}});
        }
        c["physical_drives"] = pds;
        json lds = json::array();
        for (const json &m : members)
            if (!m.empty()) lds.push_back({{"status", 0}, {"blocks", 1000000}, {"block_size", 512}, {"members", m}});
        c["logical_drives"] = lds;
        doc["arx"]["controllers"].push_back(c);
    }
    return doc;
}

void write_scenario(const std::string &path, const json &doc) {
    std::ofstream(path + ".tmp") << doc.dump();
    fs::rename(path + ".tmp", path);
}

// The controllers' answers replayed: each command's reply as the simulated
// controller gave it, kept by node, code, unit and block and given back
// byte for byte, so that a timed pass measures the agent and not the
// simulation's scenario reading. `refill` asks the controller model again
// for every kept command (after the scenario changed).
struct replay {
    static std::map<std::string, std::vector<uint8_t>> &kept() {
        static std::map<std::string, std::vector<uint8_t>> k;
        return k;
    }
    // The pass-through commands answered so far.
    static long &calls() {
        static long n = 0;
        return n;
    }
    static std::string key(const std::string &node, uint8_t code, uint8_t unit, uint32_t block) {
        return node + " " + std::to_string(code) + " " + std::to_string(unit) + " " + std::to_string(block);
    }
    static int ioctl(vlxsim::SimNode &node, unsigned long request, unsigned long arg) {
        auto *rec = reinterpret_cast<uint8_t *>(arg);
        if (request == ARX_GET_PCI_INFO) {
            // The location too is kept: the model reads the scenario for it.
            static std::map<std::string, std::vector<uint8_t>> where;
            auto w = where.find(node.path);
            if (w == where.end()) {
                std::vector<uint8_t> loc(ARX_PCI_INFO_SIZE);
                if (vlxsim::arx_ioctl(node, request, reinterpret_cast<unsigned long>(loc.data())) != 0) loc.clear();
                w = where.emplace(node.path, loc).first;
            }
            if (w->second.empty()) return vlxsim::fail(EIO);
            std::memcpy(rec, w->second.data(), ARX_PCI_INFO_SIZE);
            return 0;
        }
        if (request != ARX_PASSTHROUGH) return vlxsim::arx_ioctl(node, request, arg);
        ++calls();
        const uint8_t code = rec[0], unit = uint8_t(rec[2] & ~ARX_UNIT_FLAG);
        const uint32_t block = le32(rec + 4);
        const uint16_t len = cmd_reply_length(code);
        auto &k = kept();
        auto it = k.find(key(node.path, code, unit, block));
        if (it == k.end()) {
            std::vector<uint8_t> r(len);
            if (vlxsim::ctlr_answer(node, {code, unit, block, len}, r.data()) != 0) r.clear();
            it = k.emplace(key(node.path, code, unit, block), std::move(r)).first;
        }
        if (it->second.empty()) return vlxsim::fail(EIO);
        std::memcpy(rec + ARX_PASS_DATA, it->second.data(), len);
        return 0;
    }
    // The drives' commands are answered from the controller's entry read
    // once, the others by the whole controller model.
    static bool answer(const vlxsim::SimNode &n, const json &ctlr, const vlxsim::CtlrCommand &cmd, uint8_t *r) {
        if (vlxsim::pdrive_command(cmd.code)) {
            std::memset(r, 0, cmd.len);
            return vlxsim::pdrive_answer(ctlr, PER_BUS, cmd, r) == 0;
        }
        return vlxsim::ctlr_answer(n, cmd, r) == 0;
    }
    static void refill() {
        // Each node is looked up once: a lookup reads the whole scenario.
        std::map<std::string, std::pair<vlxsim::SimNode, json>> ctlrs;
        for (auto &[k, reply] : kept()) {
            char node[80];
            unsigned code, unit;
            unsigned long block;
            if (std::sscanf(k.c_str(), "%79s %u %u %lu", node, &code, &unit, &block) != 4) continue;
            auto c = ctlrs.find(node);
            if (c == ctlrs.end()) {
                vlxsim::SimNode n;
                if (!vlxsim::find_node(node, &n)) continue;
                c = ctlrs.emplace(node, std::pair{n, vlxsim::unit_config(n)}).first;
            }
            const uint16_t len = cmd_reply_length(uint8_t(code));
            reply.assign(len, 0);
            if (!answer(c->second.first, c->second.second, {uint8_t(code), uint8_t(unit), uint32_t(block), len},
                        reply.data()))
                reply.clear();
        }
    }
};

// Sets every file's time to 0, so that the files a pass writes can be told.
void age_files(const std::string &dir) {
    const timespec zero[2] = {{0, 0}, {0, 0}};
    for (const auto &e : fs::directory_iterator(dir)) utimensat(AT_FDCWD, e.path().c_str(), zero, 0);
}
int written_files(const std::string &dir) {
    int n = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        struct stat s{};
        if (stat(e.path().c_str(), &s) == 0 && s.st_mtim.tv_sec != 0) ++n;
    }
    return n;
}

struct pass_result {
    double cpu_ms;
    int files;
};
pass_result one_pass(const std::string &dir) {
    age_files(dir);
    const double t0 = cpu_ms();
    if (do_arx() != 0) std::fprintf(stderr, "array_bench: the poll failed\n");
    const double t1 = cpu_ms();
    return {t1 - t0, written_files(dir)};
}

// The mean CPU time of one call of `run` over `n` calls.
template <typename F>
double mean_ms(int n, F run) {
    const double t0 = cpu_ms();
    for (int i = 0; i < n; ++i) run();
    return (cpu_ms() - t0) / n;
}

}  // namespace

int main(int argc, char **argv) {
    int drives = 1000, passes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--drives")) drives = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--passes")) passes = std::atoi(argv[i + 1]);
    }
    if (drives < 1 || passes < 1) {
        std::fprintf(stderr, "usage: array_bench [--drives N] [--passes N]\n");
        return 2;
    }
    char tmpl[] = "/tmp/array_bench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("VLX_ROOT", root.c_str(), 1);
    const std::string scen = root + "/scenario.json";
    setenv(PLAT_SCENARIO_ENV, scen.c_str(), 1);
    write_scenario(scen, scenario(drives, 1000));
    plat_reset();
    vlxsim::register_family({"/dev/arx/c%dd0", "arx", "controllers", replay::ioctl, nullptr});
    prog_name = "array_bench";
    set_poll_period(30);
    trap_state = -1;   // traps off: a healthy pass raises none anyway
    arx_group().create();
    std::fflush(stderr);
    // The agent's messages would go to stderr: keep them out of the figures.
    const int err = dup(2);
    std::freopen((root + "/agent.log").c_str(), "w", stderr);

    // Polls 1 to 3 find the controllers and make the objects; 4 writes them.
    pass_result first[4];
    for (pass_result &r : first) r = one_pass(arx_dir());
    double steady = 0, moved = 0, write_ms = 0;
    int steady_files = 0, moved_files = 0;
    std::vector<mib_obj *> objs;
    for (queue_node *q = obj_list; q; q = q->next == obj_list ? nullptr : q->next)
        if (std::strstr(static_cast<mib_obj *>(q->data)->name, "/phys.")) objs.push_back(static_cast<mib_obj *>(q->data));
    long moved_commands = 0;
    for (int i = 0; i < passes; ++i) {
        const pass_result s = one_pass(arx_dir());
        steady += s.cpu_ms;
        steady_files = s.files;
        write_scenario(scen, scenario(drives, 2000 + unsigned(i)));
        replay::refill();
        const long before = replay::calls();
        const pass_result m = one_pass(arx_dir());
        moved_commands = replay::calls() - before;
        moved += m.cpu_ms;
        moved_files = m.files;
        write_scenario(scen, scenario(drives, 2000 + unsigned(i)));   // unchanged for the next steady pass
        // Writing every drive's file once, timed next to the passes so that
        // the machine's load weighs on both alike.
        const double w0 = cpu_ms();
        for (mib_obj *o : objs) log_data(o);
        write_ms += (cpu_ms() - w0) / passes;
    }

    // Where the time goes: the simulated controllers answering one pass's
    // commands, and writing every drive's file once.
    const int ctlrs = (drives + BUSES * PER_BUS - 4) / (BUSES * PER_BUS - 3);
    // One replayed command through the platform seam, as a pass sends them.
    const int fd = plat_open("/dev/arx/c0d0", O_RDONLY);
    std::vector<uint8_t> rec(arx_pass_size(LEN_RET_PHYS_STAT), 0);
    const double per_replayed = mean_ms(2000, [&] {
        std::fill(rec.begin(), rec.end(), 0);
        rec[0] = CMD_RET_PHYS_STAT;
        rec[2] = ARX_UNIT_FLAG;
        put_le32(&rec[4], 0x80000200);
        plat_ioctl(fd, ARX_PASSTHROUGH, reinterpret_cast<unsigned long>(rec.data()));
    });
    plat_close(fd);
    const double per_open = mean_ms(50, [] { plat_close(plat_open("/dev/arx/c0d0", O_RDONLY)); });
    vlxsim::SimNode node;
    vlxsim::find_node("/dev/arx/c0d0", &node);
    std::vector<uint8_t> page(LEN_RET_PHYS_STAT);
    const double per_command = mean_ms(200, [&] {
        vlxsim::ctlr_answer(node, {CMD_RET_PHYS_STAT, 0, 0x80000200, LEN_RET_PHYS_STAT}, page.data());
    });
    // What the agent itself holds: its objects, their shadow copies and the
    // drives' reply buffers and records.
    size_t held_objs = 0, held_shadows = 0, held_drives = 0;
    for (queue_node *q = obj_list; q; q = q->next == obj_list ? nullptr : q->next)
        held_objs += static_cast<mib_obj *>(q->data)->size;
    for (const auto &[key, copy] : arx().shadows) held_shadows += copy.size();
    for (const slot_drives &d : arx().drives)
        for (unsigned p = 0; p < ARX_POSITIONS; ++p)
            held_drives += (d.buf[p] ? sizeof(drive_buffers) : 0) + (d.memory[p] ? sizeof(drive_memory) : 0) +
                           (d.record[p] ? sizeof(drive_record) : 0);
    const size_t held = held_objs + held_shadows + held_drives;

    std::fflush(stderr);
    dup2(err, 2);
    std::printf("array_bench: %d physical drives on %d controllers (%d buses of %d), %d passes each\n", drives, ctlrs,
                BUSES, PER_BUS, passes);
    std::printf("  start-up polls 1-4: %.1f, %.1f, %.1f, %.1f ms CPU; files written %d, %d, %d, %d\n", first[0].cpu_ms,
                first[1].cpu_ms, first[2].cpu_ms, first[3].cpu_ms, first[0].files, first[1].files, first[2].files,
                first[3].files);
    std::printf("  pass, nothing changed:       %8.1f ms CPU, %5d files written\n", steady / passes, steady_files);
    std::printf("  pass, every drive's counters moved: %.1f ms CPU, %5d files written\n", moved / passes, moved_files);
    std::printf("  peak RSS: %ld kB (the process with the simulation and its scenario); the agent's objects,\n"
                "  shadow copies and drive buffers: %zu kB (objects %zu kB, shadow copies %zu kB, drive\n"
                "  buffers and records %zu kB)\n",
                peak_rss_kb(), held / 1024, held_objs / 1024, held_shadows / 1024, held_drives / 1024);
    const double commands = double(moved_commands);
    const double seam = commands * per_replayed + ctlrs * per_open, writes = moved_files * write_ms / double(objs.empty() ? 1 : objs.size());
    std::printf("  where the moved pass goes: %.0f commands through the platform seam at %.4f ms and %d opens\n"
                "  of a node at %.3f ms (the simulation finds the node in the scenario) = %.1f ms;\n"
                "  %d file writes = %.1f ms; the agent's own work = %.1f ms\n",
                commands, per_replayed, ctlrs, per_open, seam, moved_files, writes, moved / passes - seam - writes);
    std::printf("  the nothing-changed pass: the agent's own work = %.1f ms\n",
                steady / passes - seam - steady_files * write_ms / double(objs.empty() ? 1 : objs.size()));
    std::printf("  (the passes above replay the simulated controllers' replies; answering from the scenario\n"
                "  itself costs about %.0f commands x %.3f ms = %.1f ms a pass, the simulation's own cost)\n"
                "  writing all %zu drive files once: %.1f ms (%.3f ms a file)\n",
                commands, per_command, commands * per_command, objs.size(), write_ms,
                objs.empty() ? 0.0 : write_ms / double(objs.size()));
    fs::remove_all(root);
    return 0;
}

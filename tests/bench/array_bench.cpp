// One poll pass of the drive array agent over a large simulated storage
// server: controllers behind both array drivers, each with 8 buses of 16
// positions, storage boxes, logical drives and 1000 physical drives in all.
// It prints the CPU time of a pass, the peak RSS and the files the pass
// wrote, for a pass where nothing changed and for one where every drive's
// counters moved, and where the time of a pass goes: the agent's own work,
// the simulated controllers answering its commands, and the writes. Then it
// runs itself again as a fresh program, the agent alone: the controllers'
// replies this run recorded are replayed from a file, there is no scenario
// of the drives, and that program's peak RSS is the agent's.
//
//   array_bench [--drives N] [--passes N]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/array/poll.h"
#include "agents/array/state.h"
#include "array_alone.h"
#include "array_pass.h"
#include "array_replies.h"
#include "common/agent.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The controllers' answers replayed: each call's reply as the simulated
// controller gave it, kept by node and command (code, unit, block) and given
// back byte for byte, so that a timed pass measures the agent and not the
// simulation's scenario reading. `refill` asks the controller model again
// for every kept command (after the scenario changed).
struct replay {
    static reply_map &kept() {
        static reply_map k;
        return k;
    }
    // The pass-through commands answered so far.
    static long &calls() {
        static long n = 0;
        return n;
    }
    static int ioctl(vlxsim::sim_node &node, unsigned long request, unsigned long arg) {
        auto *rec = reinterpret_cast<uint8_t *>(arg);
        if (request == ARX_GET_PCI_INFO) {
            // The location too is kept: the model reads the scenario for it.
            auto w = kept().find({node.path, REPLY_PCI_INFO});
            if (w == kept().end()) {
                std::vector<uint8_t> loc(ARX_PCI_INFO_SIZE);
                if (vlxsim::arx_ioctl(node, request, reinterpret_cast<unsigned long>(loc.data())) != 0) loc.clear();
                w = kept().emplace(reply_key{node.path, REPLY_PCI_INFO}, loc).first;
            }
            if (w->second.empty()) return vlxsim::fail(EIO);
            std::memcpy(rec, w->second.data(), ARX_PCI_INFO_SIZE);
            return 0;
        }
        if (request != ARX_PASSTHROUGH) return vlxsim::arx_ioctl(node, request, arg);
        ++calls();
        const reply_key key{node.path, REPLY_COMMAND, rec[0], uint8_t(rec[2] & ~ARX_UNIT_FLAG), le32(rec + 4)};
        const uint16_t len = cmd_reply_length(key.code);
        auto it = kept().find(key);
        if (it == kept().end()) {
            std::vector<uint8_t> r(len);
            if (vlxsim::ctlr_answer(node, {key.code, key.unit, key.block, len}, r.data()) != 0) r.clear();
            it = kept().emplace(key, std::move(r)).first;
        }
        if (it->second.empty()) return vlxsim::fail(EIO);
        std::memcpy(rec + ARX_PASS_DATA, it->second.data(), len);
        return 0;
    }
    // The drives' commands are answered from the controller's entry read
    // once, the others by the whole controller model.
    static bool answer(const vlxsim::sim_node &n, const json &ctlr, const vlxsim::ctlr_command &cmd, uint8_t *r) {
        if (vlxsim::pdrive_command(cmd.code)) {
            std::memset(r, 0, cmd.len);
            return vlxsim::pdrive_answer(ctlr, PER_BUS, cmd, r) == 0;
        }
        return vlxsim::ctlr_answer(n, cmd, r) == 0;
    }
    static void refill() {
        // Each node is looked up once: a lookup reads the whole scenario.
        std::map<std::string, std::pair<vlxsim::sim_node, json>> ctlrs;
        for (auto &[k, reply] : kept()) {
            if (k.kind != REPLY_COMMAND) continue;   // the PCI location does not move
            auto c = ctlrs.find(k.node);
            if (c == ctlrs.end()) {
                vlxsim::sim_node n;
                if (!vlxsim::find_node(k.node, &n)) continue;
                c = ctlrs.emplace(k.node, std::pair{n, vlxsim::unit_config(n)}).first;
            }
            const uint16_t len = cmd_reply_length(k.code);
            reply.assign(len, 0);
            if (!answer(c->second.first, c->second.second, {k.code, k.unit, k.block, len}, reply.data())) reply.clear();
        }
    }
};

// The mean CPU time of one call of `run` over `n` calls.
template <typename F>
double mean_ms(int n, F run) {
    const double t0 = cpu_ms();
    for (int i = 0; i < n; ++i) run();
    return (cpu_ms() - t0) / n;
}

// The drives' objects, as (controller index, drive instance), from the
// agent's list of objects.
std::vector<std::pair<int, int>> drive_objects() {
    std::vector<std::pair<int, int>> at;
    for (queue_node *q = obj_list; q; q = q->next == obj_list ? nullptr : q->next) {
        const char *name = static_cast<mib_obj *>(q->data)->name, *tail = std::strstr(name, "/phys.");
        int x, b;
        if (tail && std::sscanf(tail, "/phys.%d.%d", &x, &b) == 2) at.emplace_back(x, b);
    }
    return at;
}

// The agent alone: its memory, its passes, and whether it wrote what this
// process's agent wrote.
void print_alone(const alone_report *r, const std::string &error, const pass_result (&first)[4], int steady_files,
                 int moved_files) {
    if (!r) {
        std::printf("  the agent alone: not measured: %s\n", error.c_str());
        return;
    }
    std::printf("  the agent alone (replies replayed from a file, no scenario of the drives): peak RSS %ld kB\n"
                "  = program and libraries at start %ld kB + the recorded replies %ld kB + the agent's data %ld kB;\n"
                "  its passes: nothing changed %.1f ms CPU, %d files written; counters moved %.1f ms CPU, %d files\n",
                r->peak_kb, r->start_kb, r->replies_kb, r->peak_kb - r->start_kb - r->replies_kb, r->steady_ms,
                r->steady_files, r->moved_ms, r->moved_files);
    bool same = r->steady_files == steady_files && r->moved_files == moved_files;
    for (int i = 0; i < 4; ++i) same = same && r->first_files[i] == first[i].files;
    if (same) std::printf("  (it wrote the files this process's agent wrote, in every poll)\n");
    else
        std::printf("  FILES WRITTEN DIFFER from this process's: start-up polls %d, %d, %d, %d; passes %d and %d\n",
                    r->first_files[0], r->first_files[1], r->first_files[2], r->first_files[3], r->steady_files,
                    r->moved_files);
    // A peak above the process's own high-water mark would be one inherited
    // from the image it was forked from.
    if (r->hwm_kb >= 0 && r->peak_kb > r->hwm_kb + 1024)
        std::printf("  (its peak RSS is not its own: its VmHWM says %ld kB)\n", r->hwm_kb);
    if (r->missing_calls == 0) return;
    std::printf("  REPLAY INCOMPLETE: %ld calls found no recorded reply and failed with EIO; the %zu not recorded:\n",
                r->missing_calls, r->missing.size());
    for (const std::string &m : r->missing) std::printf("    %s\n", m.c_str());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], AGENT_ONLY_OPTION) == 0) return agent_only_main(argc, argv);
    int drives = 1000, passes = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--drives")) drives = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--passes")) passes = std::atoi(argv[i + 1]);
    }
    if (drives < 1 || passes < 1) {
        std::fprintf(stderr, "usage: array_bench [--drives N] [--passes N]\n");
        return 2;
    }
    // Forked first, while this process holds next to nothing.
    alone_child alone;
    const bool alone_started = alone.start(drives, passes);
    char tmpl[] = "/tmp/array_bench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string scen = root + "/scenario.json";
    start_agent(root, scenario(drives, 1000), replay::ioctl);
    std::fflush(stderr);
    // The agent's messages would go to stderr: keep them out of the figures.
    const int err = dup(2);
    std::freopen((root + "/agent.log").c_str(), "w", stderr);

    // Polls 1 to 3 find the controllers and make the objects; 4 writes them.
    pass_result first[4];
    for (pass_result &r : first) r = one_pass();
    double steady = 0, moved = 0, write_ms = 0;
    int steady_files = 0, moved_files = 0;
    constexpr const mib_cat_kind *phys_kind = mib_cat_kind_find(ARX_GROUP, "phys");
    const std::vector<std::pair<int, int>> objs = drive_objects();
    long moved_commands = 0;
    for (int i = 0; i < passes; ++i) {
        const pass_result s = one_pass();
        steady += s.cpu_ms;
        steady_files = s.files;
        write_scenario(scen, scenario(drives, 2000 + unsigned(i)));
        replay::refill();
        const long before = replay::calls();
        const pass_result m = one_pass();
        moved_commands = replay::calls() - before;
        moved += m.cpu_ms;
        moved_files = m.files;
        write_scenario(scen, scenario(drives, 2000 + unsigned(i)));   // unchanged for the next steady pass
        // Writing every drive's file once, timed next to the passes so that
        // the machine's load weighs on both alike. Each object is taken
        // whole from the agent and put back as the agent keeps it.
        const double w0 = cpu_ms();
        for (const auto &[x, b] : objs)
            if (mib_obj *o = arx().objects.find(*phys_kind, {x, b})) {
                log_data(o);
                arx().objects.park(o);
            }
        write_ms += (cpu_ms() - w0) / passes;
    }
    const long process_peak_kb = peak_rss_kb();

    // Every reply the agent's calls got, in the steady state and with the
    // counters moved, for the agent run alone.
    write_scenario(scen, scenario(drives, 1000));
    replay::refill();
    const reply_map steady_replies = replay::kept();
    write_scenario(scen, scenario(drives, 2000));
    replay::refill();
    const std::string replies = root + "/replies";
    const bool recorded = write_replies(replies, steady_replies, replay::kept());

    // Where the time goes: the simulated controllers answering one pass's
    // commands, and writing every drive's file once.
    const int ctlrs = controllers_for(drives);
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
    vlxsim::sim_node node;
    vlxsim::find_node("/dev/arx/c0d0", &node);
    std::vector<uint8_t> page(LEN_RET_PHYS_STAT);
    const double per_command = mean_ms(200, [&] {
        vlxsim::ctlr_answer(node, {CMD_RET_PHYS_STAT, 0, 0x80000200, LEN_RET_PHYS_STAT}, page.data());
    });
    // What the agent itself holds: its objects, their shadow copies and the
    // drives' reply buffers and records.
    size_t held_objs = 0, held_drives = 0;
    for (queue_node *q = obj_list; q; q = q->next == obj_list ? nullptr : q->next)
        held_objs += static_cast<mib_obj *>(q->data)->size;
    const size_t held_shadows = arx().objects.shadow_bytes();
    for (const slot_drives &d : arx().drives)
        for (unsigned p = 0; p < ARX_POSITIONS; ++p)
            held_drives += (d.buf[p] ? sizeof(drive_buffers) : 0) + (d.memory[p] ? sizeof(drive_memory) : 0) +
                           (d.record[p] ? sizeof(drive_record) : 0);
    const size_t held = held_objs + held_shadows + held_drives;

    // The agent alone, from the replies recorded.
    alone_report alone_run;
    std::string alone_error = !alone_started ? "the child could not be forked"
                              : !recorded    ? "the replies could not be recorded in " + replies
                                             : "";
    const bool alone_ok = alone_error.empty() && alone.run(replies, &alone_run, &alone_error);

    std::fflush(stderr);
    dup2(err, 2);
    std::printf("array_bench: %d physical drives on %d controllers (%d buses of %d), %d passes each\n", drives, ctlrs,
                BUSES, PER_BUS, passes);
    std::printf("  start-up polls 1-4: %.1f, %.1f, %.1f, %.1f ms CPU; files written %d, %d, %d, %d\n", first[0].cpu_ms,
                first[1].cpu_ms, first[2].cpu_ms, first[3].cpu_ms, first[0].files, first[1].files, first[2].files,
                first[3].files);
    std::printf("  pass, nothing changed:       %8.1f ms CPU, %5d files written\n", steady / passes, steady_files);
    std::printf("  pass, every drive's counters moved: %.1f ms CPU, %5d files written\n", moved / passes, moved_files);
    std::printf("  the process with the simulation, its scenario and the replay: peak RSS %ld kB; the agent's\n"
                "  objects, shadow copies and drive buffers: %zu kB (objects %zu kB, shadow copies %zu kB,\n"
                "  drive buffers and records %zu kB)\n",
                process_peak_kb, held / 1024, held_objs / 1024, held_shadows / 1024, held_drives / 1024);
    print_alone(alone_ok ? &alone_run : nullptr, alone_error, first, steady_files, moved_files);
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

// Latency of requests through our snmpd module beside the daemon's own
// objects: GET and GETNEXT (median and 90th percentile), and the time per
// object of snmpwalk and snmpbulkwalk over a table, and the CPU time the
// daemon and the Peer Manager spend per request. Two paths: first with the
// tests' stand-in Peer Manager answering from memory (the module's path:
// daemon, datagram, peer, datagram, daemon), then the whole path with the
// storage family's Peer Manager program answering from registry files
// (daemon, datagram, Peer Manager, file, datagram, daemon). Each path runs
// twice, with the reply wait of the module and the request wait of the Peer
// Manager at their defaults and at 0 (neither waits).
//
//   ext_bench [--samples N] [--instances N]
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "queue_key_root.h"
#include "registry_files.h"
#include "snmp/client.h"
#include "snmp/fake_peer.h"
#include "snmp/snmpd.h"
#include "scoped_root.h"

using namespace snmptest;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double median_us = 0;
    double p90_us = 0;
};

// CPU time a process has used so far, all its threads, in microseconds.
double cpu_us(pid_t pid) {
    if (pid <= 0) return 0;
    double total = 0;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto &t : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(t.path() / "schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += static_cast<double>(ns) / 1000.0;
    }
    return total;
}

// The CPU time two processes (the daemon, the Peer Manager) spend on a
// stretch of requests, per request.
struct CpuMeter {
    pid_t snmpd, peer;
    double snmpd0, peer0;
    CpuMeter(pid_t s, pid_t p) : snmpd(s), peer(p), snmpd0(cpu_us(s)), peer0(cpu_us(p)) {}
    std::pair<double, double> per(double requests) const {
        return {(cpu_us(snmpd) - snmpd0) / requests, (cpu_us(peer) - peer0) / requests};
    }
};

// One request; exits when it fails. Its time in microseconds.
double timed_request(Client &c, const Oid &oid, bool next) {
    auto t0 = Clock::now();
    Response r = next ? c.getnext({oid}) : c.get({oid});
    auto t1 = Clock::now();
    if (!r.answered || r.errstat) {
        std::fprintf(stderr, "request for %s failed\n", dotted(oid).c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
}

Figures figures(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
}

// Requests for `ours` and `own` taken in turns of TURN requests, so that
// both meet the same machine (its load and how soon its idle CPUs wake
// change from second to second) while each turn is a run of one kind, as a
// manager's walk is.
constexpr int TURN = 100;
std::pair<Figures, Figures> latency(Client &c, const Oid &ours, const Oid &own, bool next, int samples) {
    std::vector<double> a, b;
    for (int done = 0; done < samples;) {
        int n = std::min(TURN, samples - done);
        for (int i = 0; i < n; ++i) a.push_back(timed_request(c, ours, next));
        for (int i = 0; i < n; ++i) b.push_back(timed_request(c, own, next));
        done += n;
    }
    return {figures(a), figures(b)};
}

// The CPU time per GET of `oid`, taken apart from the latency figures.
std::pair<double, double> cpu_per_get(Client &c, const Oid &oid, int samples, pid_t snmpd, pid_t peer) {
    CpuMeter m(snmpd, peer);
    for (int i = 0; i < samples; ++i) timed_request(c, oid, false);
    return m.per(samples);
}

struct Walk {
    size_t objects = 0;
    double us_per_object = 0;
};

Walk tool_walk(const char *tool, const std::string &address, const Oid &root) {
    auto t0 = Clock::now();
    ToolRun run = run_tool({tool, "-v2c", "-c", "public", "-On", "-r0", "-t10", address, dotted(root)});
    auto t1 = Clock::now();
    if (run.status != 0 || run.lines.empty()) {
        std::fprintf(stderr, "%s of %s failed: %s\n", tool, dotted(root).c_str(), run.err.c_str());
        std::exit(1);
    }
    Walk w;
    w.objects = run.lines.size();
    w.us_per_object = std::chrono::duration<double, std::micro>(t1 - t0).count() / static_cast<double>(w.objects);
    return w;
}

// Walks of `ours` and `own` in turns, WALK_ROUNDS of each: the median time
// per object of each, and the CPU time per object of the daemon and the
// Peer Manager over all rounds.
constexpr int WALK_ROUNDS = 3;
struct Walks {
    Walk ours, own;
    std::pair<double, double> cpu_ours{}, cpu_own{};
};

Walks walks(const char *tool, const std::string &address, const Oid &ours, const Oid &own, pid_t snmpd, pid_t peer) {
    std::vector<double> a, b;
    Walks w;
    for (int i = 0; i < WALK_ROUNDS; ++i) {
        CpuMeter m1(snmpd, peer);
        w.ours = tool_walk(tool, address, ours);
        auto c1 = m1.per(static_cast<double>(w.ours.objects * WALK_ROUNDS));
        CpuMeter m2(snmpd, peer);
        w.own = tool_walk(tool, address, own);
        auto c2 = m2.per(static_cast<double>(w.own.objects * WALK_ROUNDS));
        a.push_back(w.ours.us_per_object);
        b.push_back(w.own.us_per_object);
        w.cpu_ours = {w.cpu_ours.first + c1.first, w.cpu_ours.second + c1.second};
        w.cpu_own = {w.cpu_own.first + c2.first, w.cpu_own.second + c2.second};
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    w.ours.us_per_object = a[a.size() / 2];
    w.own.us_per_object = b[b.size() / 2];
    return w;
}

// snmpd's own objects the figures are set beside.
const Oid SYS_UPTIME = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Oid SYS_UPTIME_OBJECT = {1, 3, 6, 1, 2, 1, 1, 3};
const Oid HR_SW_INSTALLED = {1, 3, 6, 1, 2, 1, 25, 6, 3};

// The settings of the two bounds that the runs compare: the reply wait in
// the module and the wait for the next request in the Peer Manager.
struct Bounds {
    const char *label;
    std::vector<std::string> snmpd_conf;  // after the dlmod line
    std::vector<std::string> vlx_conf;    // after the base port
};
const Bounds AT_DEFAULTS = {"bounds at defaults", {}, {}};
const Bounds AT_ZERO = {"bounds 0", {"vlxExtReplyPoll 0"}, {"vlxXRequestPoll 0"}};

// One row of figures: ours, the daemon's own, and the goal for their ratio
// (0: none).
struct Row {
    const char *what;
    double ours = 0, own = 0, goal = 0;
};

// One run's figures; CPU rows give ours and the daemon's own requests.
struct Run {
    size_t our_objects = 0, own_objects = 0;
    std::vector<Row> latency;
    std::vector<Row> cpu;
};

// GET of `get`, GETNEXT of `next`, walks of `table`, each beside the
// daemon's own objects, with the CPU time of the daemon and of the Peer
// Manager (`peer`, 0 when it runs in this process).
Run measure(const std::string &address, const Oid &get, const Oid &next, const Oid &table, int samples,
            pid_t snmpd, pid_t peer) {
    Client c(address, "public", 5000, 0);
    latency(c, get, SYS_UPTIME, false, 200);  // warm both paths

    auto [get_ours, get_own] = latency(c, get, SYS_UPTIME, false, samples);
    auto [next_ours, next_own] = latency(c, next, SYS_UPTIME_OBJECT, true, samples);
    auto cpu_get = cpu_per_get(c, get, samples, snmpd, peer);
    auto cpu_get_own = cpu_per_get(c, SYS_UPTIME, samples, snmpd, peer);
    Walks walk = walks("snmpwalk", address, table, HR_SW_INSTALLED, snmpd, peer);
    Walks bulk = walks("snmpbulkwalk", address, table, HR_SW_INSTALLED, snmpd, peer);
    const Walk &walk_ours = walk.ours, &walk_own = walk.own, &bulk_ours = bulk.ours, &bulk_own = bulk.own;
    auto cpu_walk = walk.cpu_ours, cpu_walk_own = walk.cpu_own, cpu_bulk = bulk.cpu_ours, cpu_bulk_own = bulk.cpu_own;

    Run r;
    r.our_objects = walk_ours.objects;
    r.own_objects = walk_own.objects;
    r.latency = {{"GET median", get_ours.median_us, get_own.median_us, 1.3},
                 {"GET 90th percentile", get_ours.p90_us, get_own.p90_us},
                 {"GETNEXT median", next_ours.median_us, next_own.median_us, 1.3},
                 {"GETNEXT 90th percentile", next_ours.p90_us, next_own.p90_us},
                 {"snmpwalk per object", walk_ours.us_per_object, walk_own.us_per_object, 1.5},
                 {"snmpbulkwalk per object", bulk_ours.us_per_object, bulk_own.us_per_object, 3.0}};
    r.cpu = {{"snmpd per GET", cpu_get.first, cpu_get_own.first},
             {"snmpd per walked object", cpu_walk.first, cpu_walk_own.first},
             {"snmpd per bulk-walked object", cpu_bulk.first, cpu_bulk_own.first}};
    if (peer > 0) {
        r.cpu.push_back({"Peer Manager per GET", cpu_get.second, 0});
        r.cpu.push_back({"Peer Manager per walked object", cpu_walk.second, 0});
        r.cpu.push_back({"Peer Manager per bulk-walked object", cpu_bulk.second, 0});
        // Idle: a second without requests, after a second to settle.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        CpuMeter idle(snmpd, peer);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r.cpu.push_back({"Peer Manager per idle second", idle.per(1).second, 0});
    }
    return r;
}

double load_average() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// The runs of one path side by side, one column group per setting of the
// bounds.
void report(const std::string &title, int samples, const std::vector<std::pair<const Bounds *, Run>> &runs,
            double load_before, double load_after) {
    const Run &first = runs.front().second;
    std::printf("%s\n", title.c_str());
    std::printf("%d samples per figure, ours and snmpd's in turns of %d; walks (median of %d, in turns) over %zu of our "
                "objects and %zu of hrSWInstalledTable; load average %.2f before, %.2f after\n\n",
                samples, TURN, WALK_ROUNDS, first.our_objects, first.own_objects, load_before, load_after);
    std::printf("  %-36s", "");
    for (const auto &[b, run] : runs) std::printf(" | %-34s", b->label);
    std::printf("\n  %-36s", "latency, microseconds");
    for (size_t i = 0; i < runs.size(); ++i) std::printf(" | %8s %8s %6s %10s", "ours", "snmpd's", "ratio", "goal");
    std::printf("\n");
    for (size_t row = 0; row < first.latency.size(); ++row) {
        std::printf("  %-36s", first.latency[row].what);
        for (const auto &[b, run] : runs) {
            const Row &r = run.latency[row];
            double ratio = r.ours / r.own;
            char goal[16] = "";
            if (r.goal > 0) std::snprintf(goal, sizeof goal, "%s%.1f", ratio <= r.goal ? "<=" : "> ", r.goal);
            std::printf(" | %8.1f %8.1f %6.2f %10s", r.ours, r.own, ratio, goal);
        }
        std::printf("\n");
    }
    std::printf("\n  %-36s", "CPU time, microseconds");
    for (size_t i = 0; i < runs.size(); ++i) std::printf(" | %8s %8s %17s", "ours", "snmpd's", "");
    std::printf("\n");
    for (size_t row = 0; row < first.cpu.size(); ++row) {
        std::printf("  %-36s", first.cpu[row].what);
        for (const auto &[b, run] : runs) {
            const Row &r = run.cpu[row];
            if (r.own > 0) std::printf(" | %8.1f %8.1f %17s", r.ours, r.own, "");
            else std::printf(" | %8.1f %8s %17s", r.ours, "", "");
        }
        std::printf("\n");
    }
    std::printf("\n");
}

Oid enterprise(std::initializer_list<uint32_t> rest) {
    Oid o = {1, 3, 6, 1, 4, 1, 32473};
    o.insert(o.end(), rest);
    return o;
}

// The module's own path: a stand-in peer in this process answering from memory.
bool module_path(const Bounds &bounds, int samples, uint32_t instances, Run &out) {
    scoped_root root;
    uint16_t base = free_port_base({0, 3});
    FakePeer peer(base, base + 3, {3});
    peer.put(enterprise({3, 1, 1, 0}), FakePeer::integer(1));
    for (uint32_t i = 1; i <= instances; ++i) peer.put(enterprise({3, 2, 1, 2, i}), FakePeer::counter(i));

    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    o.conf_lines = bounds.snmpd_conf;
    Snmpd snmpd(o);
    if (!snmpd.wait_served(enterprise({3, 1, 1, 0}))) {
        std::fprintf(stderr, "the stand-in peer's group is not served\n%s", snmpd.log().c_str());
        return false;
    }
    out = measure(snmpd.address(), enterprise({3, 1, 1, 0}), enterprise({3, 1, 1}), enterprise({3, 2}), samples,
                  snmpd.pid(), 0);
    return true;
}

// The storage Peer Manager program under `root`, its output in files there.
pid_t start_peer_manager(const scoped_root &root) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = open((root.dir() + "/peer.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execl(PEER_PROGRAM, PEER_PROGRAM, static_cast<char *>(nullptr));
    _exit(127);
}

// The whole path: the storage Peer Manager answering from the registry
// files of a controller table of `instances` instances.
bool whole_path(const Bounds &bounds, int samples, uint32_t instances, Run &out) {
    auto root = make_queue_root();
    // The controller table of the drive array group, one file per instance,
    // as its agent writes them.
    const std::string kind = "arx/ctlr";
    for (uint32_t i = 1; i <= instances; ++i) {
        if (!write_kind_obj(kind, {static_cast<int>(i)})) {
            std::fprintf(stderr, "cannot write %s.%u\n", kind.c_str(), i);
            return false;
        }
    }
    const Oid column = parse_oid(kind_of(kind).items[0].oid);
    Oid middle = column;
    middle.push_back(instances / 2);

    uint16_t base = free_port_base({0, 3});
    SnmpdOptions o;
    o.vlx_root = root->dir();
    o.base_port = base;
    o.conf_lines = bounds.snmpd_conf;
    o.vlx_conf_lines = bounds.vlx_conf;
    Snmpd snmpd(o);
    pid_t peer = start_peer_manager(*root);
    bool ok = snmpd.wait_served(middle, true, 10000);
    if (!ok) std::fprintf(stderr, "the Peer Manager's groups are not served\n%s", snmpd.log().c_str());
    else out = measure(snmpd.address(), middle, middle, column, samples, snmpd.pid(), peer);
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    remove_root_queue(*root);
    return ok;
}

using PathRun = bool (*)(const Bounds &, int, uint32_t, Run &);

bool run_path(const std::string &title, PathRun path, int samples, uint32_t instances) {
    double load_before = load_average();
    std::vector<std::pair<const Bounds *, Run>> runs;
    for (const Bounds *b : {&AT_DEFAULTS, &AT_ZERO}) {
        Run r;
        if (!path(*b, samples, instances, r)) return false;
        runs.emplace_back(b, std::move(r));
    }
    report(title, samples, runs, load_before, load_average());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int samples = 2000;
    uint32_t instances = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--instances")) instances = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    }
    if (samples < 1 || instances < 2) {
        std::fprintf(stderr, "usage: ext_bench [--samples N] [--instances N (at least 2)]\n");
        return 2;
    }
    if (!run_path("Requests through the module (stand-in peer in the benchmark, answering from memory)", module_path,
                  samples, instances))
        return 1;
    return run_path("Requests through the Peer Manager (registry files, " + std::to_string(instances) + " instances)",
                    whole_path, samples, instances)
               ? 0
               : 1;
}

// Latency of requests through our snmpd module beside the daemon's own
// objects: GET and GETNEXT (median and 90th percentile), and the time per
// object of snmpwalk and snmpbulkwalk over a table. Two runs: first with the
// tests' stand-in Peer Manager answering from memory (the module's path:
// daemon, datagram, peer, datagram, daemon), then the whole path with the
// storage family's Peer Manager program answering from registry files
// (daemon, datagram, Peer Manager, file, datagram, daemon).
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
#include <string>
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

Figures latency(Client &c, const Oid &oid, bool next, int samples) {
    std::vector<double> us;
    us.reserve(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        auto t0 = Clock::now();
        Response r = next ? c.getnext({oid}) : c.get({oid});
        auto t1 = Clock::now();
        if (!r.answered || r.errstat) {
            std::fprintf(stderr, "request for %s failed\n", dotted(oid).c_str());
            std::exit(1);
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 9 / 10]};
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

void row(const char *what, double ours, double own) {
    std::printf("  %-28s %12.1f %12.1f %8.2f\n", what, ours, own, ours / own);
}

// snmpd's own objects the figures are set beside.
const Oid SYS_UPTIME = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Oid SYS_UPTIME_OBJECT = {1, 3, 6, 1, 2, 1, 1, 3};
const Oid HR_SW_INSTALLED = {1, 3, 6, 1, 2, 1, 25, 6, 3};

// One run: GET of `get`, GETNEXT of `next`, walks of `table`, each beside
// the daemon's own objects.
void measure(const char *title, const std::string &address, const Oid &get, const Oid &next, const Oid &table,
             int samples) {
    Client c(address, "public", 5000, 0);
    latency(c, SYS_UPTIME, false, 200);  // warm both paths
    latency(c, get, false, 200);

    Figures get_ours = latency(c, get, false, samples);
    Figures get_own = latency(c, SYS_UPTIME, false, samples);
    Figures next_ours = latency(c, next, true, samples);
    Figures next_own = latency(c, SYS_UPTIME_OBJECT, true, samples);
    Walk walk_ours = tool_walk("snmpwalk", address, table);
    Walk walk_own = tool_walk("snmpwalk", address, HR_SW_INSTALLED);
    Walk bulk_ours = tool_walk("snmpbulkwalk", address, table);
    Walk bulk_own = tool_walk("snmpbulkwalk", address, HR_SW_INSTALLED);

    std::printf("%s beside snmpd's own objects\n", title);
    std::printf("%d samples per figure; walks over %zu of our objects and %zu of hrSWInstalledTable\n\n", samples,
                walk_ours.objects, walk_own.objects);
    std::printf("  %-28s %12s %12s %8s\n", "microseconds", "ours", "snmpd's", "ratio");
    row("GET median", get_ours.median_us, get_own.median_us);
    row("GET 90th percentile", get_ours.p90_us, get_own.p90_us);
    row("GETNEXT median", next_ours.median_us, next_own.median_us);
    row("GETNEXT 90th percentile", next_ours.p90_us, next_own.p90_us);
    row("snmpwalk per object", walk_ours.us_per_object, walk_own.us_per_object);
    row("snmpbulkwalk per object", bulk_ours.us_per_object, bulk_own.us_per_object);
    std::printf("\n");
}

Oid enterprise(std::initializer_list<uint32_t> rest) {
    Oid o = {1, 3, 6, 1, 4, 1, 32473};
    o.insert(o.end(), rest);
    return o;
}

int module_path(int samples, uint32_t instances) {
    scoped_root root;
    uint16_t base = free_port_base({0, 3});
    FakePeer peer(base, base + 3, {3});
    peer.put(enterprise({3, 1, 1, 0}), FakePeer::integer(1));
    for (uint32_t i = 1; i <= instances; ++i) peer.put(enterprise({3, 2, 1, 2, i}), FakePeer::counter(i));

    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    Snmpd snmpd(o);
    if (!snmpd.wait_served(enterprise({3, 1, 1, 0}))) {
        std::fprintf(stderr, "the stand-in peer's group is not served\n%s", snmpd.log().c_str());
        return 1;
    }
    measure("Requests through the module (stand-in peer)", snmpd.address(), enterprise({3, 1, 1, 0}),
            enterprise({3, 1, 1}), enterprise({3, 2}), samples);
    return 0;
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

int whole_path(int samples, uint32_t instances) {
    auto root = make_queue_root();
    // The controller table of the drive array group, one file per instance,
    // as its agent writes them.
    const std::string kind = "arx/ctlr";
    for (uint32_t i = 1; i <= instances; ++i) {
        if (!write_kind_obj(kind, {static_cast<int>(i)})) {
            std::fprintf(stderr, "cannot write %s.%u\n", kind.c_str(), i);
            return 1;
        }
    }
    const Oid column = parse_oid(kind_of(kind).items[0].oid);
    Oid middle = column;
    middle.push_back(instances / 2);

    uint16_t base = free_port_base({0, 3});
    SnmpdOptions o;
    o.vlx_root = root->dir();
    o.base_port = base;
    Snmpd snmpd(o);
    pid_t peer = start_peer_manager(*root);
    int result = 0;
    if (!snmpd.wait_served(middle, true, 10000)) {
        std::fprintf(stderr, "the Peer Manager's groups are not served\n%s", snmpd.log().c_str());
        result = 1;
    } else {
        char title[160];
        std::snprintf(title, sizeof title, "Requests through the Peer Manager (registry files, %u instances)",
                      instances);
        measure(title, snmpd.address(), middle, middle, column, samples);
    }
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    remove_root_queue(*root);
    return result;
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
    if (int r = module_path(samples, instances); r != 0) return r;
    return whole_path(samples, instances);
}

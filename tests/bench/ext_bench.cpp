// Latency of requests through our snmpd module beside the daemon's own
// objects: GET and GETNEXT (median and 90th percentile), and the time per
// object of snmpwalk and snmpbulkwalk over a table. The Peer Manager here is
// the tests' stand-in answering from memory, so the figures are those of the
// module's path (daemon, datagram, peer, datagram, daemon).
//
//   ext_bench [--samples N] [--instances N]
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char **argv) {
    int samples = 2000;
    uint32_t instances = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--instances")) instances = static_cast<uint32_t>(std::atoi(argv[i + 1]));
    }

    scoped_root root;
    uint16_t base = free_port_base({0, 3});
    const Oid ent = {1, 3, 6, 1, 4, 1, 32473};
    auto under = [&](std::initializer_list<uint32_t> rest) {
        Oid o = ent;
        o.insert(o.end(), rest);
        return o;
    };
    FakePeer peer(base, base + 3, {3});
    peer.put(under({3, 1, 1, 0}), FakePeer::integer(1));
    for (uint32_t i = 1; i <= instances; ++i) peer.put(under({3, 2, 1, 2, i}), FakePeer::counter(i));

    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    Snmpd snmpd(o);
    if (!snmpd.wait_served(under({3, 1, 1, 0}))) {
        std::fprintf(stderr, "the stand-in peer's group is not served\n%s", snmpd.log().c_str());
        return 1;
    }
    Client c(snmpd.address(), "public", 5000, 0);

    const Oid sys_uptime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    const Oid sys_uptime_object = {1, 3, 6, 1, 2, 1, 1, 3};
    const Oid hr_sw_installed = {1, 3, 6, 1, 2, 1, 25, 6, 3};

    latency(c, sys_uptime, false, 200);  // warm both paths
    latency(c, under({3, 1, 1, 0}), false, 200);

    Figures get_ours = latency(c, under({3, 1, 1, 0}), false, samples);
    Figures get_own = latency(c, sys_uptime, false, samples);
    Figures next_ours = latency(c, under({3, 1, 1}), true, samples);
    Figures next_own = latency(c, sys_uptime_object, true, samples);
    Walk walk_ours = tool_walk("snmpwalk", snmpd.address(), under({3, 2}));
    Walk walk_own = tool_walk("snmpwalk", snmpd.address(), hr_sw_installed);
    Walk bulk_ours = tool_walk("snmpbulkwalk", snmpd.address(), under({3, 2}));
    Walk bulk_own = tool_walk("snmpbulkwalk", snmpd.address(), hr_sw_installed);

    std::printf("Requests through the module (stand-in peer) beside snmpd's own objects\n");
    std::printf("%d samples per figure; walks over %zu of our objects and %zu of hrSWInstalledTable\n\n", samples,
                walk_ours.objects, walk_own.objects);
    std::printf("  %-28s %12s %12s %8s\n", "microseconds", "ours", "snmpd's", "ratio");
    row("GET median", get_ours.median_us, get_own.median_us);
    row("GET 90th percentile", get_ours.p90_us, get_own.p90_us);
    row("GETNEXT median", next_ours.median_us, next_own.median_us);
    row("GETNEXT 90th percentile", next_ours.p90_us, next_own.p90_us);
    row("snmpwalk per object", walk_ours.us_per_object, walk_own.us_per_object);
    row("snmpbulkwalk per object", bulk_ours.us_per_object, bulk_own.us_per_object);
    return 0;
}

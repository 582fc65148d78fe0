// Latency of requests through our snmpd module beside the daemon's own
// objects, and why: GET and GETNEXT (median and 90th percentile) and the
// time per object of snmpwalk and snmpbulkwalk over a table, the CPU time
// per GET of the daemon and the Peer Manager, and for each path what the
// bounded waits did, counted by the module and the Peer Manager themselves
// (include/wait_stats.h). The whole path runs snmpd with the module and the
// storage family's Peer Manager program answering from registry files
// (daemon, datagram, Peer Manager, file, datagram, daemon); with --stand-in
// the tests' stand-in Peer Manager answers from memory instead (the
// module's path alone). Rounds alternate the two settings of the waits (the
// module's reply wait and the Peer Manager's request wait at their defaults,
// then both at 0), each round with fresh processes; each ratio is given as
// its median and range over the rounds, beside the load average.
//
//   ext_bench [--samples N] [--instances N] [--rounds N] [--stand-in]
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "queue_key_root.h"
#include "registry_files.h"
#include "scoped_root.h"
#include "snmp/client.h"
#include "snmp/fake_peer.h"
#include "snmp/snmpd.h"
#include "wait_stats.h"

using namespace snmptest;
using Clock = std::chrono::steady_clock;

namespace {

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

double load_average() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// Counter records subtract field by field: they are all u64.
template <typename Counts>
Counts minus(const Counts &a, const Counts &b) {
    static_assert(sizeof(Counts) % sizeof(uint64_t) == 0);
    constexpr size_t N = sizeof(Counts) / sizeof(uint64_t);
    std::array<uint64_t, N> x, y;
    std::memcpy(x.data(), &a, sizeof a);
    std::memcpy(y.data(), &b, sizeof b);
    for (size_t i = 0; i < N; ++i) x[i] -= y[i];
    Counts out;
    std::memcpy(&out, x.data(), sizeof out);
    return out;
}
template <typename Counts>
void add(Counts &to, const Counts &d) {
    constexpr size_t N = sizeof(Counts) / sizeof(uint64_t);
    std::array<uint64_t, N> x, y;
    std::memcpy(x.data(), &to, sizeof to);
    std::memcpy(y.data(), &d, sizeof d);
    for (size_t i = 0; i < N; ++i) x[i] += y[i];
    std::memcpy(&to, x.data(), sizeof to);
}

// Asks the module (at snmpd's base port) and the Peer Manager (at its own
// port, 0: none) for their wait counters.
class StatsReader {
public:
    StatsReader(uint16_t module_port, uint16_t peer_port) : module_(module_port), peer_(peer_port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in me = loopback_address(0);
        bind(fd_, reinterpret_cast<sockaddr *>(&me), sizeof me);
    }
    ~StatsReader() { close(fd_); }
    StatsReader(const StatsReader &) = delete;
    StatsReader &operator=(const StatsReader &) = delete;

    struct Both {
        module_wait_stats module{};
        peer_wait_stats peer{};
    };
    Both read() {
        Both b;
        if (!ask(module_, b.module)) std::fprintf(stderr, "the module gave no counters\n");
        if (peer_ && !ask(peer_, b.peer)) std::fprintf(stderr, "the Peer Manager gave no counters\n");
        return b;
    }

private:
    template <typename Counts>
    bool ask(uint16_t port, Counts &out) {
        const uint8_t query = WAIT_STATS_CODE;
        sockaddr_in to = loopback_address(port);
        sendto(fd_, &query, 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        wait_stats_datagram<Counts> d{};
        pollfd p{fd_, POLLIN, 0};
        while (poll(&p, 1, 2000) == 1) {
            ssize_t n = recv(fd_, &d, sizeof d, 0);
            if (n == static_cast<ssize_t>(sizeof d) && d.code == WAIT_STATS_CODE) {
                out = d.counts;
                return true;
            }
        }
        return false;
    }
    int fd_ = -1;
    uint16_t module_, peer_;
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

double at_fraction(std::vector<double> v, double f) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * f))];
}

// Ours beside snmpd's own for one path of one round: times in microseconds.
struct Pair {
    double ours = 0, own = 0;
    double ratio() const { return own > 0 ? ours / own : 0; }
};

// The four paths the waits serve.
enum PathKind { GET, GETNEXT, WALK, BULKWALK, PATHS };
const char *const PATH_NAME[PATHS] = {"GET", "GETNEXT", "snmpwalk", "snmpbulkwalk"};
const double GOAL[PATHS] = {1.3, 1.3, 1.5, 2.5};

// One round of one setting.
struct Round {
    double load = 0;                 // at its start
    Pair median[PATHS], p90[2];      // the walks give one time per object
    size_t our_objects = 0, own_objects = 0;
    double snmpd_cpu_get = 0, peer_cpu_get = 0, snmpd_cpu_own_get = 0;
    std::optional<double> peer_idle_cpu;  // per second, first round only
    StatsReader::Both counts[PATHS];
};

// Requests for `ours` and `own` taken in turns of TURN requests, so that
// both meet the same machine (its load and how soon its idle CPUs wake
// change from second to second) while each turn is a run of one kind, as a
// manager's walk is.
constexpr int TURN = 100;
void latency(Client &c, const Oid &ours, const Oid &own, bool next, int samples, Pair &median, Pair &p90) {
    std::vector<double> a, b;
    for (int done = 0; done < samples;) {
        int n = std::min(TURN, samples - done);
        for (int i = 0; i < n; ++i) a.push_back(timed_request(c, ours, next));
        for (int i = 0; i < n; ++i) b.push_back(timed_request(c, own, next));
        done += n;
    }
    median = {at_fraction(a, 0.5), at_fraction(b, 0.5)};
    p90 = {at_fraction(a, 0.9), at_fraction(b, 0.9)};
}

// A walk with a tool: the number of objects and the time per object.
std::pair<size_t, double> tool_walk(const char *tool, const std::string &address, const Oid &root) {
    auto t0 = Clock::now();
    ToolRun run = run_tool({tool, "-v2c", "-c", "public", "-On", "-r0", "-t10", address, dotted(root)});
    auto t1 = Clock::now();
    if (run.status != 0 || run.lines.empty()) {
        std::fprintf(stderr, "%s of %s failed: %s\n", tool, dotted(root).c_str(), run.err.c_str());
        std::exit(1);
    }
    double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
    return {run.lines.size(), us / static_cast<double>(run.lines.size())};
}

// snmpd's own objects the figures are set beside.
const Oid SYS_UPTIME = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Oid SYS_UPTIME_OBJECT = {1, 3, 6, 1, 2, 1, 1, 3};
const Oid HR_SW_INSTALLED = {1, 3, 6, 1, 2, 1, 25, 6, 3};

// The two settings of the waits the rounds alternate: the reply wait in
// the module and the wait for the next request in the Peer Manager.
struct Setting {
    const char *label;
    std::vector<std::string> snmpd_conf;  // after the dlmod line
    std::vector<std::string> vlx_conf;    // after the base port
};
const Setting SETTINGS[] = {{"defaults", {}, {}}, {"bounds 0", {"vlxExtReplyPoll 0"}, {"vlxXRequestPoll 0"}}};
constexpr int SETTING_COUNT = 2;

// What one round measures, on running processes.
struct Target {
    std::string address;
    Oid get, next, table;
    pid_t snmpd = 0, peer = 0;  // peer 0: the stand-in, in this process
    uint16_t module_port = 0, peer_port = 0;
};

void measure(const Target &t, int samples, bool idle_too, Round &r) {
    Client c(t.address, "public", 5000, 0);
    StatsReader stats(t.module_port, t.peer ? t.peer_port : 0);
    Pair skip;
    latency(c, t.get, SYS_UPTIME, false, 200, skip, skip);  // warm both paths

    auto counted = [&](PathKind k, auto &&run) {
        auto before = stats.read();
        run();
        auto after = stats.read();
        r.counts[k].module = minus(after.module, before.module);
        r.counts[k].peer = minus(after.peer, before.peer);
    };
    counted(GET, [&] { latency(c, t.get, SYS_UPTIME, false, samples, r.median[GET], r.p90[0]); });
    counted(GETNEXT, [&] { latency(c, t.next, SYS_UPTIME_OBJECT, true, samples, r.median[GETNEXT], r.p90[1]); });

    CpuMeter ours(t.snmpd, t.peer);
    for (int i = 0; i < samples; ++i) timed_request(c, t.get, false);
    std::tie(r.snmpd_cpu_get, r.peer_cpu_get) = ours.per(samples);
    CpuMeter own(t.snmpd, 0);
    for (int i = 0; i < samples; ++i) timed_request(c, SYS_UPTIME, false);
    r.snmpd_cpu_own_get = own.per(samples).first;

    for (PathKind k : {WALK, BULKWALK}) {
        const char *tool = k == WALK ? "snmpwalk" : "snmpbulkwalk";
        counted(k, [&] {
            auto [n, us] = tool_walk(tool, t.address, t.table);
            r.our_objects = n;
            r.median[k].ours = us;
        });
        auto [n, us] = tool_walk(tool, t.address, HR_SW_INSTALLED);
        r.own_objects = n;
        r.median[k].own = us;
    }

    if (idle_too && t.peer > 0) {
        // Idle: a second without requests, after a second to settle.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        CpuMeter idle(t.snmpd, t.peer);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        r.peer_idle_cpu = idle.per(1).second;
    }
}

Oid enterprise(std::initializer_list<uint32_t> rest) {
    Oid o = {1, 3, 6, 1, 4, 1, 32473};
    o.insert(o.end(), rest);
    return o;
}

// The module's own path: a stand-in peer in this process answering from memory.
bool stand_in_round(const Setting &s, int samples, uint32_t instances, bool idle_too, Round &out) {
    scoped_root root;
    uint16_t base = free_port_base({0, 3});
    FakePeer peer(base, base + 3, {3});
    peer.put(enterprise({3, 1, 1, 0}), FakePeer::integer(1));
    for (uint32_t i = 1; i <= instances; ++i) peer.put(enterprise({3, 2, 1, 2, i}), FakePeer::counter(i));

    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    o.conf_lines = s.snmpd_conf;
    Snmpd snmpd(o);
    if (!snmpd.wait_served(enterprise({3, 1, 1, 0}))) {
        std::fprintf(stderr, "the stand-in peer's group is not served\n%s", snmpd.log().c_str());
        return false;
    }
    Target t{snmpd.address(), enterprise({3, 1, 1, 0}), enterprise({3, 1, 1}), enterprise({3, 2}), snmpd.pid(), 0,
             base, 0};
    measure(t, samples, idle_too, out);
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
bool whole_round(const Setting &s, int samples, uint32_t instances, bool idle_too, Round &out) {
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
    o.conf_lines = s.snmpd_conf;
    o.vlx_conf_lines = s.vlx_conf;
    Snmpd snmpd(o);
    pid_t peer = start_peer_manager(*root);
    bool ok = snmpd.wait_served(middle, true, 10000);
    if (!ok) {
        std::fprintf(stderr, "the Peer Manager's groups are not served\n%s", snmpd.log().c_str());
    } else {
        // The storage build binds base + its first group, 3.
        Target t{snmpd.address(), middle, middle, column, snmpd.pid(), peer, base, static_cast<uint16_t>(base + 3)};
        measure(t, samples, idle_too, out);
    }
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    remove_root_queue(*root);
    return ok;
}

// Median and range of a figure over the rounds.
struct Spread {
    double median = 0, low = 0, high = 0;
};
template <typename F>
Spread spread(const std::vector<Round> &rounds, F figure) {
    std::vector<double> v;
    for (const Round &r : rounds) v.push_back(figure(r));
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

double pct(uint64_t part, uint64_t whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0; }
double mean_us(uint64_t ns, uint64_t n) { return n ? static_cast<double>(ns) / static_cast<double>(n) / 1000.0 : 0; }

void report(const std::string &title, int samples, const std::vector<Round> (&rounds)[SETTING_COUNT], bool peer) {
    const Round &first = rounds[0].front();
    std::printf("%s\n", title.c_str());
    std::printf("%zu rounds, the two settings in turn, fresh processes each; %d GETs and %d GETNEXTs per round, ours "
                "and snmpd's in turns of %d; one walk each per round over %zu of our objects and %zu of "
                "hrSWInstalledTable\n\n",
                rounds[0].size(), samples, samples, TURN, first.our_objects, first.own_objects);

    std::printf("Each round: ratio of ours to snmpd's own (median latency; time per walked object)\n");
    std::printf("  %5s  %-9s %6s", "round", "setting", "load");
    for (const char *p : PATH_NAME) std::printf(" %12s", p);
    std::printf("\n");
    for (size_t i = 0; i < rounds[0].size(); ++i)
        for (int s = 0; s < SETTING_COUNT; ++s) {
            const Round &r = rounds[s][i];
            std::printf("  %5zu  %-9s %6.2f", i + 1, SETTINGS[s].label, r.load);
            for (int k = 0; k < PATHS; ++k) std::printf(" %12.2f", r.median[k].ratio());
            std::printf("\n");
        }

    std::printf("\nOver the rounds: median ratio (lowest-highest), microseconds ours / snmpd's at the median\n");
    std::printf("  %-22s", "");
    for (int s = 0; s < SETTING_COUNT; ++s) std::printf(" | %-36s", SETTINGS[s].label);
    std::printf(" | goal\n");
    auto row = [&](const char *what, auto ratio, auto ours, auto own, double goal) {
        std::printf("  %-22s", what);
        for (int s = 0; s < SETTING_COUNT; ++s) {
            Spread q = spread(rounds[s], ratio);
            std::printf(" | %5.2f (%4.2f-%4.2f) %7.1f /%7.1f", q.median, q.low, q.high, spread(rounds[s], ours).median,
                        spread(rounds[s], own).median);
        }
        if (goal > 0) {
            Spread q = spread(rounds[0], ratio);
            std::printf(" | %s%.1f", q.median <= goal ? "<=" : "> ", goal);
        }
        std::printf("\n");
    };
    for (int k = 0; k < PATHS; ++k) {
        row((std::string(PATH_NAME[k]) + (k < WALK ? " median" : " per object")).c_str(),
            [k](const Round &r) { return r.median[k].ratio(); }, [k](const Round &r) { return r.median[k].ours; },
            [k](const Round &r) { return r.median[k].own; }, GOAL[k]);
        if (k < WALK)
            row((std::string(PATH_NAME[k]) + " 90th pct").c_str(), [k](const Round &r) { return r.p90[k].ratio(); },
                [k](const Round &r) { return r.p90[k].ours; }, [k](const Round &r) { return r.p90[k].own; }, 0);
    }
    std::printf("  %-22s", "load average");
    for (int s = 0; s < SETTING_COUNT; ++s) {
        Spread q = spread(rounds[s], [](const Round &r) { return r.load; });
        std::printf(" | %5.2f (%4.2f-%4.2f) %17s", q.median, q.low, q.high, "");
    }
    std::printf("\n");

    std::printf("\nCPU time per GET, microseconds, median over the rounds\n");
    for (int s = 0; s < SETTING_COUNT; ++s) {
        double sd = spread(rounds[s], [](const Round &r) { return r.snmpd_cpu_get; }).median;
        double pm = spread(rounds[s], [](const Round &r) { return r.peer_cpu_get; }).median;
        double own = spread(rounds[s], [](const Round &r) { return r.snmpd_cpu_own_get; }).median;
        std::printf("  %-9s snmpd %6.1f + %s %6.1f = %6.1f   (snmpd's own GET: %5.1f)", SETTINGS[s].label, sd,
                    peer ? "Peer Manager" : "stand-in    ", pm, sd + pm, own);
        if (rounds[s].front().peer_idle_cpu) std::printf("   Peer Manager idle: %.1f per second", *rounds[s].front().peer_idle_cpu);
        std::printf("\n");
    }

    std::printf("\nWhat the waits did, all rounds together (%% of the requests through the module)\n");
    std::printf("  %-12s %-9s %9s %8s %8s %7s %7s %8s %7s %7s %7s %7s %8s", "path", "setting", "requests", "in wait",
                "ran out", "off-CPU", "other", "back-off", "busy", "early", "ahead", "wait us", "woken us");
    if (peer)
        std::printf(" | %8s %8s %7s %8s %8s %8s %8s", "PM wait", "PM woken", "off-CPU", "back-off", "woken us", "serve us",
                    "memory");
    std::printf("\n");
    for (int k = 0; k < PATHS; ++k)
        for (int s = 0; s < SETTING_COUNT; ++s) {
            StatsReader::Both sum;
            for (const Round &r : rounds[s]) {
                add(sum.module, r.counts[k].module);
                add(sum.peer, r.counts[k].peer);
            }
            const module_wait_stats &m = sum.module;
            const uint64_t n = m.forwarded;
            const uint64_t waits = m.answered_in_wait + m.wait_ran_out + m.wait_other_first;
            std::printf("  %-12s %-9s %9llu %7.1f%% %7.1f%% %6.1f%% %6.1f%% %7.1f%% %6.1f%% %6.1f%% %6.1f%% %7.1f %8.1f",
                        PATH_NAME[k], SETTINGS[s].label, static_cast<unsigned long long>(n),
                        pct(m.answered_in_wait, n), pct(m.wait_ran_out, n), pct(m.wait_cut, n),
                        pct(m.wait_other_first, n), pct(m.backoff_skips, n), pct(m.link_busy, n),
                        pct(m.claimed_early, n), pct(m.claimed_ahead, n), mean_us(m.wait_ns, waits), mean_us(m.wake_ns, m.replies_woken));
            if (peer) {
                const peer_wait_stats &p = sum.peer;
                std::printf(" | %7.1f%% %7.1f%% %6.1f%% %7.1f%% %8.1f %8.1f %7.1f%%", pct(p.taken_in_wait, p.requests),
                            pct(p.taken_woken, p.requests), pct(p.wait_cut, p.requests),
                            pct(p.backoff_skips, p.requests), mean_us(p.wake_ns, p.taken_woken),
                            mean_us(p.serve_ns, p.requests), pct(p.images_kept, p.images_kept + p.images_read));
            }
            std::printf("\n");
        }
    std::printf("\n");
}

using RoundRun = bool (*)(const Setting &, int, uint32_t, bool, Round &);

}  // namespace

int main(int argc, char **argv) {
    int samples = 2000;
    uint32_t instances = 5000;
    int round_count = 5;
    bool stand_in = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--stand-in")) stand_in = true;
        else if (i + 1 < argc && !std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--instances")) instances = static_cast<uint32_t>(std::atoi(argv[++i]));
        else if (i + 1 < argc && !std::strcmp(argv[i], "--rounds")) round_count = std::atoi(argv[++i]);
        else samples = 0;
    }
    if (samples < 1 || instances < 2 || round_count < 1) {
        std::fprintf(stderr, "usage: ext_bench [--samples N] [--instances N (at least 2)] [--rounds N] [--stand-in]\n");
        return 2;
    }
    RoundRun run = stand_in ? stand_in_round : whole_round;
    std::vector<Round> rounds[SETTING_COUNT];
    for (int i = 0; i < round_count; ++i)
        for (int s = 0; s < SETTING_COUNT; ++s) {
            Round r;
            r.load = load_average();
            if (!run(SETTINGS[s], samples, instances, i == 0, r)) return 1;
            rounds[s].push_back(std::move(r));
        }
    report(stand_in ? "Requests through the module (stand-in peer in the benchmark, answering from memory)"
                    : "Requests through the Peer Manager (registry files, " + std::to_string(instances) + " instances)",
           samples, rounds, !stand_in);
    return 0;
}

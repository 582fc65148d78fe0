// Failures injected by the scenario's "faults" list. Each names a node and
// an operation, optionally the request number or ROM function, how many
// matching calls it lets pass first ("after", default 0) and how many times
// it hits then ("times"; always when absent). The counts are kept
// per process and scenario file, and survive re-reads of an unchanged fault.
// The list "slow" has entries of the same form with "ms" (default 1000):
// a call it hits waits that many milliseconds of real time (journalled as
// "slow" when the wait begins) and then goes on as it would.
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>

#include "platform/sim/sim.h"

namespace vlxsim {
namespace {
std::mutex lock;
std::map<std::string, long> hits;
}  // namespace

void forget_fault_hits() {
    std::lock_guard<std::mutex> g(lock);
    hits.clear();
}

bool fault_hits(const std::string &node, const std::string &on, long what, sim_fault *out) {
    return fault_hits(node, on, what, out, [](const json &) { return true; });
}

namespace {

// The first entry of the list `list_key` (of "faults" form) that hits this
// operation now, counted as a hit; null when none.
std::optional<json> entry_hits(const char *list_key, const std::string &node, const std::string &on, long what,
                               const std::function<bool(const json &)> &also) {
    const json entries = section(list_key);
    if (!entries.is_array()) return std::nullopt;
    std::lock_guard<std::mutex> g(lock);
    for (size_t i = 0; i < entries.size(); ++i) {
        const json &f = entries[i];
        if (!f.is_object() || f.value("node", "") != node || f.value("on", "") != on) continue;
        const char *which = on == "rom" ? "function" : "request";
        if (f.contains(which) && long(num(f[which], ~0ull)) != what) continue;
        if (!also(f)) continue;
        const std::string key = scenario_path() + "#" + list_key + std::to_string(i) + f.dump();
        const long passed = long(num(f.value("after", json(0))));
        if (f.contains("times") && hits[key] >= passed + long(num(f["times"]))) continue;
        if (hits[key]++ < passed) continue;
        return f;
    }
    return std::nullopt;
}

}  // namespace

void slow_call(const std::string &node, const std::string &on, long what) {
    const std::optional<json> s = entry_hits("slow", node, on, what, [](const json &) { return true; });
    if (!s) return;
    const long ms = long(num(s->value("ms", json(1000))));
    journal({{"kind", "slow"}, {"node", node}, {"on", on}, {"request", what}, {"ms", ms}});
    // Real time, not the simulated clock; a signal ends the wait early.
    struct timespec t {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

bool fault_hits(const std::string &node, const std::string &on, long what, sim_fault *out,
                const std::function<bool(const json &)> &also) {
    const std::optional<json> hit = entry_hits("faults", node, on, what, also);
    if (!hit) return false;
    const json &f = *hit;
    sim_fault r;
    r.result = int(num(f.value("result", json(-1)), uint64_t(-1)));
    const int dflt = on == "open" ? ENOENT : on == "iopl" || on == "ioperm" ? EPERM : EIO;
    r.err = int(num(f.value("errno", json(dflt))));
    r.carry = f.value("carry", false);
    r.ah = uint8_t(num(f.value("ah", json(ROM_ST_UNSUPPORTED))));
    *out = r;
    return true;
}

}  // namespace vlxsim

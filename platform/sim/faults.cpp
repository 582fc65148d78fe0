// Failures injected by the scenario's "faults" list. Each names a node and
// an operation, optionally the request number or ROM function, how many
// matching calls it lets pass first ("after", default 0) and how many times
// it hits then ("times"; always when absent). The counts are kept
// per process and scenario file, and survive re-reads of an unchanged fault.
#include <cerrno>
#include <map>
#include <mutex>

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

bool fault_hits(const std::string &node, const std::string &on, long what, Fault *out) {
    return fault_hits(node, on, what, out, [](const json &) { return true; });
}

bool fault_hits(const std::string &node, const std::string &on, long what, Fault *out,
                const std::function<bool(const json &)> &also) {
    const json faults = section("faults");
    if (!faults.is_array()) return false;
    std::lock_guard<std::mutex> g(lock);
    for (size_t i = 0; i < faults.size(); ++i) {
        const json &f = faults[i];
        if (!f.is_object() || f.value("node", "") != node || f.value("on", "") != on) continue;
        const char *which = on == "rom" ? "function" : "request";
        if (f.contains(which) && long(num(f[which], ~0ull)) != what) continue;
        if (!also(f)) continue;
        const std::string key = scenario_path() + "#" + std::to_string(i) + f.dump();
        const long passed = long(num(f.value("after", json(0))));
        if (f.contains("times") && hits[key] >= passed + long(num(f["times"]))) continue;
        if (hits[key]++ < passed) continue;
        Fault r;
        r.result = int(num(f.value("result", json(-1)), uint64_t(-1)));
        const int dflt = on == "open" ? ENOENT : on == "iopl" || on == "ioperm" ? EPERM : EIO;
        r.err = int(num(f.value("errno", json(dflt))));
        r.carry = f.value("carry", false);
        r.ah = uint8_t(num(f.value("ah", json(ROM_ST_UNSUPPORTED))));
        *out = r;
        return true;
    }
    return false;
}

}  // namespace vlxsim

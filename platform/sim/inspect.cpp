// The last request each simulated node decoded, for tests that check an
// encoding byte by byte.
#include <map>
#include <mutex>

#include "platform/sim/sim.h"
#include "platform/sim_inspect.h"

namespace vlxsim {
namespace {
std::mutex lock;
std::map<std::string, json> last;
}

void forget_requests() {
    std::lock_guard<std::mutex> g(lock);
    last.clear();
}

void note_request(const std::string &node, json decoded) {
    std::lock_guard<std::mutex> g(lock);
    last[node] = std::move(decoded);
}

}  // namespace vlxsim

std::string sim_last_request(const char *node) {
    std::lock_guard<std::mutex> g(vlxsim::lock);
    auto it = vlxsim::last.find(node);
    return it == vlxsim::last.end() ? std::string() : it->second.dump();
}

std::string sim_journal_path() { return vlxsim::journal_path(); }
std::string sim_state_path() { return vlxsim::state_path(); }

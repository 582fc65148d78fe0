// The state file: what the simulated firmware and devices keep across
// restarts of the agents (firmware variables written, log entries cleared,
// the watchdog switched). Changes are made under an exclusive lock and
// land by rename, so two agents never lose each other's writes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common/paths.h"
#include "platform/sim/sim.h"

namespace vlxsim {

void make_parent_dirs(const std::string &file);

std::string state_path() { return vlx_path("/var/spool/varnel/sim/state.json"); }

namespace {

// Holds the state file's lock for its life.
class state_lock {
public:
    explicit state_lock(int how) {
        const std::string path = state_path() + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            make_parent_dirs(path);
            fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        }
        if (fd_ >= 0) flock(fd_, how);
    }
    ~state_lock() {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_ = -1;
};

json load() {
    std::ifstream in(state_path());
    if (!in) return json::object();
    json doc = json::parse(in, nullptr, false);
    return doc.is_object() ? doc : json::object();
}

}  // namespace

json state_read() {
    state_lock l(LOCK_SH);
    return load();
}

void state_update(const std::function<void(json &)> &change) {
    state_lock l(LOCK_EX);
    json doc = load();
    change(doc);
    const std::string path = state_path();
    const std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << doc.dump(1) << "\n";
        if (!out) return;
    }
    std::rename(tmp.c_str(), path.c_str());
}

}  // namespace vlxsim

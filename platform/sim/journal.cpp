// The journal: one JSON object per line for every side effect the agents
// cause (firmware variable writes, device-changing requests, commands that
// act on the machine, port writes, sleeps). Lines from several processes
// are appended whole, each in a single write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths.h"
#include "platform/sim/sim.h"

namespace vlxsim {

// Creates every missing directory above `file`.
void make_parent_dirs(const std::string &file) {
    for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
        if (mkdir(file.substr(0, at).c_str(), 0755) != 0 && errno != EEXIST) return;
}

std::string journal_path() { return vlx_path("/var/spool/varnel/sim/journal.jsonl"); }

void journal(json entry) {
    entry["pid"] = int(getpid());
    const std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const std::string path = journal_path();
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        make_parent_dirs(path);
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0) return;
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

}  // namespace vlxsim

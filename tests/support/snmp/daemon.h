// Starting and stopping the machine's SNMP daemons as children of a test
// program.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace snmptest {

// Starts `argv` (the program's path first) as a child that never outlives
// this program, its output appended to `log_path`, with `env` set and the
// SNMP library's state kept in `persist_dir` without MIB files. The child's
// process id, -1 when it could not be made.
pid_t spawn_daemon(const std::vector<std::string> &argv, const std::string &log_path, const std::string &persist_dir,
                   const std::vector<std::pair<std::string, std::string>> &env = {});
// Ends the child `pid` (SIGTERM, SIGKILL after 5 seconds) and sets it to -1.
void stop_daemon(pid_t &pid);

}  // namespace snmptest

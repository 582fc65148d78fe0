// Housekeeping of the trap carrier files in the agent's group directory:
// every 101 polls the files found at the previous round are removed and
// the directory's "trap*" files are noted for the next round, so a carrier
// file lives between 101 and 202 polls.
#pragma once

#include <string>
#include <vector>

constexpr int TRAP_FILE_ROUND = 101;
constexpr int TRAP_FILE_MAX = 100;

// Counts one completed poll; at the 101st runs a round in `dir`.
void trap_files_poll_done(const std::string &dir);
// Forgets the noted files (the first poll does this).
void trap_files_forget();
// The files noted at the last round, and the polls counted since.
const std::vector<std::string> &trap_files_noted();
int trap_files_poll_count();

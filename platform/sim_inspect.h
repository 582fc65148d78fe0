// What the simulated platform shows to tests and tools.
#pragma once

#include <string>

// The journal file (JSON lines) and the state file of the simulated
// platform, under VLX_ROOT.
std::string sim_journal_path();
std::string sim_state_path();
// JSON text of the last request the simulated node `node` decoded in this
// process ("" when none).
std::string sim_last_request(const char *node);

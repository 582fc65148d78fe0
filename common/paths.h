// The root-directory seam: every absolute path the system uses is made here.
#pragma once

#include <string>

// The directory named by VLX_ROOT ("/" when unset or empty), without a
// trailing slash ("" for "/"). Read at every call, so tests may change it.
std::string vlx_root();

// `abs` (an absolute path such as "/opt/varnel/vlx.conf") under the root.
std::string vlx_path(const std::string &abs);

// The family's registry root under the root directory.
std::string registry_root();

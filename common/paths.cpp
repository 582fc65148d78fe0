/*
 * Puts absolute paths under a root directory taken from the environment.
 */
#include "common/paths.h"

#include <cstdlib>

#include "family.h"

std::string vlx_root() {
    const char *env = std::getenv("VLX_ROOT");
    std::string root = env ? env : "";
    while (!root.empty() && root.back() == '/') root.pop_back();
    // "/srv/test//" gives "/srv/test" and "/" gives "", so a following absolute path brings the
    // only slash.
    return root;
}

std::string vlx_path(const std::string &abs) {
    if (abs.empty() || abs[0] != '/') return abs;
    return vlx_root() + abs;
}

std::string registry_root() { return vlx_path(REGISTRY_ROOT); }

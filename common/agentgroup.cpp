/*
 * Builds a group's paths and makes or deletes its directory, with create setting the flag that
 * lets remove act.
 */
#include "common/agentgroup.h"

#include "common/paths.h"
#include "common/registry.h"

std::string agent_group::dir() const { return registry_root() + "/" + name_; }

std::string agent_group::path(const char *file) const { return dir() + "/" + file; }

void agent_group::create(bool fresh) {
    const std::string d = dir();
    // This must precede make_dirs, or the new directory would go too.
    if (fresh) remove_tree(d.c_str());
    make_dirs(d.c_str(), 1);
    created_ = true;
}

void agent_group::remove(bool only_if_empty) {
    if (!created_) return;
    const std::string d = dir();
    if (!only_if_empty || dir_is_empty(d.c_str())) remove_tree(d.c_str());
}

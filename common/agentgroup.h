// A registry group directory of an agent: the family's registry root
// joined with the group's name. The stop removes it only when this process
// created it, so a start refused before that leaves the files of a running
// agent alone.
#pragma once

#include <string>
#include <utility>

class agent_group {
public:
    explicit agent_group(std::string name) : name_(std::move(name)) {}

    const std::string &name() const { return name_; }
    // "<registry root>/<name>", read at each call (tests change the root).
    std::string dir() const;
    // The path of the object file `file` ("OsCommon", "fan.3") in the group.
    std::string path(const char *file) const;
    // Creates the directory with every missing level; with `fresh` it first
    // removes it with everything in it, so no file of an earlier run stays.
    void create(bool fresh = true);
    // After create: removes the directory with everything in it, or with
    // `only_if_empty` only when it holds no entry. Before create: nothing.
    void remove(bool only_if_empty = false);
    bool created() const { return created_; }

private:
    std::string name_;
    bool created_ = false;
};

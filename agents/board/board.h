// The board agent's registry group directory and its objects' paths.
#pragma once

#include <string>

constexpr const char *CRQB_GROUP = "crqb";

// The registry root joined with the group's name.
std::string crqb_group_dir();
// The path of the object file `file` ("misc", "common.1") in the group.
std::string crqb_obj_path(const char *file);
// The name the object list knows the object `file` by ("crqb/misc").
std::string crqb_obj_name(const char *file);

// The health agent's registry group directory and its objects' paths.
#pragma once

#include <string>

constexpr const char *HEALTH_GROUP = "health";

// The registry root joined with the group's name.
std::string health_group_dir();
// The path of the object file `file` ("OsCommon", "fan.3") in the group.
std::string health_obj_path(const char *file);

// The health agent's registry group directory and its objects' paths.
#pragma once

#include <string>

#include "common/agentgroup.h"

constexpr const char *HEALTH_GROUP = "health";

// Created by the start, removed by the stop (agent.cpp).
extern agent_group health_group;

// The registry root joined with the group's name.
inline std::string health_group_dir() { return health_group.dir(); }
// The path of the object file `file` ("OsCommon", "fan.3") in the group.
inline std::string health_obj_path(const char *file) { return health_group.path(file); }

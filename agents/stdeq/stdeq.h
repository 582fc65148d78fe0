// The standard equipment agent's process state and start-up steps.
#pragma once

#include <string>

#include "common/obj.h"

constexpr const char *STDEQ_GROUP = "stdeq";

// The group directory: the registry root joined with "stdeq".
std::string stdeq_dir();
// The path of the object file `file` ("common.1") in the group.
std::string stdeq_obj_path(const char *file);

// -s and -r as given: 0 for exactly "OK", else -1 (both 0 until given).
int sets_option();
int reboot_option();

// Writes an object's file: log_data's result.
int stdeq_write_object(mib_obj *obj);
// Creates and writes common.1: 0 or -1.
int stdeq_common_init();
// Creates common.<n> with its items and values; null when it cannot.
mib_obj *common_object_create(int n);

// The inventory the start-up takes, and the misc object made before it.
int stdeq_misc_init();
int inventory_run();

// The agent's registry group "fca", which holds all its objects and trap
// carrier files, and the storage-system directory "stsys" it shares with
// the drive array agent (it writes nothing there).
#pragma once

#include "common/agentgroup.h"

extern agent_group fca_group;
extern agent_group stsys_group;

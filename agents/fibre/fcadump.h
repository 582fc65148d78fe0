// A text picture of the configuration tree, one line per record, for the
// tests and for reading a tree by eye. No addresses: boxes by id, nodes by
// their disk node.
#pragma once

#include <string>

#include "agents/fibre/fcalist.h"

std::string fca_list_dump(const fca_list &list);

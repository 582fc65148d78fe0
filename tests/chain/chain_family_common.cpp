/*
 * Computes the queue key with ftok, which needs an existing key path.
 */
#include <sys/ipc.h>

#include "chain/chain_family.h"

int chain_family::queue_key(const std::string &root) const {
    return ftok((root + queue_key_path).c_str(), queue_project);
}

// A private root directory whose family queue key no queue on the machine
// uses yet (the key keeps only a few bits of the key path's inode), so that
// Peer Managers started side by side never share a queue.
#pragma once

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <memory>
#include <string>

#include "family.h"
#include "scoped_root.h"

// Attempts at a root whose key is free before one is taken as it is.
constexpr int QUEUE_ROOT_ATTEMPTS = 64;

// The family queue key of `root` (its key path must exist), as the
// programs under that root make it.
inline key_t root_queue_key(const scoped_root &root) {
    return ftok(root.path(QUEUE_KEY_PATH).c_str(), QUEUE_PROJECT);
}

// True when no queue on the machine has the key of the (existing) key path.
inline bool queue_key_free(const std::string &key_path) {
    key_t key = ftok(key_path.c_str(), QUEUE_PROJECT);
    return key != -1 && msgget(key, 0) == -1 && errno == ENOENT;
}

inline std::unique_ptr<scoped_root> make_queue_root() {
    for (int attempt = 0; attempt < QUEUE_ROOT_ATTEMPTS; ++attempt) {
        auto root = std::make_unique<scoped_root>();
        root->make_dir(QUEUE_KEY_PATH);
        if (queue_key_free(root->path(QUEUE_KEY_PATH))) return root;
    }
    return std::make_unique<scoped_root>();
}

// Removes the family queue of `root` when it is there.
inline void remove_root_queue(const scoped_root &root) {
    if (int q = msgget(root_queue_key(root), 0); q >= 0) msgctl(q, IPC_RMID, nullptr);
}

/*
 * Finds and maps a System V shared memory segment that already exists.
 */
#include "common/segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "common/paths.h"

key_t seheshm_key() { return ftok(vlx_path(SEHESHM_KEY_PATH).c_str(), SEHESHM_KEY_PROJECT); }

seheshm *seheshm_attach_existing() {
    const key_t key = seheshm_key();
    if (key == -1) return nullptr;
    // Without IPC_CREAT, shmget only looks the segment up.
    const int id = shmget(key, SEHESHM_SIZE, 0);
    if (id < 0) return nullptr;
    void *at = shmat(id, nullptr, 0);
    // shmat reports failure as -1, which becomes null here.
    return at == reinterpret_cast<void *>(-1) ? nullptr : static_cast<seheshm *>(at);
}

void seheshm_detach(seheshm *seg) {
    if (seg) shmdt(seg);
}

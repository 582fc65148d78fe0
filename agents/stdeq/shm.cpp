#include "agents/stdeq/shm.h"
#include "agents/stdeq/state.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/paths.h"
#include "common/registry.h"
#include "common/segment.h"
#include "le_bytes.h"

namespace {

constexpr int ATTEMPTS = 5;

int attachments(int id) {
    shmid_ds ds{};
    return shmctl(id, IPC_STAT, &ds) == 0 ? int(ds.shm_nattch) : -1;
}

// The existing segment's identifier, -1 when it cannot be used now. One of
// another size that nobody uses is removed, so the next attempt makes it anew.
int existing(key_t key) {
    const int id = shmget(key, 0, 0);
    if (id < 0) return -1;
    shmid_ds ds{};
    if (shmctl(id, IPC_STAT, &ds) != 0) return -1;
    if (ds.shm_segsz >= SEHESHM_SIZE) return id;
    if (ds.shm_nattch == 0) {
        log_printf(stderr, "seheshm: removing a segment of %lu bytes left unused\n",
                   static_cast<unsigned long>(ds.shm_segsz));
        shmctl(id, IPC_RMID, nullptr);
    }
    return -1;
}

void publish(seheshm *s, bool created, const shm_board_block &board) {
    // Only this process is attached: the count of an existing segment is
    // that of instances that ended without detaching.
    se().shm.sole = created || attachments(se().shm.id) == 1;
    if (!created && se().shm.sole && s->attach_count != 0)
        log_printf(stderr, "seheshm: taking over the segment of an ended instance (count %d)\n", s->attach_count);
    s->attach_count = se().shm.sole ? 1 : int8_t(s->attach_count + 1);
    s->pci_bus_count = 0;
    s->ready = 0;
    s->cpu_count = 0;
    s->cpu_data_consumed = 1;
    s->board_valid = 0;
    put_le32(s->eisa_not_ok, uint32_t(board.eisa_not_ok));
    put_le32(s->board_id_result, uint32_t(board.board_id_result));
    if (board.board_id_result == 0) std::memcpy(s->board_eisa_id, board.board_id, sizeof s->board_eisa_id);
    s->board_valid = 1;
}

}  // namespace

int shm_start(const shm_board_block &board) {
    // The key is made from this path, which must exist.
    make_dirs(vlx_path(SEHESHM_KEY_PATH).c_str(), 1);
    const key_t key = seheshm_key();
    for (int attempt = 1; attempt <= ATTEMPTS && key != -1; ++attempt) {
        bool created = true;
        int id = shmget(key, SEHESHM_SIZE, IPC_CREAT | IPC_EXCL | SEHESHM_MODE);
        if (id < 0) {
            if (errno != EEXIST) break;
            created = false;
            id = existing(key);
            if (id < 0) continue;
        }
        void *at = shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void *>(-1)) {
            if (attempt == ATTEMPTS) {
                log_printf(stderr, "shmat failed, shmid = %d\n", id);
                return -1;
            }
            continue;
        }
        se().shm.id = id;
        se().shm.seg = static_cast<seheshm *>(at);
        publish(se().shm.seg, created, board);
        if (shmget(key, 0, 0) >= 0) return 0;
        // Removed meanwhile: this attachment is undone and the next attempt
        // starts again.
        se().shm.seg->attach_count = int8_t(se().shm.seg->attach_count - 1);
        seheshm_detach(se().shm.seg);
        se().shm = shm_attachment{};
    }
    log_printf(stderr, "shmget failed, key = %d\n", int(key));
    return -1;
}

seheshm *shm_segment() { return se().shm.seg; }

bool shm_sole_instance() { return se().shm.seg && se().shm.sole; }

bool shm_stop() {
    if (se().shm.id < 0) return false;
    bool last = true;
    if (se().shm.seg) {
        se().shm.seg->attach_count = int8_t(se().shm.seg->attach_count - 1);
        last = se().shm.seg->attach_count <= 0;
        seheshm_detach(se().shm.seg);
    }
    if (last || attachments(se().shm.id) == 0) {
        shmctl(se().shm.id, IPC_RMID, nullptr);
        last = true;
    }
    se().shm = shm_attachment{};
    return last;
}

// The error log of a physical drive of a simulated drive-array controller,
// as its error log reply (command 0xA6, the drive byte in the block's top
// byte) gives it. The "error_log" key of a "physical_drives" entry
// (arx_ctlr.cpp):
//   "entry_size" (default 16), "capacity" (default 20), "logged" (default
//   the number of entries), "write_index" (default logged mod capacity),
//   "entries": [{"type" (1 SCSI error with sense data, 2 CAM error),
//     "op", "scsi_status", "cam_status", "sense_key", "qualifier",
//     "sense_code", "block_valid", "block", "time" (seconds)}], laid as
//     entries 0, 1, ... as far as they fit the reply.
// A drive without the key has an empty log. A read of one drive's log
// fails with a "faults" entry {"on": "command", "request": 166, "block":
// drive byte << 24}.
#include <cstring>

#include "arxdrv.h"
#include "le_bytes.h"
#include "platform/sim/sim.h"

namespace vlxsim {

void error_log_reply(const json &drive, uint8_t *r) {
    const json log = field(drive, "error_log");
    if (!log.is_object()) return;
    const json entries = field(log, "entries");
    const uint64_t count = entries.is_array() ? entries.size() : 0;
    const uint64_t size = num(field(log, "entry_size"), 16);
    const uint64_t capacity = num(field(log, "capacity"), 20);
    const uint64_t logged = num(field(log, "logged"), count);
    r[0] = uint8_t(size);
    put_le16(r + 1, uint16_t(capacity));
    r[3] = uint8_t(num(field(log, "write_index"), capacity ? logged % capacity : 0));
    put_le32(r + 4, uint32_t(logged));
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t at = 8 + size * n;
        if (size < 16 || at + 16 > LEN_ERROR_LOG) break;
        const json &e = entries[n];
        uint8_t *p = r + at;
        p[0] = uint8_t(num(field(e, "type")));
        p[1] = uint8_t(num(field(e, "op")));
        p[2] = uint8_t(num(field(e, "scsi_status")));
        p[3] = uint8_t(num(field(e, "cam_status")));
        p[4] = uint8_t(num(field(e, "sense_key")));
        p[5] = uint8_t(num(field(e, "qualifier")));
        p[6] = uint8_t(num(field(e, "sense_code")));
        p[7] = uint8_t(num(field(e, "block_valid")));
        put_le32(p + 8, uint32_t(num(field(e, "block"))));
        put_le32(p + 12, uint32_t(num(field(e, "time"))));
    }
}

}  // namespace vlxsim

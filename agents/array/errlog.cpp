/*
 * Reads the error logs of the present drives one at a time into a single shared reply buffer and
 * turns their entries into objects. walk_error_logs issues the command, has error_log_order put
 * the ring of entries in order of age, and calls fill_error_log_entry for them before the next
 * drive's log overwrites the buffer. An object's last index is the entry's age rank, not its place
 * in the log, so one new entry moves the older ones up by one. The pass number decides whether a
 * fill does nothing, creates or refreshes.
 */
#include "agents/array/errlog.h"

#include <cstdio>
#include <cstring>

#include "agents/array/drives.h"
#include "agents/array/errdesc.h"
#include "agents/array/pairs.h"
#include "agents/array/state.h"
#include "agents/array/transport.h"
#include "common/log.h"
#include "common/objkit.h"
#include "le_bytes.h"

namespace {

using err_k = kit_kind<"arx", "phys_err">;
static_assert(err_k::count == 15 && kind_data_size(err_k::kind) == 316);

// Reply header and entry offsets.
enum : unsigned { H_ENTRY_SIZE = 0, H_CAPACITY = 1, H_WRITE_INDEX = 3, H_LOGGED = 4, H_ENTRIES = 8 };
enum : unsigned {
    EN_TYPE = 0, EN_SCSI_OP = 1, EN_SCSI_STATUS = 2, EN_CAM_STATUS = 3, EN_SENSE_KEY = 4, EN_QUALIFIER = 5,
    EN_SENSE_CODE = 6, EN_BLOCK_VALID = 7, EN_BLOCK = 8, EN_TIME = 12,
};
enum : uint8_t { TYPE_SENSE = 1, TYPE_CAM = 2 };
static_assert(EN_TIME + 4 == ERROR_ENTRY_MIN);

// A known type becomes its value plus 2, which leaves 1 for the rest.
int error_type(uint8_t t) {
    switch (t) {
    case 0: return 2;
    case TYPE_SENSE: return 3;
    case TYPE_CAM: return 4;
    default: return 1;
    }
}

void set_description(kit_object<err_k> o, const error_description &d) {
    o.set_text("vrnDaPhyDrvUserDesc", d.text.c_str());
    o.set("vrnDaPhyDrvErrDesc", d.code);
}

int x_of_slot() { return ctlr_index_of(ctx_slot()); }

}  // namespace

error_log_header error_log_header_of(const uint8_t *r) {
    return {r[H_ENTRY_SIZE], le16(r + H_CAPACITY), r[H_WRITE_INDEX], le32(r + H_LOGGED)};
}

int error_log_order(const error_log_header &h, unsigned *order) {
    // Both factors come from the controller. This bound keeps the entry addresses computed in
    // fill_error_log_entry inside the reply: 63 entries of 16 bytes need 1016 bytes with the
    // header.
    if (h.entry_size * h.capacity + H_ENTRIES > LEN_ERROR_LOG) return LOG_OVERFLOW;
    const unsigned b = h.logged < h.capacity ? unsigned(h.logged) : h.capacity;
    if (b == 0) return 0;
    // Tested after the empty case, so that an empty log is not reported as malformed. Together
    // with the bound above it limits the count to the room in the order array; an entry size of 0
    // would pass that bound with a huge capacity.
    if (h.entry_size < ERROR_ENTRY_MIN) return LOG_SMALL_ENTRIES;
    int count = 0;
    // Not wrapped yet: the entries lie in writing order from 0, so three logged give 2, 1, 0.
    if (h.logged == b) {
        for (unsigned n = b; n-- > 0;) order[count++] = n;
        return count;
    }
    // Wrapped: the entries before the write index are the newest.
    const unsigned w = h.write_index < h.capacity ? h.write_index : h.capacity;
    // With capacity 5 and write index 2 the order is 1, 0, 4, 3, 2. A write index equal to the
    // capacity makes this loop list the whole log and the next one nothing.
    for (unsigned n = w; n-- > 0;) order[count++] = n;
    for (unsigned n = h.capacity; n-- > w;) order[count++] = n;
    return count;
}

// Looks the object up first, so later passes reuse it and entries that appear later still get one.
mib_obj *new_error_log_object(unsigned p, unsigned k) {
    const int x = x_of_slot();
    if (mib_obj *o = arx().objects.find(err_k::kind, {x, int(p), int(k)})) return o;
    return arx().objects.create(err_k::kind, {x, int(p), int(k)});
}

void sense_code_text(mib_obj *obj, const uint8_t *entry) {
    if (const kit_object<err_k> o(obj); o) set_description(o, sense_code_description(entry[EN_SENSE_CODE]));
}

int walk_error_logs(uint8_t pass) {
    if (!has_phys_drives()) return 0;
    const poll_context &c = arx().ctx;
    const unsigned buses = arx().r.identify[IDC_BUS_COUNT];
    for (unsigned i = 0; i < buses; ++i)
        for (unsigned t = 0; t < c.per_bus; ++t) {
            const unsigned p = i * c.per_bus + t;
            if (!drive_present(p)) continue;
            uint8_t *reply = arx().r.error_log;
            // Bytes the command leaves unfilled then read as zero and not as the previous drive's
            // log.
            std::memset(reply, 0, LEN_ERROR_LOG);
            if (arx_command(c.fd, c.driver, CMD_ERROR_LOG, reply, LEN_ERROR_LOG, 0, uint32_t(drive_byte(p)) << 24) < 0) {
                log_printf(stderr, "\nCan't return error log info, device: %s, slot: %d\n", ctx_node(), ctx_slot());
                // A failed read gives up the remaining drives as well, while a malformed log skips
                // just its own drive.
                return -1;
            }
            const error_log_header h = error_log_header_of(reply);
            if (h.logged == 0) continue;
            unsigned order[ERROR_LOG_MAX_ENTRIES];
            const int count = error_log_order(h, order);
            if (count == LOG_OVERFLOW) {
                log_printf(stderr, "\nError log buffer overflow, device: %s, slot: %d\n", ctx_node(), ctx_slot());
                continue;
            }
            if (count == LOG_SMALL_ENTRIES) {
                log_printf(stderr, "\nError log entries of %u bytes are too small, device: %s, slot: %d, drive id: %u\n",
                           h.entry_size, ctx_node(), ctx_slot(), p);
                continue;
            }
            if (h.logged > h.capacity && h.write_index > h.capacity)
                log_printf(stderr, "\nError log write index %u beyond its capacity %u, device: %s, slot: %d, drive id: %u\n",
                           h.write_index, h.capacity, ctx_node(), ctx_slot(), p);
            for (int k = 0; k < count; ++k)
                if (fill_error_log_entry(pass, p, unsigned(k), order[k]) != 0) {
                    log_printf(stderr, "\nCan't get error log info., device: %s, slot: %d\n", ctx_node(), ctx_slot());
                    return -1;
                }
        }
    return 0;
}

int fill_error_log_entry(uint8_t pass, unsigned p, unsigned k, unsigned n) {
    if (pass == 1) return 0;
    if (pass == 2) {
        if (new_error_log_object(p, k)) return 0;
        log_printf(stderr,
                   "\nError log initialization failed, device: %s, slot: %d, drive id: %d, error log number: %d\n",
                   ctx_node(), x_of_slot(), int(p), int(k));
        return -1;
    }
    const kit_object<err_k> o(new_error_log_object(p, k));
    if (!o) {
        log_printf(stderr, "\nCan't create new error log object, device: %s, drive id: %d, error log number: %d\n",
                   ctx_node(), int(p), int(k));
        return -1;
    }
    const uint8_t *reply = arx().r.error_log;
    const error_log_header h = error_log_header_of(reply);
    // Here n is the entry's place in the log and k its age rank.
    const uint8_t *e = reply + H_ENTRIES + h.entry_size * n;
    o.set("vrnDaPhyDrvErrCntlrIndex", ctx_slot());
    o.set("vrnDaPhyDrvErrIDIndex", int32_t(p));
    o.set("vrnDaPhyDrvErrIndex", int32_t(k));
    o.set("vrnDaPhyDrvErrType", error_type(e[EN_TYPE]));
    o.set("vrnDaPhyDrvScsiOp", e[EN_SCSI_OP]);
    o.set("vrnDaPhyDrvScsiStatus", e[EN_SCSI_STATUS]);
    o.set("vrnDaPhyDrvCamStatus", e[EN_CAM_STATUS]);
    o.set("vrnDaPhyDrvSenseKey", e[EN_SENSE_KEY]);
    o.set("vrnDaPhyDrvQualifier", e[EN_QUALIFIER]);
    o.set("vrnDaPhyDrvSenseCode", e[EN_SENSE_CODE]);
    o.set("vrnDaPhyDrvBlockValid", e[EN_BLOCK_VALID] == 1 ? 2 : 1);
    o.set("vrnDaPhyDrvBlock", int32_t(le32(e + EN_BLOCK)));
    // Divided before the cast, the largest value, 4294967295, becomes 71582788 and stays positive.
    o.set("vrnDaPhyDrvTime", int32_t(le32(e + EN_TIME) / 60));
    if (e[EN_TYPE] == TYPE_SENSE) sense_code_text(o.obj(), e);
    else if (e[EN_TYPE] == TYPE_CAM) set_description(o, cam_status_description(e[EN_CAM_STATUS], e[EN_SENSE_CODE]));
    return arx().objects.publish(o.obj(), write_rule::on_change, {});
}

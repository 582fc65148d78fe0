/*
 * Unpacks one raw log record into fields and grades severities. The size field is checked against
 * the head and the bytes at hand before the other fields are read, and a refused record leaves
 * *out unchanged.
 */
#include "agents/health/eventrec.h"

#include <cstring>

#include "le_bytes.h"
#include "mib/condition.h"

bool event_record_decode(const uint8_t *p, size_t avail, event_record *out) {
    if (avail < sizeof(evt_record_head)) return false;
    const uint16_t size = le16(p + offsetof(evt_record_head, size));
    if (size < sizeof(evt_record_head) || size > avail) return false;
    out->size = size;
    out->number = le32(p + offsetof(evt_record_head, number));
    out->severity = p[offsetof(evt_record_head, severity)];
    out->cls = le16(p + offsetof(evt_record_head, cls));
    out->code = le16(p + offsetof(evt_record_head, code));
    std::memcpy(out->initial, p + offsetof(evt_record_head, initial), sizeof out->initial);
    std::memcpy(out->update, p + offsetof(evt_record_head, update), sizeof out->update);
    out->count = le32(p + offsetof(evt_record_head, count));
    // Points into the caller's buffer, which must outlive *out; a 32-byte record has 4 data bytes.
    out->data = p + sizeof(evt_record_head);
    out->data_len = size - sizeof(evt_record_head);
    return true;
}

int severity_to_condition(int severity) {
    if (severity > 14) return COND_FAILED;
    if (severity < 9) return COND_OK;
    return COND_DEGRADED;
}

/*
 * Serialises a trap PDU into one board packet of little-endian fields. rqb_trap_build writes the
 * fixed part, appends the variables through put_variable, then goes back to fill in the count and
 * the header. The packet_writer keeps counting past the end of the buffer, so a single check after
 * the last append tells whether everything was stored.
 */
#include "peer/traps/rqbtrap.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>

#include "family.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

// Appends little-endian fields to a bounded buffer, at any alignment.
class packet_writer {
public:
    packet_writer(void *buf, size_t size) : p_(static_cast<uint8_t *>(buf)), size_(size) {}
    void u32(uint32_t v) {
        if (room(4)) put_le32(p_ + at_, v);
        at_ += 4;
    }
    void bytes(const void *src, size_t n) {
        // The test of n keeps memcpy away from the null pointer an empty value may have.
        if (room(n) && n) std::memcpy(p_ + at_, src, n);
        at_ += n;
    }
    void zeros(size_t n) {
        if (room(n)) std::memset(p_ + at_, 0, n);
        at_ += n;
    }
    // Unlike the appends, this does not check for room: the offset must lie in the fixed part, for
    // which rqb_trap_build demands space at its start.
    void u32_at(size_t at, uint32_t v) { put_le32(p_ + at, v); }
    void u16_at(size_t at, uint16_t v) { put_le16(p_ + at, v); }
    bool fits() const { return at_ <= size_; }
    size_t length() const { return at_; }

private:
    // A field that does not fit is dropped whole; at_ still moves beyond size_, so the later ones
    // are refused too.
    bool room(size_t n) const { return at_ + n <= size_; }
    uint8_t *p_;
    size_t size_;
    size_t at_ = 0;
};

bool integer_type(u_char type) {
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER:
    case ASN_TIMETICKS:
        return true;
    default:
        return false;
    }
}

// Layout: type, name length in sub-identifiers, value length in bytes, name, value. An integer
// with a two-part name takes 4 + 4 + 4 + 8 + 4 = 24 bytes.
void put_variable(packet_writer &w, const netsnmp_variable_list *v) {
    w.u32(v->type);
    w.u32(uint32_t(v->name_length));
    if (integer_type(v->type)) {
        w.u32(4);
        for (size_t i = 0; i < v->name_length; ++i) w.u32(uint32_t(v->name[i]));
        w.u32(v->val.integer ? uint32_t(*v->val.integer) : 0);
    } else if (v->type == ASN_OBJECT_ID) {
        // val_len counts bytes of the library's oid elements, while the packet uses four bytes for
        // each: with 8-byte elements, a val_len of 24 gives n = 3 and a stated length of 12.
        const size_t n = v->val_len / sizeof(oid);
        w.u32(uint32_t(4 * n));
        for (size_t i = 0; i < v->name_length; ++i) w.u32(uint32_t(v->name[i]));
        for (size_t i = 0; i < n; ++i) w.u32(uint32_t(v->val.objid[i]));
    } else {
        w.u32(uint32_t(v->val_len));
        for (size_t i = 0; i < v->name_length; ++i) w.u32(uint32_t(v->name[i]));
        // No padding follows, so a 5-byte string can leave the next variable at an unaligned
        // offset.
        w.bytes(v->val.string, v->val_len);
    }
}

}  // namespace

int rqb_trap_build(int trap_id, const snmp_pdu *pdu, void *buf, int *len) {
    if (!pdu || !buf || !len || *len < int(sizeof(rqb_trap_packet))) return -1;
    packet_writer w(buf, size_t(*len));
    const uint32_t enterprise[RQB_ENTERPRISE_LEN] = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE};
    w.zeros(8);  // the header, written last
    w.u32(SNMP_TRAP_ENTERPRISESPECIFIC);
    w.u32(uint32_t(trap_id));
    w.u32(0);             // the count, written last
    w.u32(RQB_ENTERPRISE_LEN);
    for (uint32_t id : enterprise) w.u32(id);
    uint32_t count = 0;
    for (const netsnmp_variable_list *v = pdu->variables; v; v = v->next_variable) {
        put_variable(w, v);
        ++count;
    }
    // The length field has 16 bits, so a longer packet is refused even when the buffer could hold
    // it.
    if (!w.fits() || w.length() > 0xFFFF) return -1;
    w.u32_at(offsetof(rqb_trap_packet, var_count), count);
    w.u16_at(offsetof(rqb_trap_packet, length), uint16_t(w.length()));
    w.u16_at(offsetof(rqb_trap_packet, seq), 0);
    w.u16_at(offsetof(rqb_trap_packet, command), RQB_CMD_TRAP);
    w.u16_at(offsetof(rqb_trap_packet, reserved), 0);
    *len = int(w.length());
    return 0;
}

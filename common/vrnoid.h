// OID, octet string and value records, and the keyword codes of the MIB
// definition table.
#pragma once

#include <cstdint>

struct vrn_oid {
    int16_t len;        // sub-identifier count
    uint32_t *ids;      // owned
};

struct vrn_octet {
    unsigned char *bytes;  // owned, NUL behind the data
    int32_t len;
};

struct vrn_value {
    uint16_t type;
    uint32_t uval;
    int32_t sval;
    vrn_octet *octets;  // owned, or null
};

enum : uint16_t {
    VRN_INTEGER_TYPE = 2,
    VRN_OCTET_PRIM_TYPE = 4,
    VRN_NULL_TYPE = 5,
    VRN_OBJECT_ID_TYPE = 6,
    VRN_COUNTER_TYPE = 65,
};

// Syntax keyword codes.
enum {
    VRN_SYN_AGGREGATE = 1, VRN_SYN_COUNTER, VRN_SYN_DISPLAYSTRING, VRN_SYN_GAUGE,
    VRN_SYN_INTEGER, VRN_SYN_IPADDRESS, VRN_SYN_NETWORKADDRESS, VRN_SYN_OBJECTID,
    VRN_SYN_OCTETSTRING, VRN_SYN_PHYSADDRESS, VRN_SYN_TIMETICKS,
};
// Access keyword codes.
enum { VRN_ACC_NOT_ACCESSIBLE = 1, VRN_ACC_READ_ONLY, VRN_ACC_READ_WRITE };
// Status keyword codes.
enum { VRN_STAT_DEPRECATED = 1, VRN_STAT_MANDATORY };

#include <cstddef>

// From dotted text; a leading "enterprises" (any case) stands for
// 1.3.6.1.4.1. Each component is read as a decimal number from its start
// (none: 0). Null when out of memory.
vrn_oid *vrn_make_oid_from_dot(const char *text);
vrn_oid *vrn_make_oid(const uint32_t *ids, int count);
vrn_oid *vrn_copy_oid(const vrn_oid *oid);
// The sub-identifiers as unsigned decimals joined by "." into `out`
// (`size` bytes, the text cut to fit).
void vrn_oid_to_dot(const vrn_oid *oid, char *out, size_t size);
void vrn_free_oid(vrn_oid *oid);
// -1, 0 or 1: sub-identifiers compared unsigned, then the shorter first.
int vrn_oid_compare(const vrn_oid *a, const vrn_oid *b);

// Keyword codes (keywords compared without regard to case; unknown: 0) and
// the names written back ("UNKNOWN" for a code without one).
int vrn_syntax_from_name(const char *word);
int vrn_access_from_name(const char *word);
int vrn_status_from_name(const char *word);
const char *vrn_syntax_name(int code);
const char *vrn_access_name(int code);

vrn_octet *vrn_make_octet_from_text(const char *text);
vrn_octet *vrn_make_octetstring(const void *bytes, int len);
void vrn_free_octet(vrn_octet *octet);

vrn_value *vrn_make_value();
void vrn_free_value(vrn_value *value);

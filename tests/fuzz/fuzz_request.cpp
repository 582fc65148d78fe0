// Fuzz target: a request datagram as the Peer Manager's receiver takes it
// from the extension (the datagram check, then the request dispatcher over
// a registry of a few objects). Replies go nowhere: no socket is open.
#include <cstring>
#include <memory>

#include "ext_datagram.h"
#include "fuzz/fuzz_target.h"
#include "peer/ext/receive.h"
#include "peer/mib/mibdefs.h"
#include "peer/request.h"
#include "registry_files.h"
#include "scoped_root.h"

namespace {

// Takes one byte string as a request datagram and passes it to the request dispatcher. fuzz_setup
// fills a private root with a few objects, fuzz_seeds builds get, get-next, set and discard
// requests around them, and fuzz_one checks an input and dispatches its fields. The set-up must
// come first, since the dispatcher answers from that registry.
std::unique_ptr<scoped_root> root;  // removed at exit

// The OID and the text must fit their fields in the datagram. Without text the data length is 4,
// the size of the integer.
fuzz_input request(uint32_t kind, const std::string &dotted, int32_t integer = 0, const std::string &data = "") {
    ext_datagram d{};
    d.code = EXT_REQUEST;
    d.v.kind = kind;
    std::vector<uint32_t> ids = oid_ids(dotted);
    std::copy(ids.begin(), ids.end(), d.v.oid);
    d.v.oid_len = static_cast<uint32_t>(ids.size());
    d.v.integer = integer;
    std::memcpy(d.v.data, data.data(), data.size());
    d.v.data_len = data.empty() ? 4 : static_cast<uint32_t>(data.size());
    const auto *p = reinterpret_cast<const uint8_t *>(&d);
    return fuzz_input(p, p + sizeof d);
}

}  // namespace

size_t fuzz_max_len() { return EXT_RECV_BUFFER; }

void fuzz_setup() {
    root = std::make_unique<scoped_root>("/tmp/vlxfuzz");
    get_mib_defs();
    // Indexes 3 and 4 are left out, so the instances are not consecutive.
    for (int i : {1, 2, 5}) write_kind_obj(KINDS.first_table, {i});
    write_kind_obj(KINDS.first_scalar, {});
    write_kind_obj(KINDS.later_table2, {1, 2});
}

std::vector<fuzz_input> fuzz_seeds() {
    return {
        request(EXT_KIND_GET, item_oid(KINDS.first_table, 0, {2})),
        request(EXT_KIND_GETNEXT, item_oid(KINDS.first_table, 1, {5})),
        request(EXT_KIND_GETNEXT, "1.3.6.1.4.1.32473"),
        request(EXT_KIND_GET, item_oid(KINDS.first_scalar, 0, {})),
        request(EXT_KIND_SET, item_oid(KINDS.first_scalar, 0, {}), 7),
        request(EXT_KIND_SET, item_oid(KINDS.later_table2, 1, {1, 2}), 0, "text"),
        request(EXT_KIND_DISCARD, item_oid(KINDS.first_table, 0, {1})),
    };
}

bool fuzz_one(const uint8_t *data, size_t size) {
    ext_datagram d{};
    // A short input leaves the rest of the datagram zero and a long one is cut, but the check
    // below gets the true size.
    std::memcpy(&d, data, std::min(size, sizeof d));
    if (!ext_well_formed(d, static_cast<ssize_t>(size)) || d.code != EXT_REQUEST) return false;
    RequestReceived(d.v.oid, d.v.oid_len, d.v.kind, d.v.integer, d.v.data, d.v.data_len, d.v.value_type);
    return true;
}

// Fuzz target: a message on the family queue as the Peer Manager's mail
// loop takes it (the header check, then the action of its code). The queue
// itself is not open, so whatever the Peer Manager would send fails at once.
#include <cstring>
#include <memory>

#include "agentmsg.h"
#include "common/vipclib.h"
#include "fuzz/fuzz_target.h"
#include "mailpayload.h"
#include "peer/mail.h"
#include "peer/mib/mibdefs.h"
#include "registry_files.h"
#include "scoped_root.h"

namespace {

std::unique_ptr<scoped_root> root;  // removed at exit

fuzz_input message(int32_t cmd, const std::string &payload) {
    fuzz_input m(MAIL_HDR_SIZE + payload.size() + 4, 0);
    const int32_t words[] = {PEER_MAIN_MBOX, -1, 4242, 1, cmd};
    std::memcpy(m.data(), words, sizeof words);
    std::memcpy(m.data() + MAIL_HDR_SIZE, payload.data(), payload.size());
    m.resize(MAIL_HDR_SIZE + payload.size());
    return m;
}

fuzz_input trap(const std::string &object, int32_t var_count) {
    trap_msg t{};
    std::snprintf(t.obj_name, sizeof t.obj_name, "%s", object.c_str());
    t.trap_id = 6020;
    t.var_count = var_count;
    std::string payload(reinterpret_cast<const char *>(&t), sizeof t);
    for (int32_t i = 0; i < var_count; ++i) payload.append(reinterpret_cast<const char *>(&i), 4);
    payload += "Trap-ID=6020\n\ntext";
    payload.append(5, '\0');
    return message(C_TRAP, payload);
}

}  // namespace

size_t fuzz_max_len() { return PEER_RECV_LIMIT; }

void fuzz_setup() {
    root = std::make_unique<scoped_root>("/tmp/vlxfuzz");
    // No daemon configuration: a trap finds no sink and sends nothing.
    setenv("SNMPCONFPATH", root->path("/snmpconf").c_str(), 1);
    get_mib_defs();
    write_kind_obj(KINDS.later_scalar, {});
}

std::vector<fuzz_input> fuzz_seeds() {
    return {
        message(C_CONNECT, std::string("vitalsd") + '\0'),
        message(C_DISCONNECT, std::string("vitalsd") + '\0'),
        message(C_DUMP_OBJECT, std::string(KINDS.later_scalar) + '\0'),
        message(C_DEBUG, ""),
        message(C_ACK, ""),
        trap(KINDS.later_scalar, 2),
        trap("", 0),
    };
}

bool fuzz_one(const uint8_t *data, size_t size) {
    // As a receive gives it: the counted bytes, the 4 behind them and a NUL.
    mail_buffer<PEER_RECV_LIMIT> buf{};
    const size_t count = std::min(size, static_cast<size_t>(PEER_RECV_LIMIT));
    std::memcpy(buf.bytes, data, count);
    if (!mail_whole_header(*buf.msg(), static_cast<int>(count))) return false;
    buf.bytes[count] = '\0';
    dispatch_mail(buf.msg(), static_cast<int>(count));
    return true;
}

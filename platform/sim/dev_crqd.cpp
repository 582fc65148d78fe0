// The Remote Quorell Board's node. Scenario section "crqd":
//   "smif": {"control", "capability"}   the firmware interface words
//           (RQB_GETSMIF); a control word written (RQB_SETSMIF) is kept in
//           the state file and read back from there. The capability word
//           decides the board class and so the length of the status and
//           server information blocks the board sends.
//   "status": {"word", "rom_revision", "rom_date", "self_test",
//           "last_update", "serial", "battery", "self_test_mask",
//           "model_valid", "model"}   the status block (command 2); dates
//           are packed board times (numbers). A set-status request
//           (command 3) replaces the word until the scenario's word changes.
//   "system_id": text   the system id of the server information (command
//           4); a write (command 5) replaces it until the scenario's changes.
//   "bad_login_thresh": n   the bad-login threshold of the communication
//           parameters (command 6, class 0; command 0x37, class 1).
//   "comm": {"ports": [port, port], "dialin_flags", "trap_flags",
//           "page_flags", "dialback_flags", "pager_line"}   the rest of the
//           communication parameters; a port is {"type", "line",
//           "modem_reset", "modem_init", "dial_prefix", "port_init"} (type
//           code, line word, texts). A class 1 board answers with the first
//           port, a class 0 board with both (its port 1 has no port init).
//           Either this or "bad_login_thresh" makes the board answer.
//   "pcmcia": {"type", "model"}   the PC card of a class 1 board (command
//           0x36): card type code and model text.
//   "nic": {"flags", "condition", "mtu", "mac", "ip", "mask", "gateway",
//           "host_name", "model", "dns_flags", "domain_name", "speed",
//           "duplex", "stats": {counter: n}}   the network adapter of a
//           class 1 board: configuration (command 0x32), DNS names (command
//           0x3D) and statistics (command 0x34). Addresses are dotted texts
//           ("192.168.1.10") or numbers, "mac" bytes; the counters are
//           "xmit_bytes", "xmit_total", "xmit_unicast", "xmit_non_unicast",
//           "xmit_discard", "xmit_error", "xmit_queue", "recv_bytes",
//           "recv_total", "recv_unicast", "recv_non_unicast", "recv_discard",
//           "recv_error", "recv_unknown".
//   "events": [{"number", "time", "text"}]   the board's event log (command
//           0x0F): each entry's number, packed time and text; as many
//           entries as the request wants are sent, after the log's count. A
//           set-status request with bit 0x200 clears the log until the
//           scenario's log changes.
//   "driver": {"name", "version", "year", "month", "day", "description"}
//           the driver information call (0x5A08); absent: the call fails.
//   "responses": {"<command>": answer}  replaces the board's answer to a
//           request packet of that command: bytes (the whole response as it
//           stands) or {"command", "status", "body", "errno"}: a header with
//           that command word (default the request's with bit 15 set) and
//           status (default 0), the body from byte 12, and with "errno" the
//           call then fails with that error after writing the response.
//   "passthru": [{"seq", "message", "length", "command"}]   SNMP requests
//           the board queues for the host (RQB_GETPKT): each entry is
//           fetched once, in list order (what was fetched is kept in the
//           state file, so entries added later come next): the header with
//           "length" (default the message's length + 8), "seq" and
//           "command" (default 0x0D), then the message's bytes. The fetch
//           waits until an entry not yet fetched is there; a signal ends
//           the wait (EINTR), and while the scenario file is gone the fetch
//           fails (ENODEV). Answers the host sends down (command 0x800D)
//           are journalled with their "pass_status" and "answer" (hex).
// A command with neither is answered with a success header. A fault
// {"node": "/dev/vrnhealth/crqd", "on": "packet", "request": <command>}
// makes the board miss its answer to that command: the call fails (EIO
// unless "errno" says otherwise) and the response buffer is left alone.
// Every request packet is journalled ("board_packet"), decoded: header
// fields, all its bytes, for a set-status request its status word and board
// time, for a server information write its system id, and for a trap packet
// its trap and variables. Resets, releases, driver information calls and
// control-word writes are journalled as "ioctl".
#include <arpa/inet.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/lowmem.h"
#include "platform/records.h"
#include "platform/sim/sim.h"
#include "rqb.h"

namespace vlxsim {
namespace {

const char NODE[] = "/dev/vrnhealth/crqd";

struct crqd_arg {
    uint8_t *request;
    uint16_t request_len;
    uint8_t *response;
    uint16_t response_len;
};

// The buffers of a packet call; false when an address does not resolve.
bool decode_arg(unsigned long arg, crqd_arg *out) {
    const auto *rec = reinterpret_cast<const uint8_t *>(arg);
    if (!rec) return false;
    const uint32_t req_addr = le32(rec), resp_addr = le32(rec + 8);
    out->request_len = le16(rec + 4);
    out->response_len = le16(rec + 12);
    out->request = out->request_len ? static_cast<uint8_t *>(lowmem_resolve(req_addr, out->request_len)) : nullptr;
    out->response = out->response_len ? static_cast<uint8_t *>(lowmem_resolve(resp_addr, out->response_len)) : nullptr;
    note_request(NODE, {{"request_len", out->request_len}, {"response_len", out->response_len}});
    return (out->request || !out->request_len) && (out->response || !out->response_len);
}

std::string dotted(const uint8_t *p, uint32_t count) {
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += (i ? "." : "") + std::to_string(le32(p + 4 * i));
    return s;
}

bool printable(const uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
    return true;
}

// The trap and its variables, as far as the packet holds them; a packet
// whose counts run past its end is marked "malformed".
json decode_trap(const uint8_t *p, size_t n) {
    if (n < sizeof(rqb_trap_packet)) return {{"malformed", true}};
    json t = {{"generic", le32(p + 8)}, {"specific", le32(p + 12)}, {"var_count", le32(p + 16)}};
    const uint32_t count = le32(p + 16), ent_len = le32(p + 20);
    size_t at = 24 + 4 * size_t(ent_len);
    if (at > n) return {{"malformed", true}};
    t["enterprise"] = dotted(p + 24, ent_len);
    json vars = json::array();
    for (uint32_t i = 0; i < count; ++i) {
        const bool head_fits = at + 12 <= n;
        const uint32_t k = head_fits ? le32(p + at + 4) : 0, v = head_fits ? le32(p + at + 8) : 0;
        if (!head_fits || at + 12 + 4 * size_t(k) + v > n) {
            t["malformed"] = true;
            break;
        }
        const uint32_t type = le32(p + at);
        json var = {{"offset", at}, {"type", type}, {"value_len", v}, {"oid", dotted(p + at + 12, k)}};
        const uint8_t *val = p + at + 12 + 4 * size_t(k);
        if (type == 2 && v == 4) {
            var["integer"] = int32_t(le32(val));
        } else if (type == 6 && v % 4 == 0) {
            var["oid_value"] = dotted(val, v / 4);
        } else {
            var["hex"] = to_hex(val, v);
            if (printable(val, v)) var["text"] = std::string(val, val + v);
        }
        at += 12 + 4 * size_t(k) + v;
        vars.push_back(var);
    }
    t["variables"] = vars;
    if (at < n && !t.contains("malformed")) t["trailing"] = n - at;
    return t;
}

void journal_packet(const uint8_t *p, uint16_t n) {
    json e = {{"kind", "board_packet"}, {"node", NODE}, {"bytes", n}, {"hex", to_hex(p, n)}};
    if (n >= RQB_QUERY_LEN) {
        e["length"] = le16(p);
        e["seq"] = le16(p + 2);
        e["command"] = le16(p + 4);
        e["reserved"] = le16(p + 6);
        if (le16(p + 4) == RQB_CMD_TRAP) e["trap"] = decode_trap(p, n);
        if (le16(p + 4) == RQB_CMD_SET_STATUS && n >= 30) {
            e["status_word"] = le16(p + 12);
            e["board_time"] = le32(p + 26);
        }
        if (le16(p + 4) == RQB_CMD_PASS_ANSWER && n >= sizeof(rqb_pkt_hdr)) {
            const size_t end = std::min<size_t>(n, std::max<size_t>(le16(p), sizeof(rqb_pkt_hdr)));
            e["pass_status"] = le32(p + 8);
            e["answer"] = to_hex(p + sizeof(rqb_pkt_hdr), end - sizeof(rqb_pkt_hdr));
        }
        if (le16(p + 4) == RQB_CMD_WRITE_SERVER_INFO && n >= RQB_SYSTEM_ID_OFFSET + RQB_SYSTEM_ID_LEN)
            e["system_id"] = to_hex(p + RQB_SYSTEM_ID_OFFSET, RQB_SYSTEM_ID_LEN);
    }
    journal(e);
}

int board_class() {
    return num(field(field(section("crqd"), "smif"), "capability")) & RQB_CAP_CLASS1 ? 1 : 0;
}

// A value the board keeps until the scenario changes it: what a request
// wrote (state key `key`) while the scenario still holds `scenario_value`.
json kept_value(const char *key, const json &scenario_value) {
    const json kept = field(state_read(), key);
    return field(kept, "from") == scenario_value ? field(kept, "value") : scenario_value;
}
void keep_value(const char *key, const json &scenario_value, const json &written) {
    state_update([&](json &st) { st[key] = {{"from", scenario_value}, {"value", written}}; });
}

// Copies the scenario's text `j` into a field of `room` bytes, cut to keep
// its NUL inside the field.
void put_text(uint8_t *field_at, size_t room, const json &j) {
    const std::vector<uint8_t> t = bytes(j);
    std::copy_n(t.begin(), std::min(t.size(), room ? room - 1 : 0), field_at);
}

// An IPv4 address as the board sends it: a u32, least significant byte
// first, whose most significant byte is the first of the dotted form.
uint32_t ipv4(const json &j) {
    in_addr a{};
    if (j.is_string() && inet_pton(AF_INET, j.get<std::string>().c_str(), &a) == 1) return ntohl(a.s_addr);
    return uint32_t(num(j));
}

#define AT(pkt, member) (out.data() + offsetof(pkt, member))

void comm_answer(const json &comm, int cls, std::vector<uint8_t> &out) {
    const json ports = field(comm, "ports");
    auto port = [&](size_t i) { return ports.is_array() && i < ports.size() ? ports[i] : json(); };
    if (cls) {
        const json p = port(0);
        put_le16(AT(rqb_rowan_comm_pkt, type), uint16_t(num(field(p, "type"))));
        put_le16(AT(rqb_rowan_comm_pkt, line), uint16_t(num(field(p, "line"))));
        put_text(AT(rqb_rowan_comm_pkt, modem_reset), sizeof(rqb_rowan_comm_pkt::modem_reset), field(p, "modem_reset"));
        put_text(AT(rqb_rowan_comm_pkt, modem_init), sizeof(rqb_rowan_comm_pkt::modem_init), field(p, "modem_init"));
        put_text(AT(rqb_rowan_comm_pkt, dial_prefix), sizeof(rqb_rowan_comm_pkt::dial_prefix), field(p, "dial_prefix"));
        put_text(AT(rqb_rowan_comm_pkt, port_init), sizeof(rqb_rowan_comm_pkt::port_init), field(p, "port_init"));
        put_le16(AT(rqb_rowan_comm_pkt, dialback_flags), uint16_t(num(field(comm, "dialback_flags"))));
        put_le16(AT(rqb_rowan_comm_pkt, pager_line), uint16_t(num(field(comm, "pager_line"))));
        return;
    }
    for (size_t i = 0; i < 2; ++i) {
        const json p = port(i);
        uint8_t *at = AT(rqb_alder_comm_pkt, port) + i * sizeof(rqb_alder_port);
        put_le16(at + offsetof(rqb_alder_port, type), uint16_t(num(field(p, "type"))));
        put_le16(at + offsetof(rqb_alder_port, line), uint16_t(num(field(p, "line"))));
        put_text(at + offsetof(rqb_alder_port, modem_reset), RQB_COMM_TEXT_LEN, field(p, "modem_reset"));
        put_text(at + offsetof(rqb_alder_port, modem_init), RQB_COMM_TEXT_LEN, field(p, "modem_init"));
        put_text(at + offsetof(rqb_alder_port, dial_prefix), RQB_COMM_TEXT_LEN, field(p, "dial_prefix"));
    }
    put_text(AT(rqb_alder_comm_pkt, port2_init), RQB_COMM_TEXT_LEN, field(port(1), "port_init"));
    put_le16(AT(rqb_alder_comm_pkt, dialin_flags), uint16_t(num(field(comm, "dialin_flags"))));
    put_le16(AT(rqb_alder_comm_pkt, trap_flags), uint16_t(num(field(comm, "trap_flags"))));
    put_le16(AT(rqb_alder_comm_pkt, page_flags), uint16_t(num(field(comm, "page_flags"))));
    put_le16(AT(rqb_alder_comm_pkt, pager_line), uint16_t(num(field(comm, "pager_line"))));
}

void nic_config_answer(const json &nic, std::vector<uint8_t> &out) {
    put_le32(AT(rqb_nic_config_pkt, flags), uint32_t(num(field(nic, "flags"))));
    *AT(rqb_nic_config_pkt, condition) = uint8_t(num(field(nic, "condition")));
    put_le16(AT(rqb_nic_config_pkt, mtu), uint16_t(num(field(nic, "mtu"))));
    const std::vector<uint8_t> mac = bytes(field(nic, "mac"));
    std::memcpy(AT(rqb_nic_config_pkt, mac), mac.data(), std::min(mac.size(), sizeof(rqb_nic_config_pkt::mac)));
    put_le32(AT(rqb_nic_config_pkt, ip), ipv4(field(nic, "ip")));
    put_le32(AT(rqb_nic_config_pkt, mask), ipv4(field(nic, "mask")));
    put_le32(AT(rqb_nic_config_pkt, gateway), ipv4(field(nic, "gateway")));
    put_text(AT(rqb_nic_config_pkt, host_name), sizeof(rqb_nic_config_pkt::host_name), field(nic, "host_name"));
    put_text(AT(rqb_nic_config_pkt, model), sizeof(rqb_nic_config_pkt::model), field(nic, "model"));
}

void nic_stats_answer(const json &nic, std::vector<uint8_t> &out) {
    static const std::pair<const char *, size_t> counters[] = {
        {"xmit_bytes", offsetof(rqb_nic_stats_pkt, xmit_bytes)},
        {"xmit_total", offsetof(rqb_nic_stats_pkt, xmit_total)},
        {"xmit_unicast", offsetof(rqb_nic_stats_pkt, xmit_unicast)},
        {"xmit_non_unicast", offsetof(rqb_nic_stats_pkt, xmit_non_unicast)},
        {"xmit_discard", offsetof(rqb_nic_stats_pkt, xmit_discard)},
        {"xmit_error", offsetof(rqb_nic_stats_pkt, xmit_error)},
        {"xmit_queue", offsetof(rqb_nic_stats_pkt, xmit_queue)},
        {"recv_bytes", offsetof(rqb_nic_stats_pkt, recv_bytes)},
        {"recv_total", offsetof(rqb_nic_stats_pkt, recv_total)},
        {"recv_unicast", offsetof(rqb_nic_stats_pkt, recv_unicast)},
        {"recv_non_unicast", offsetof(rqb_nic_stats_pkt, recv_non_unicast)},
        {"recv_discard", offsetof(rqb_nic_stats_pkt, recv_discard)},
        {"recv_error", offsetof(rqb_nic_stats_pkt, recv_error)},
        {"recv_unknown", offsetof(rqb_nic_stats_pkt, recv_unknown)},
    };
    put_le32(AT(rqb_nic_stats_pkt, speed), uint32_t(num(field(nic, "speed"))));
    *AT(rqb_nic_stats_pkt, duplex) = uint8_t(num(field(nic, "duplex")));
    const json stats = field(nic, "stats");
    for (const auto &[key, at] : counters) put_le32(out.data() + at, uint32_t(num(field(stats, key))));
}

#undef AT

// The board's own answer to `command` (header and body), empty when it has
// none.
std::vector<uint8_t> board_answer(uint16_t command, const uint8_t *req, uint16_t req_len) {
    const json crqd = section("crqd");
    const int cls = board_class();
    std::vector<uint8_t> out;
    auto sized = [&](size_t n) { out.assign(n, 0); };
    switch (command) {
    case RQB_CMD_STATUS: {
        const json st = field(crqd, "status");
        if (!st.is_object()) return {};
        sized(RQB_STATUS_LEN[cls]);
        put_le16(out.data() + offsetof(rqb_status_pkt, status_word),
                 uint16_t(num(kept_value("crqd_status_word", field(st, "word")))));
        put_le16(out.data() + offsetof(rqb_status_pkt, rom_revision), uint16_t(num(field(st, "rom_revision"))));
        put_le32(out.data() + offsetof(rqb_status_pkt, rom_date), uint32_t(num(field(st, "rom_date"))));
        put_le32(out.data() + offsetof(rqb_status_pkt, self_test), uint32_t(num(field(st, "self_test"))));
        put_le32(out.data() + offsetof(rqb_status_pkt, last_update), uint32_t(num(field(st, "last_update"))));
        const std::vector<uint8_t> serial = bytes(field(st, "serial"));
        std::memcpy(out.data() + offsetof(rqb_status_pkt, serial), serial.data(),
                    std::min(serial.size(), sizeof(rqb_status_pkt::serial)));
        put_le16(out.data() + offsetof(rqb_status_pkt, battery), uint16_t(num(field(st, "battery"))));
        if (cls) {
            put_le32(out.data() + offsetof(rqb_status_pkt, self_test_mask), uint32_t(num(field(st, "self_test_mask"))));
            out[offsetof(rqb_status_pkt, model_valid)] = uint8_t(num(field(st, "model_valid")));
            out[offsetof(rqb_status_pkt, model)] = uint8_t(num(field(st, "model")));
        }
        break;
    }
    case RQB_CMD_SET_STATUS:
        if (req_len < 30 || !field(crqd, "status").is_object()) return {};
        // Bit 0x200 is the order to clear the event log, not a state.
        keep_value("crqd_status_word", field(field(crqd, "status"), "word"), le16(req + 12) & ~RQB_ST_EVENT_LOG);
        if (le16(req + 12) & RQB_ST_EVENT_LOG) keep_value("crqd_events", field(crqd, "events"), json::array());
        if (le32(req + 26)) state_update([&](json &st) { st["crqd_board_time"] = le32(req + 26); });
        sized(sizeof(rqb_pkt_hdr));
        break;
    case RQB_CMD_SERVER_INFO: {
        if (field(crqd, "system_id").is_null()) return {};
        sized(RQB_SERVER_INFO_LEN[cls]);
        const std::vector<uint8_t> id = bytes(kept_value("crqd_system_id", field(crqd, "system_id")));
        std::memcpy(out.data() + RQB_SYSTEM_ID_OFFSET, id.data(), std::min<size_t>(id.size(), RQB_SYSTEM_ID_LEN));
        break;
    }
    case RQB_CMD_WRITE_SERVER_INFO: {
        if (req_len < RQB_SYSTEM_ID_OFFSET + RQB_SYSTEM_ID_LEN || field(crqd, "system_id").is_null()) return {};
        const uint8_t *id = req + RQB_SYSTEM_ID_OFFSET;
        keep_value("crqd_system_id", field(crqd, "system_id"),
                   std::string(id, id + strnlen(reinterpret_cast<const char *>(id), RQB_SYSTEM_ID_LEN)));
        sized(sizeof(rqb_pkt_hdr));
        break;
    }
    case RQB_CMD_COMM_PARMS:
    case RQB_CMD_ROWAN_COMM_PARMS:
        if ((field(crqd, "bad_login_thresh").is_null() && !field(crqd, "comm").is_object()) ||
            (command == RQB_CMD_ROWAN_COMM_PARMS) != bool(cls))
            return {};
        sized(RQB_COMM_PARMS_LEN[cls]);
        put_le16(out.data() + RQB_BAD_LOGIN_THRESH_OFFSET[cls], uint16_t(num(field(crqd, "bad_login_thresh"))));
        comm_answer(field(crqd, "comm"), cls, out);
        break;
    case RQB_CMD_PCMCIA_INFO:
        if (!cls || !field(crqd, "pcmcia").is_object()) return {};
        sized(sizeof(rqb_pcmcia_pkt));
        put_le16(out.data() + offsetof(rqb_pcmcia_pkt, card_type), uint16_t(num(field(field(crqd, "pcmcia"), "type"))));
        put_text(out.data() + offsetof(rqb_pcmcia_pkt, model), sizeof(rqb_pcmcia_pkt::model) + 1,
                 field(field(crqd, "pcmcia"), "model"));
        break;
    case RQB_CMD_NIC_CONFIG:
    case RQB_CMD_DNS_NAMES:
    case RQB_CMD_NIC_STATS: {
        const json nic = field(crqd, "nic");
        if (!cls || !nic.is_object()) return {};
        if (command == RQB_CMD_NIC_CONFIG) {
            sized(sizeof(rqb_nic_config_pkt));
            nic_config_answer(nic, out);
        } else if (command == RQB_CMD_DNS_NAMES) {
            sized(sizeof(rqb_dns_pkt));
            put_le32(out.data() + offsetof(rqb_dns_pkt, flags), uint32_t(num(field(nic, "dns_flags"))));
            put_text(out.data() + offsetof(rqb_dns_pkt, domain_name), sizeof(rqb_dns_pkt::domain_name),
                     field(nic, "domain_name"));
        } else {
            sized(sizeof(rqb_nic_stats_pkt));
            nic_stats_answer(nic, out);
        }
        break;
    }
    case RQB_CMD_EVENT_LOG: {
        const json events = kept_value("crqd_events", field(crqd, "events"));
        const size_t count = events.is_array() ? events.size() : 0;
        const size_t wanted = req_len >= sizeof(rqb_event_query) ? le16(req + offsetof(rqb_event_query, wanted)) : 0;
        const size_t sent = std::min({count, wanted, size_t(RQB_EVENT_MAX)});
        sized(RQB_EVENT_FIRST + sent * sizeof(rqb_event_entry));
        put_le16(out.data() + RQB_EVENT_COUNT_OFFSET, uint16_t(std::min<size_t>(count, 0xFFFF)));
        for (size_t i = 0; i < sent; ++i) {
            uint8_t *e = out.data() + RQB_EVENT_FIRST + i * sizeof(rqb_event_entry);
            put_le32(e, uint32_t(num(field(events[i], "number"))));
            put_le32(e + offsetof(rqb_event_entry, time), uint32_t(num(field(events[i], "time"))));
            put_text(e + offsetof(rqb_event_entry, text), RQB_EVENT_TEXT_LEN, field(events[i], "text"));
        }
        break;
    }
    default: return {};
    }
    put_le16(out.data(), uint16_t(out.size()));
    put_le16(out.data() + 4, command | RQB_RESPONSE_BIT);
    return out;
}

// Writes the answer to `command` into the response buffer; the call's
// result.
int answer(const crqd_arg &a, uint16_t command, uint16_t seq) {
    const json entry = field(field(section("crqd"), "responses"), std::to_string(command).c_str());
    std::vector<uint8_t> out;
    int err = 0;
    const bool structured = entry.is_object() && !entry.contains("hex") && !entry.contains("text");
    if (!entry.is_null() && !structured) {
        out = bytes(entry);
    } else if (entry.is_null() && !(out = board_answer(command, a.request, a.request_len)).empty()) {
        put_le16(out.data() + 2, seq);
    } else {
        const std::vector<uint8_t> body = bytes(field(entry, "body"));
        out.assign(sizeof(rqb_pkt_hdr), 0);
        out.insert(out.end(), body.begin(), body.end());
        put_le16(out.data(), uint16_t(out.size()));
        put_le16(out.data() + 2, seq);
        put_le16(out.data() + 4, uint16_t(num(field(entry, "command"), command | RQB_RESPONSE_BIT)));
        put_le32(out.data() + 8, uint32_t(num(field(entry, "status"), 0)));
        err = int(num(field(entry, "errno"), 0));
    }
    out.resize(a.response_len, 0);
    if (a.response_len) std::memcpy(a.response, out.data(), a.response_len);
    return err ? fail(err) : 0;
}

int send_packet(unsigned long arg) {
    crqd_arg a;
    if (!decode_arg(arg, &a)) return fail(EFAULT);
    if (a.request_len < RQB_QUERY_LEN) return fail(EINVAL);
    journal_packet(a.request, a.request_len);
    sim_fault missed;
    if (fault_hits(NODE, "packet", le16(a.request + 4), &missed)) return fail(missed.err);
    return answer(a, le16(a.request + 4), le16(a.request + 2));
}

// Takes the first queued pass-through entry not fetched before; false when
// there is none.
bool claim_passthru(json *entry) {
    const json queued = field(section("crqd"), "passthru");
    if (!queued.is_array() || queued.empty()) return false;
    bool found = false;
    state_update([&](json &st) {
        json &taken = st["crqd_passthru_taken"];
        if (!taken.is_array()) taken = json::array();
        for (const json &e : queued) {
            const std::string key = e.dump();
            if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
            taken.push_back(key);
            *entry = e;
            found = true;
            return;
        }
    });
    return found;
}

// Waits for the board's next pass-through packet; runs without the
// backend's lock.
int fetch_passthru(unsigned long arg) {
    crqd_arg a;
    if (!decode_arg(arg, &a) || !a.response) return fail(EFAULT);
    for (json e;;) {
        struct stat st {};
        if (stat(scenario_path().c_str(), &st) != 0) return fail(ENODEV);
        if (claim_passthru(&e)) {
            const std::vector<uint8_t> msg = bytes(field(e, "message"));
            std::vector<uint8_t> out(a.response_len, 0);
            if (out.size() >= RQB_QUERY_LEN) {
                put_le16(out.data(), uint16_t(num(field(e, "length"), msg.size() + RQB_QUERY_LEN)));
                put_le16(out.data() + 2, uint16_t(num(field(e, "seq"))));
                put_le16(out.data() + 4, uint16_t(num(field(e, "command"), RQB_CMD_PASS_ANSWER & ~RQB_RESPONSE_BIT)));
                std::memcpy(out.data() + RQB_QUERY_LEN, msg.data(), std::min(msg.size(), out.size() - RQB_QUERY_LEN));
            }
            std::memcpy(a.response, out.data(), out.size());
            journal({{"kind", "ioctl"}, {"node", NODE}, {"request", RQB_GETPKT}, {"what", "passthru_fetch"},
                     {"seq", num(field(e, "seq"))}});
            return 0;
        }
        timespec pause{0, 20 * 1000 * 1000};
        if (nanosleep(&pause, nullptr) != 0 && errno == EINTR) return fail(EINTR);
    }
}

uint32_t control_word() {
    const json kept = field(state_read(), "crqd_control");
    return kept.is_null() ? uint32_t(num(field(field(section("crqd"), "smif"), "control"))) : kept.get<uint32_t>();
}

int get_smif(unsigned long arg) {
    crqd_arg a;
    if (!decode_arg(arg, &a)) return fail(EFAULT);
    const json smif = field(section("crqd"), "smif");
    if (!smif.is_object()) return fail(EIO);
    if (a.response_len < sizeof(rqb_smif_words)) return fail(EINVAL);
    std::memset(a.response, 0, a.response_len);
    put_le32(a.response + offsetof(rqb_smif_words, control), control_word());
    put_le32(a.response + offsetof(rqb_smif_words, capability), uint32_t(num(field(smif, "capability"))));
    return 0;
}

int set_smif(unsigned long arg) {
    crqd_arg a;
    if (!decode_arg(arg, &a)) return fail(EFAULT);
    if (a.request_len < 4) return fail(EINVAL);
    if (!field(section("crqd"), "smif").is_object()) return fail(EIO);
    const uint32_t word = le32(a.request);
    state_update([&](json &st) { st["crqd_control"] = word; });
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", RQB_SETSMIF}, {"what", "set_smif"}, {"control", word}});
    return 0;
}

// The driver's information (rqb_driver_info) from the scenario.
int driver_info(unsigned long arg) {
    crqd_arg a;
    if (!decode_arg(arg, &a)) return fail(EFAULT);
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", RQB_DRIVER_INFO}, {"what", "driver_info"}});
    const json d = field(section("crqd"), "driver");
    if (!d.is_object()) return fail(EIO);
    if (a.response_len < sizeof(rqb_driver_info)) return fail(EINVAL);
    std::memset(a.response, 0, a.response_len);
    auto text = [&](const char *key, size_t at, size_t room) {
        const std::vector<uint8_t> t = bytes(field(d, key));
        std::memcpy(a.response + at, t.data(), std::min(t.size(), room));
    };
    text("name", offsetof(rqb_driver_info, name), sizeof(rqb_driver_info::name));
    text("version", offsetof(rqb_driver_info, version), sizeof(rqb_driver_info::version));
    text("description", offsetof(rqb_driver_info, description), sizeof(rqb_driver_info::description));
    const uint32_t date = uint32_t(num(field(d, "year"))) << 9 | uint32_t(num(field(d, "month")) & 0xF) << 5 |
                          uint32_t(num(field(d, "day")) & 0x1F);
    put_le32(a.response + offsetof(rqb_driver_info, date), date);
    return 0;
}

int release() {
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", RQB_RELEASE}, {"what", "release"}});
    return 0;
}

int reset() {
    journal({{"kind", "ioctl"}, {"node", NODE}, {"request", RQB_RESET}, {"what", "reset"}});
    return 0;
}

}  // namespace

int crqd_ioctl(sim_node &, unsigned long request, unsigned long arg) {
    switch (request) {
    case RQB_SENDPKT: return send_packet(arg);
    case RQB_GETPKT: return fetch_passthru(arg);
    case RQB_GETSMIF: return get_smif(arg);
    case RQB_SETSMIF: return set_smif(arg);
    case RQB_RESET: return reset();
    case RQB_RELEASE: return release();
    case RQB_DRIVER_INFO: return driver_info(arg);
    default: return fail(ENOTTY);
    }
}

}  // namespace vlxsim

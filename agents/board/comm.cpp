/*
 * Turns the board's communication parameters into the items of the port objects. A poll step finds
 * or makes the object, queries the board into a local buffer, decodes the buffer into the object
 * and then writes it out with log_data. Class 0 boards describe two ports in one packet; on class
 * 1 boards the PC card's type, asked for once and kept in crqb().comm, selects the single port.
 * The decoders read some items back from the object they are filling, so the order in which they
 * set items matters.
 */
#include "agents/board/comm.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/board/comfunc.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "rqb.h"

namespace {

using comm_obj = kit_object<comm_k>;

constexpr size_t MODEL_LEN = 80;
// The port number is the card type less 1: type 2 is port 1 and type 3 is port 2.
constexpr uint16_t CARD_PORT1 = 2, CARD_PORT2 = 3;

// A text field of `room` bytes: up to its NUL, at most RQB_COMM_TEXT_LEN
// characters.
std::string text_at(const uint8_t *parms, size_t at, size_t room) {
    const char *t = reinterpret_cast<const char *>(parms + at);
    // The bound is the smaller of the field and the text limit, so a field filled to its last byte
    // without a NUL does not run into the next one.
    return {t, strnlen(t, room < size_t(RQB_COMM_TEXT_LEN) ? room : size_t(RQB_COMM_TEXT_LEN))};
}

// 2 when `bit` of `word` is set, else 3; `inverse` swaps them.
int flag(uint16_t word, uint16_t bit, bool inverse = false) { return (word & bit ? 2 : 3) ^ (inverse ? 1 : 0); }

// Baud rate, parity, data and stop bits of a port's line word.
void decode_line(const comm_obj &c, uint16_t line) {
    // For example, parity bits of 8 give index 2 and so the value 4.
    static constexpr int parity[4] = {2, 3, 4, 1};  // by (line & 0xC) >> 2
    // The shift binds tighter than the mask: the word is moved down first, then masked, then
    // scaled to a rate.
    c.set("vrnSm2CommBaudRate", (line >> RQB_LINE_BAUD_SHIFT & RQB_LINE_BAUD) * RQB_BAUD_UNIT);
    c.set("vrnSm2CommParity", parity[(line & RQB_LINE_PARITY) >> 2]);
    c.set("vrnSm2CommDataBits", flag(line, RQB_LINE_DATA_BITS));
    // A set bit gives 3 here, a clear one 2: the inverse flips the lowest bit of the result, and 2
    // ^ 1 is 3.
    c.set("vrnSm2CommStopBits", flag(line, RQB_LINE_STOP_BITS, true));
}

// The pager's line, or its neutral values while paging is off (3).
void decode_pager(const comm_obj &c, uint16_t pager) {
    // The delivery item is read from the object, so the caller must set it before this call;
    // otherwise the value of the previous poll decides.
    if (c.get("vrnSm2CommPageDelivery") == 3) {
        c.set("vrnSm2CommPagerBaudRate", 0);
        static constexpr comm_k::number neutral[] = {"vrnSm2CommPagerParity", "vrnSm2CommPagerDataBits",
                                                     "vrnSm2CommPagerStopBits"};
        for (const comm_k::number &it : neutral) c.set(it, 1);
        return;
    }
    const uint16_t p = pager & RQB_LINE_PARITY;
    c.set("vrnSm2CommPagerBaudRate", (pager >> RQB_LINE_BAUD_SHIFT & RQB_PAGER_LINE_BAUD) * RQB_BAUD_UNIT);
    // 0 gives 2, 4 gives 3 and 8 gives 4. With both bits set the result is 2, where the table in
    // decode_line gives 1.
    c.set("vrnSm2CommPagerParity", p == 4 ? 3 : p == 8 ? 4 : 2);
    c.set("vrnSm2CommPagerDataBits", flag(pager, RQB_LINE_DATA_BITS));
    c.set("vrnSm2CommPagerStopBits", flag(pager, RQB_LINE_STOP_BITS, true));
}

// A type code through a table of codes for the values 2, 3, ...; 1 when
// the table does not hold it.
template <size_t N>
int port_type(uint16_t code, const uint16_t (&codes)[N]) {
    // The result is the position plus 2, not the code plus 2: in the table 0, 1, 2, 4 the code 4
    // stands at position 3 and gives 5.
    for (size_t i = 0; i < N; ++i)
        if (codes[i] == code) return int(i) + 2;
    return 1;
}

// Decodes port n, 1 or 2, from the packet that holds both. Only part of the data lies in the
// port's own block at `at`; the delivery words, the pager line and port 2's init text have fixed
// places in the packet.
void decode_alder_port(const comm_obj &c, const uint8_t *parms, int n) {
    const size_t at = offsetof(rqb_alder_comm_pkt, port) + size_t(n - 1) * sizeof(rqb_alder_port);
    // The tables differ in length: code 2 gives 4 on port 2, but 1 on port 1, whose table does not
    // hold it.
    static constexpr uint16_t port1_types[] = {0, 1}, port2_types[] = {0, 1, 2, 3};
    const uint16_t code = le16(parms + at + offsetof(rqb_alder_port, type));
    c.set("vrnSm2CommPort", n);
    c.set("vrnSm2CommType", n == 1 ? port_type(code, port1_types) : port_type(code, port2_types));
    // Type 2 stands for code 0. Port 1 with the same type is decoded in the normal way.
    if (n == 2 && c.get("vrnSm2CommType") == 2) {
        // An unused port 2: neutral values.
        static constexpr comm_k::text texts[] = {"vrnSm2CommModemReset", "vrnSm2CommModemInit",
                                                 "vrnSm2CommModemDialPrefix", "vrnSm2CommPortInit"};
        static constexpr comm_k::number ones[] = {
            "vrnSm2CommParity",           "vrnSm2CommDataBits",         "vrnSm2CommStopBits",
            "vrnSm2CommDialin",           "vrnSm2CommDialbackRequired", "vrnSm2CommNonPppConnections",
            "vrnSm2CommSnmpTrapDelivery", "vrnSm2CommPageDelivery",     "vrnSm2CommPagerParity",
            "vrnSm2CommPagerDataBits",    "vrnSm2CommPagerStopBits"};
        // The two rates are set apart from the list because their neutral value is 0, not 1.
        c.set("vrnSm2CommBaudRate", 0);
        c.set("vrnSm2CommPagerBaudRate", 0);
        for (const comm_k::text &it : texts) c.set_text(it, "");
        for (const comm_k::number &it : ones) c.set(it, 1);
        // Returning here keeps the packet's line, texts and flags from replacing the neutral
        // values.
        return;
    }
    decode_line(c, le16(parms + at + offsetof(rqb_alder_port, line)));
    c.set_text("vrnSm2CommModemReset", text_at(parms, at + offsetof(rqb_alder_port, modem_reset), RQB_COMM_TEXT_LEN));
    c.set_text("vrnSm2CommModemInit", text_at(parms, at + offsetof(rqb_alder_port, modem_init), RQB_COMM_TEXT_LEN));
    c.set_text("vrnSm2CommModemDialPrefix", text_at(parms, at + offsetof(rqb_alder_port, dial_prefix), RQB_COMM_TEXT_LEN));
    // Port 1 gets the literal word NULL as its text; the packet's init text is read for port 2
    // only.
    if (n == 1) c.set_text("vrnSm2CommPortInit", "NULL");
    else c.set_text("vrnSm2CommPortInit", text_at(parms, offsetof(rqb_alder_comm_pkt, port2_init), RQB_COMM_TEXT_LEN));

    // Port 1 reads bit 0 of the delivery words the other way round.
    const bool p1 = n == 1;
    // Both ports share this word. With the value 0x1, port 2 shows Dialin 2, while port 1, reading
    // the bit inverted, shows 3.
    const uint16_t dialin = le16(parms + offsetof(rqb_alder_comm_pkt, dialin_flags));
    c.set("vrnSm2CommDialin", flag(dialin, 0x1, p1));
    c.set("vrnSm2CommDialbackRequired", flag(dialin, 0x2));
    // Each port has its own bit here: 0x8 for port 1 and 0x4 for port 2.
    c.set("vrnSm2CommNonPppConnections", flag(dialin, p1 ? 0x8 : 0x4));
    c.set("vrnSm2CommSnmpTrapDelivery", flag(le16(parms + offsetof(rqb_alder_comm_pkt, trap_flags)), 0x1, p1));
    // This must come before decode_pager, which tests the item to choose between the pager line
    // and the neutral values.
    c.set("vrnSm2CommPageDelivery", flag(le16(parms + offsetof(rqb_alder_comm_pkt, page_flags)), 0x1, p1));
    decode_pager(c, le16(parms + offsetof(rqb_alder_comm_pkt, pager_line)));
}

// The object "crqb/comm.<n>", made when it is not there yet.
mib_obj *port_obj(int n) {
    mib_obj *o = crqb_find(comm_k::kind, {n});
    return o ? o : init_comm(n);
}

// Queries the board and decodes port n. The buffer starts out uninitialised, so it is decoded only
// after RQB_DONE; on another result the object is left untouched.
int upd_comm(mib_obj *o, int n) {
    uint8_t parms[sizeof(rqb_alder_comm_pkt)];
    const int r = board_query(RQB_CMD_COMM_PARMS, parms, sizeof parms, offsetof(rqb_alder_comm_pkt, pager_line) + 2);
    if (r == RQB_FAILED) log_tagged(stderr, "RQB_SENDPKT-Get Communication parameters ioctl failed\n");
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "RQB_SENDPKT - Error response received \n");
    if (r != RQB_DONE) return r;
    if (n == 1) decode_comm_inst1(o, parms);
    else decode_comm_inst2(o, parms);
    return RQB_DONE;
}

// The class 1 counterpart of upd_comm, with its own command and packet layout. The packet
// describes one port and n only labels it.
int upd_rowan_comm(mib_obj *o, int n) {
    uint8_t parms[sizeof(rqb_rowan_comm_pkt)];
    const int r =
        board_query(RQB_CMD_ROWAN_COMM_PARMS, parms, sizeof parms, offsetof(rqb_rowan_comm_pkt, pager_line) + 2);
    if (r == RQB_FAILED) log_tagged(stderr, "upd_rowan_comm : RQB_SENDPKT parameters ioctl failed\n");
    if (r == RQB_ERROR_REPLY)
        log_tagged(stderr, "upd_rowan_comm : RQB_SENDPKT - Error response received\n");
    if (r != RQB_DONE) return r;
    rowan_comm_det(o, parms, n);
    return RQB_DONE;
}

// Asks a class 1 board once for its PC card: 1, or the failed query's result.
int query_card() {
    uint8_t info[sizeof(rqb_pcmcia_pkt)];
    const int r = board_query(RQB_CMD_PCMCIA_INFO, info, sizeof info, offsetof(rqb_pcmcia_pkt, card_type) + 2);
    if (r == RQB_FAILED) log_tagged(stderr, "RQB_SENDPKT-Get PCMCIA_INFO  ioctl failed\n");
    if (r == RQB_ERROR_REPLY)
        log_tagged(stderr, "do_rowancomm : RQB_SENDPKT - Error response received \n");
    if (r != RQB_DONE) return r;
    comm_state &state = crqb().comm;
    // Set only after a successful answer, so a failed query is repeated at the next poll.
    state.card_queried = true;
    state.card_type = le16(info + offsetof(rqb_pcmcia_pkt, card_type));
    const char *model = reinterpret_cast<const char *>(info + offsetof(rqb_pcmcia_pkt, model));
    // The length is bounded by the packet field, which may lack a NUL, and the text is then cut to
    // MODEL_LEN.
    state.model.assign(model, strnlen(model, sizeof(rqb_pcmcia_pkt::model)));
    if (state.model.size() > MODEL_LEN) state.model.resize(MODEL_LEN);
    return RQB_DONE;
}

}  // namespace

mib_obj *init_comm(int n) { return crqb_create(comm_k::kind, {n}); }

// Both functions expect the start of the whole packet, not the block of their port.
void decode_comm_inst1(mib_obj *comm, const uint8_t *parms) { decode_alder_port(comm_obj(comm), parms, 1); }
void decode_comm_inst2(mib_obj *comm, const uint8_t *parms) { decode_alder_port(comm_obj(comm), parms, 2); }

void rowan_comm_det(mib_obj *o, const uint8_t *parms, int n) {
    const comm_obj c(o);
    // Code 3 is not in the table and gives type 1, which is logged below; the remaining items are
    // decoded all the same.
    static constexpr uint16_t types[] = {0, 1, 2, 4};
    const uint16_t code = le16(parms + offsetof(rqb_rowan_comm_pkt, type));
    c.set("vrnSm2CommPort", n);
    c.set("vrnSm2CommType", port_type(code, types));
    if (c.get("vrnSm2CommType") == 1) log_tagged(stderr, "rowan_comm_det : unable to det comm_type\n");
    decode_line(c, le16(parms + offsetof(rqb_rowan_comm_pkt, line)));
    auto text = [&](size_t at, size_t room) { return text_at(parms, at, room); };
    // The texts are bounded by the size of their own packet fields as well as by the common limit
    // in text_at.
    c.set_text("vrnSm2CommModemReset", text(offsetof(rqb_rowan_comm_pkt, modem_reset), sizeof(rqb_rowan_comm_pkt::modem_reset)));
    c.set_text("vrnSm2CommModemInit", text(offsetof(rqb_rowan_comm_pkt, modem_init), sizeof(rqb_rowan_comm_pkt::modem_init)));
    c.set_text("vrnSm2CommModemDialPrefix", text(offsetof(rqb_rowan_comm_pkt, dial_prefix), sizeof(rqb_rowan_comm_pkt::dial_prefix)));
    c.set_text("vrnSm2CommPortInit", text(offsetof(rqb_rowan_comm_pkt, port_init), sizeof(rqb_rowan_comm_pkt::port_init)));
    c.set("vrnSm2CommDialin", 2);
    c.set("vrnSm2CommDialbackRequired", flag(le16(parms + offsetof(rqb_rowan_comm_pkt, dialback_flags)), 0x2));
    static constexpr comm_k::number ones[] = {"vrnSm2CommNonPppConnections", "vrnSm2CommSnmpTrapDelivery",
                                              "vrnSm2CommPageDelivery"};
    // PageDelivery becomes 1 here, so decode_pager below does not see 3 and decodes the pager
    // line.
    for (const comm_k::number &it : ones) c.set(it, 1);
    decode_pager(c, le16(parms + offsetof(rqb_rowan_comm_pkt, pager_line)));
    comm_state &state = crqb().comm;
    // The flag belongs to the process, not to the object. query_card must have filled state.model
    // before the first call, since the text is not written again.
    if (!state.model_written) {
        c.set_text("vrnSm2CommPcmciaModel", state.model.c_str());
        state.model_written = true;
    }
}

int do_comm() {
    board_debug("Updating Comunication parameter group\n");
    // Both objects must exist before the board is asked, so a failed creation costs no query and
    // leaves neither port half updated.
    mib_obj *ports[2] = {port_obj(1), port_obj(2)};
    if (!ports[0] || !ports[1]) return 0;
    for (int n = 1; n <= 2; ++n) {
        const int r = upd_comm(ports[n - 1], n);
        // A failure at port 2 comes after port 1 has been refreshed and written. The results
        // passed on, 0 and 2, have the same meaning for the poll step.
        if (r != RQB_DONE) return r;
        log_data(ports[n - 1]);
    }
    return 1;
}

int do_rowancomm() {
    board_debug("do_rowancomm : Updating Comunication parameter group\n");
    const comm_state &state = crqb().comm;
    if (!state.card_queried) {
        const int r = query_card();
        if (r != RQB_DONE) return r;
    }
    // A card of another type has no port to show, which counts as a finished step, not as a
    // failure.
    if (state.card_type != CARD_PORT1 && state.card_type != CARD_PORT2) return 1;
    const int n = state.card_type - 1;
    mib_obj *o = port_obj(n);
    if (!o) return 0;
    const int r = upd_rowan_comm(o, n);
    if (r != RQB_DONE) return r;
    log_data(o);
    return 1;
}

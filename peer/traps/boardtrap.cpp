/*
 * Sends a trap to the board: rqb_trap_build lays out the packet, then the device is opened, called
 * once and closed again. Open failures after the first are silent until board_trap_forget clears
 * the flag.
 */
#include "peer/traps/boardtrap.h"

#include <fcntl.h>

#include <cstdio>

#include "common/log.h"
#include "le_bytes.h"
#include "peer/traps/rqbtrap.h"
#include "platform/platform.h"
#include "platform/rqbcall.h"
#include "rqb.h"

namespace {
bool open_warned = false;
}

void send_board_trap(int trap_id, const snmp_pdu *pdu) {
    // One buffer shared by all calls, so two calls must not overlap.
    static uint8_t packet[RQB_TRAP_MAX];
    int len = sizeof packet;
    if (rqb_trap_build(trap_id, pdu, packet, &len) != 0) {
        // A packet over the board's limit is not sent at all.
        log_printf(stderr, "do_snmp_trap: rqb_trap_build() failed \n");
        return;
    }
    const int fd = plat_open(RQB_NODE, O_RDWR);
    if (fd < 0) {
        if (!open_warned)
            log_printf(stderr, "do_snmp_trap: Open %s failed, traps will not be send over Remote Quorell Board.\n",
                       RQB_NODE);
        open_warned = true;
        return;
    }
    // Zeroed, so the checks below read defined bytes even if the driver fills in less than a
    // header.
    uint8_t reply[sizeof(rqb_pkt_hdr)] = {};
    // The cast loses nothing, because rqb_trap_build refuses packets over 0xFFFF bytes.
    if (rqb_call(fd, RQB_SENDPKT, {packet, uint16_t(len), reply, sizeof reply}) < 0)
        log_printf(stderr, "do_snmp_trap: send trap over Remote Quorell Board failed.\n");
    else if (le16(reply + 4) == RQB_ERROR_RESPONSE || le32(reply + 8) != 0)
        log_printf(stderr, "do_snmp_trap: Error Response received from Remote Quorell Board.\n");
    plat_close(fd);
}

void board_trap_forget() { open_warned = false; }

/*
 * Queries a board for its network adapter's settings and traffic counters and decodes the raw
 * little-endian replies into two registry objects. Each step finds or creates its object, runs the
 * query and decodes only after a complete success, so a failed query leaves the old values
 * standing. The steps share the configuration object: the statistics step stores duplex and speed
 * in it, and so needs it to exist already. The condition decoded with the configuration is passed
 * on to the controller's state.
 */
#include "agents/board/nic.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "agents/board/comfunc.h"
#include "agents/board/ctlr.h"
#include "agents/board/ctlrsts.h"
#include "agents/board/state.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "rqb.h"

namespace {

using cfg_obj = kit_object<niccfg_k>;
using stat_obj = kit_object<nicstat_k>;

constexpr size_t MODEL_LEN = 80;
constexpr int NIC_TYPE = 2;
// Forces the first configuration step to write its file.
constexpr int CONDITION_UNSEEN = 99;

mib_obj *nic_obj(const mib_cat_kind &kind) { return crqb_find(kind, {NIC_LOCATION}); }
mib_obj *nic_init(const mib_cat_kind &kind) { return crqb_create(kind, {NIC_LOCATION}); }

// An address the board sends least significant byte first, as the item's
// four bytes in network order.
void set_address(const cfg_obj &o, niccfg_k::bytes item, uint32_t a) {
    const uint8_t b[4] = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
    o.set_raw(item, b, sizeof b);
}

// The length stops at the first zero byte or at `room`, so a field filled to its last byte without
// a terminator is not read past its end.
std::string text_field(const uint8_t *p, size_t room) {
    const char *t = reinterpret_cast<const char *>(p);
    return {t, strnlen(t, room)};
}

// Both queries finish before anything is decoded. If the second fails on a model 4 board, the
// configuration already received is dropped too, and the object never mixes new addresses with an
// old name.
int upd_niccfg(mib_obj *cfg) {
    const char *failed = "upd_niccfg : RQB_SENDPKT ioctl failed\n";
    uint8_t config[sizeof(rqb_nic_config_pkt)];
    int r = board_query(RQB_CMD_NIC_CONFIG, config, sizeof config, offsetof(rqb_nic_config_pkt, model) + 1);
    if (r == RQB_FAILED) log_tagged(stderr, "%s", failed);
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "upd_niccfg : RQB_SENDPKT - Error response received \n");
    if (r != RQB_DONE) return r;
    uint8_t dns[sizeof(rqb_dns_pkt)];
    if (ctlr_model4()) {
        r = board_query(RQB_CMD_DNS_NAMES, dns, sizeof dns, offsetof(rqb_dns_pkt, domain_name) + 1);
        if (r == RQB_FAILED) log_tagged(stderr, "%s", failed);
        if (r == RQB_ERROR_REPLY)
            log_tagged(stderr, "upd_niccfg : RQB_SENDPKT - Error response received (DNS )\n");
        if (r != RQB_DONE) return r;
    }
    ctlr_set_nic_condition(niccfg_decode(cfg, config, ctlr_model4() ? dns : nullptr));
    return RQB_DONE;
}

int upd_nicstat(mib_obj *stat) {
    uint8_t stats[sizeof(rqb_nic_stats_pkt)];
    const int r = board_query(RQB_CMD_NIC_STATS, stats, sizeof stats, offsetof(rqb_nic_stats_pkt, recv_unknown) + 4);
    if (r == RQB_FAILED)
        log_tagged(stderr, "upd_nicstat: RQB_SENDPKT:Get NIC statistics ioctl faliled\n");
    if (r == RQB_ERROR_REPLY) log_tagged(stderr, "upd_nicstat : RQB_SENDPKT - Error response received \n");
    if (r != RQB_DONE) return r;
    // Duplex and speed belong in the configuration object. Without one the step ends with 0 before
    // decoding, so the counters just fetched are not stored either.
    mib_obj *cfg = nic_obj(niccfg_k::kind);
    if (!cfg) return 0;
    nicstat_decode(stat, cfg, stats);
    // Written here because do_niccfg writes this file only on a change of condition, and new
    // duplex or speed values would otherwise stay in memory.
    log_data(cfg);
    return RQB_DONE;
}

}  // namespace

int niccfg_decode(mib_obj *obj, const uint8_t *c, const uint8_t *dns) {
    const cfg_obj o(obj);
    const uint32_t flags = le32(c + offsetof(rqb_nic_config_pkt, flags));
    o.set("vrnSm2NicLocation", NIC_LOCATION);
    std::string model = text_field(c + offsetof(rqb_nic_config_pkt, model), sizeof(rqb_nic_config_pkt::model));
    if (model.size() > MODEL_LEN) model.resize(MODEL_LEN);
    o.set_text("vrnSm2NicModel", model.c_str());
    o.set("vrnSm2NicType", NIC_TYPE);
    o.set_raw("vrnSm2NicMacAddress", c + offsetof(rqb_nic_config_pkt, mac), sizeof(rqb_nic_config_pkt::mac));
    set_address(o, "vrnSm2NicIpAddress", le32(c + offsetof(rqb_nic_config_pkt, ip)));
    set_address(o, "vrnSm2NicIpSubnetMask", le32(c + offsetof(rqb_nic_config_pkt, mask)));
    set_address(o, "vrnSm2NicGatewayIpAddress", le32(c + offsetof(rqb_nic_config_pkt, gateway)));
    o.set("vrnSm2NicEnabledStatus", flags & RQB_NIC_ENABLED ? 2 : 3);
    // With a DNS reply its own flag decides alone and the configuration's DHCP bit is ignored; the
    // latter counts only when `dns` is null.
    const bool dhcp = dns ? le32(dns + offsetof(rqb_dns_pkt, flags)) & RQB_DNS_DHCP : flags & RQB_NIC_DHCP;
    o.set("vrnSm2NicDhcpUse", dhcp ? 2 : 3);
    int condition = c[offsetof(rqb_nic_config_pkt, condition)];
    // The byte comes straight from the board, so a value outside the range is replaced before it
    // is stored or returned: 7 is logged and becomes 1.
    if (condition < COND_OTHER || condition > COND_FAILED) {
        log_tagged(stderr, "upd_niccfg : NIC condition %d out of range, taken as 1\n", condition);
        condition = COND_OTHER;
    }
    o.set("vrnSm2NicCondition", condition);
    o.set("vrnSm2NicMtu", le16(c + offsetof(rqb_nic_config_pkt, mtu)));
    // Host and domain come from different replies: "nic1" and "example" give "nic1.example".
    // Without a DNS reply the item is set to an empty text.
    std::string name;
    if (dns)
        name = text_field(c + offsetof(rqb_nic_config_pkt, host_name), sizeof(rqb_nic_config_pkt::host_name)) + "." +
               text_field(dns + offsetof(rqb_dns_pkt, domain_name), sizeof(rqb_dns_pkt::domain_name));
    o.set_text("vrnSm2NicRqbFullQualDnsName", name.c_str());
    return condition;
}

void nicstat_decode(mib_obj *stat_o, mib_obj *cfg_o, const uint8_t *s) {
    const stat_obj stat(stat_o);
    const cfg_obj cfg(cfg_o);
    // Each counter item and where the response holds it.
    struct counter {
        nicstat_k::number item;
        size_t at;
    };
    static constexpr counter counters[] = {
        {"vrnSm2NicXmitBytes", offsetof(rqb_nic_stats_pkt, xmit_bytes)},
        {"vrnSm2NicXmitTotalPackets", offsetof(rqb_nic_stats_pkt, xmit_total)},
        {"vrnSm2NicXmitUnicastPackets", offsetof(rqb_nic_stats_pkt, xmit_unicast)},
        {"vrnSm2NicXmitNonUniPackets", offsetof(rqb_nic_stats_pkt, xmit_non_unicast)},
        {"vrnSm2NicXmitDiscardPackets", offsetof(rqb_nic_stats_pkt, xmit_discard)},
        {"vrnSm2NicXmitErrorPackets", offsetof(rqb_nic_stats_pkt, xmit_error)},
        {"vrnSm2NicXmitQueueLength", offsetof(rqb_nic_stats_pkt, xmit_queue)},
        {"vrnSm2NicRecvBytes", offsetof(rqb_nic_stats_pkt, recv_bytes)},
        {"vrnSm2NicRecvTotalPackets", offsetof(rqb_nic_stats_pkt, recv_total)},
        {"vrnSm2NicRecvUnicastPackets", offsetof(rqb_nic_stats_pkt, recv_unicast)},
        {"vrnSm2NicRecvNonUniPackets", offsetof(rqb_nic_stats_pkt, recv_non_unicast)},
        {"vrnSm2NicRecvDiscardPackets", offsetof(rqb_nic_stats_pkt, recv_discard)},
        {"vrnSm2NicRecvErrorPackets", offsetof(rqb_nic_stats_pkt, recv_error)},
        {"vrnSm2NicRecvUnknownPackets", offsetof(rqb_nic_stats_pkt, recv_unknown)},
    };
    // The one item without a row is the location, set separately below. An item added to the kind
    // without a row here stops the build.
    static_assert(std::size(counters) == nicstat_k::count - 1);
    cfg.set("vrnSm2NicDuplexState", s[offsetof(rqb_nic_stats_pkt, duplex)] ? 3 : 2);
    cfg.set("vrnSm2NicSpeed", int32_t(le32(s + offsetof(rqb_nic_stats_pkt, speed))));
    stat.set("vrnSm2NicStatsLocation", NIC_LOCATION);
    // The cast keeps all 32 bits, so a counter above 2147483647 is stored as a negative number:
    // 0xFFFFFFFF becomes -1.
    for (const counter &c : counters) stat.set(c.item, int32_t(le32(s + c.at)));
}

int do_niccfg() {
    board_debug("do_niccfg  : BEGIN \n");
    mib_obj *cfg = nic_obj(niccfg_k::kind);
    if (!cfg) {
        // 99 lies outside the decoded range of 1 to 4, so the comparison below differs for a new
        // object whatever condition the board reports.
        ctlr_set_nic_condition_used(CONDITION_UNSEEN);
        if (!(cfg = nic_init(niccfg_k::kind))) return 0;
    }
    const int r = upd_niccfg(cfg);
    if (r != RQB_DONE) return r;
    // With 2 last used, a reading of 3 writes the file and another 2 does not. A changed address
    // alone does not cause a write here.
    if (cfg_obj(cfg).get("vrnSm2NicCondition") != ctlr_nic_condition_used()) log_data(cfg);
    return 1;
}

int do_nicstat() {
    board_debug("do_nicstat  : BEGIN \n");
    mib_obj *stat = nic_obj(nicstat_k::kind);
    // An object created here stays in the list when the query fails, and the next call finds it
    // instead of creating another.
    if (!stat && !(stat = nic_init(nicstat_k::kind))) return 0;
    const int r = upd_nicstat(stat);
    if (r != RQB_DONE) return r;
    log_data(stat);
    return 1;
}

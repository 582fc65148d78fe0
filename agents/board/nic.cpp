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
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "rqb.h"

namespace {

constexpr const mib_cat_kind *cfg_kind = mib_cat_kind_find(CRQB_GROUP, "niccfg");
constexpr const mib_cat_kind *stat_kind = mib_cat_kind_find(CRQB_GROUP, "nicstat");
static_assert(cfg_kind->index_len == 1 && cfg_kind->items.size() == NC_ITEM_COUNT);
static_assert(stat_kind->index_len == 1 && stat_kind->items.size() == NS_ITEM_COUNT);
static_assert(mib_cat_item_index(*cfg_kind, "vrnSm2NicCondition") == NC_CONDITION);
static_assert(mib_cat_item_index(*cfg_kind, "vrnSm2NicRqbFullQualDnsName") == NC_DNS_NAME);
static_assert(mib_cat_item_index(*stat_kind, "vrnSm2NicRecvUnknownPackets") == NS_RECV_UNKNOWN);

constexpr size_t MODEL_LEN = 80;
constexpr int NIC_TYPE = 2;
// Forces the first configuration step to write its file.
constexpr int CONDITION_UNSEEN = 99;

std::string obj_file(const char *kind) { return std::string(kind) + "." + std::to_string(NIC_LOCATION); }
mib_obj *nic_obj(const char *kind) { return find_obj(&obj_list, 0, crqb_obj_name(obj_file(kind).c_str()).c_str()); }
mib_obj *nic_init(const mib_cat_kind &kind) {
    return cat_create_obj(&obj_list, kind, crqb_obj_path(obj_file(kind.object).c_str()).c_str());
}

// An address the board sends least significant byte first, as the item's
// four bytes in network order.
void set_address(mib_obj *o, int item, uint32_t a) {
    const uint8_t b[4] = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
    obj_set_raw(o, item, b, sizeof b);
}

std::string text_field(const uint8_t *p, size_t room) {
    const char *t = reinterpret_cast<const char *>(p);
    return {t, strnlen(t, room)};
}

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
    mib_obj *cfg = nic_obj("niccfg");
    if (!cfg) return 0;
    nicstat_decode(stat, cfg, stats);
    log_data(cfg);
    return RQB_DONE;
}

}  // namespace

int niccfg_decode(mib_obj *o, const uint8_t *c, const uint8_t *dns) {
    const uint32_t flags = le32(c + offsetof(rqb_nic_config_pkt, flags));
    obj_set_int(o, NC_LOCATION, NIC_LOCATION);
    std::string model = text_field(c + offsetof(rqb_nic_config_pkt, model), sizeof(rqb_nic_config_pkt::model));
    if (model.size() > MODEL_LEN) model.resize(MODEL_LEN);
    obj_set_text(o, NC_MODEL, model.c_str());
    obj_set_int(o, NC_TYPE, NIC_TYPE);
    obj_set_raw(o, NC_MAC, c + offsetof(rqb_nic_config_pkt, mac), sizeof(rqb_nic_config_pkt::mac));
    set_address(o, NC_IP, le32(c + offsetof(rqb_nic_config_pkt, ip)));
    set_address(o, NC_MASK, le32(c + offsetof(rqb_nic_config_pkt, mask)));
    set_address(o, NC_GATEWAY, le32(c + offsetof(rqb_nic_config_pkt, gateway)));
    obj_set_int(o, NC_ENABLED, flags & RQB_NIC_ENABLED ? 2 : 3);
    const bool dhcp = dns ? le32(dns + offsetof(rqb_dns_pkt, flags)) & RQB_DNS_DHCP : flags & RQB_NIC_DHCP;
    obj_set_int(o, NC_DHCP, dhcp ? 2 : 3);
    int condition = c[offsetof(rqb_nic_config_pkt, condition)];
    if (condition < COND_OTHER || condition > COND_FAILED) {
        log_tagged(stderr, "upd_niccfg : NIC condition %d out of range, taken as 1\n", condition);
        condition = COND_OTHER;
    }
    obj_set_int(o, NC_CONDITION, condition);
    obj_set_int(o, NC_MTU, le16(c + offsetof(rqb_nic_config_pkt, mtu)));
    std::string name;
    if (dns)
        name = text_field(c + offsetof(rqb_nic_config_pkt, host_name), sizeof(rqb_nic_config_pkt::host_name)) + "." +
               text_field(dns + offsetof(rqb_dns_pkt, domain_name), sizeof(rqb_dns_pkt::domain_name));
    obj_set_text(o, NC_DNS_NAME, name.c_str());
    return condition;
}

void nicstat_decode(mib_obj *stat, mib_obj *cfg, const uint8_t *s) {
    static constexpr size_t counters[] = {
        offsetof(rqb_nic_stats_pkt, xmit_bytes),   offsetof(rqb_nic_stats_pkt, xmit_total),
        offsetof(rqb_nic_stats_pkt, xmit_unicast), offsetof(rqb_nic_stats_pkt, xmit_non_unicast),
        offsetof(rqb_nic_stats_pkt, xmit_discard), offsetof(rqb_nic_stats_pkt, xmit_error),
        offsetof(rqb_nic_stats_pkt, xmit_queue),   offsetof(rqb_nic_stats_pkt, recv_bytes),
        offsetof(rqb_nic_stats_pkt, recv_total),   offsetof(rqb_nic_stats_pkt, recv_unicast),
        offsetof(rqb_nic_stats_pkt, recv_non_unicast), offsetof(rqb_nic_stats_pkt, recv_discard),
        offsetof(rqb_nic_stats_pkt, recv_error),   offsetof(rqb_nic_stats_pkt, recv_unknown),
    };
    static_assert(std::size(counters) == NS_ITEM_COUNT - 1);
    obj_set_int(cfg, NC_DUPLEX, s[offsetof(rqb_nic_stats_pkt, duplex)] ? 3 : 2);
    obj_set_int(cfg, NC_SPEED, int32_t(le32(s + offsetof(rqb_nic_stats_pkt, speed))));
    obj_set_int(stat, NS_LOCATION, NIC_LOCATION);
    for (size_t i = 0; i < std::size(counters); ++i) obj_set_int(stat, int(i) + 1, int32_t(le32(s + counters[i])));
}

int do_niccfg() {
    board_debug("do_niccfg  : BEGIN \n");
    mib_obj *cfg = nic_obj("niccfg");
    if (!cfg) {
        ctlr_set_nic_condition_used(CONDITION_UNSEEN);
        if (!(cfg = nic_init(*cfg_kind))) return 0;
    }
    const int r = upd_niccfg(cfg);
    if (r != RQB_DONE) return r;
    if (obj_get_int(cfg, NC_CONDITION) != ctlr_nic_condition_used()) log_data(cfg);
    return 1;
}

int do_nicstat() {
    board_debug("do_nicstat  : BEGIN \n");
    mib_obj *stat = nic_obj("nicstat");
    if (!stat && !(stat = nic_init(*stat_kind))) return 0;
    const int r = upd_nicstat(stat);
    if (r != RQB_DONE) return r;
    log_data(stat);
    return 1;
}

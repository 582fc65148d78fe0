// The firmware variables are read once, at the first poll (the three texts
// at every poll); afterwards only sets change the remembered values. A set
// writes a variable only after the watchdog request it goes with has
// succeeded, so a refused set leaves the firmware as it was.
#include "agents/health/asr.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/paths.h"
#include "firmware/ev.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"
#include "platform/platform.h"

namespace {

using asr_k = kit_kind<"health", "asr">;
// The items' positions, by their names in the catalogue: the set callback
// and the switch table select by position.
enum item : int {
    STATUS = asr_k::number("vrnHeAsrStatus").index,
    MAJOR = asr_k::number("vrnHeAsrMajorVersion").index,
    MINOR = asr_k::number("vrnHeAsrMinorVersion").index,
    TIMEOUT = asr_k::number("vrnHeAsrTimeout").index,
    BASE_IO = asr_k::number("vrnHeAsrBaseIo").index,
    RESET = asr_k::number("vrnHeAsrReset").index,
    REBOOT = asr_k::number("vrnHeAsrReboot").index,
    REBOOT_LIMIT = asr_k::number("vrnHeAsrRebootLimit").index,
    REBOOT_COUNT = asr_k::number("vrnHeAsrRebootCount").index,
    PAGER_STATUS = asr_k::number("vrnHeAsrPagerStatus").index,
    PAGER_NUMBER = asr_k::text("vrnHeAsrPagerNumber").index,
    COMM_PORT = asr_k::number("vrnHeAsrCommPort").index,
    BAUD_RATE = asr_k::number("vrnHeAsrBaudRate").index,
    PAGER_MESSAGE = asr_k::text("vrnHeAsrPagerMessage").index,
    CONDITION = asr_k::number("vrnHeAsrCondition").index,
    DIAL_IN = asr_k::number("vrnHeAsrDialInStatus").index,
    DIAL_OUT = asr_k::number("vrnHeAsrDialOutStatus").index,
    DIAL_OUT_NUMBER = asr_k::text("vrnHeAsrDialOutNumber").index,
    NETWORK = asr_k::number("vrnHeAsrNetworkAccessStatus").index,
};
constexpr int ITEM_COUNT = int(asr_k::count);
static_assert(asr_k::kind.index_len == 0 && ITEM_COUNT == 19);

constexpr const char *ASR_NAME = "health/asr";
constexpr unsigned DATA_SIZE = 192;
static_assert(asr_k::packed_size <= DATA_SIZE);
constexpr uint32_t NUMBER_TEXT = 512;
constexpr uint32_t LONG_TEXT = 60, SHORT_TEXT = 8;   // the STRING items' sizes
constexpr const char *PAGER_DIGITS = "1234567890#*";

enum { ST_UNKNOWN = 1, ST_NOT_AVAILABLE = ASR_NOT_AVAILABLE, ST_OFF = 3, ST_ON = 4 };
enum { OFF = 2, ON = 3, UNKNOWN = 1 };   // pager, dial-in, dial-out, network, reboot


constexpr const char *PS = "/bin/ps";
constexpr const char *DAEMON = "/usr/bin/varnel/asr/vrnasrd";
constexpr const char *DAEMON_NAME = "vrnasrd";
constexpr int DAEMON_ROUNDS = 3;

// This module's part of the agent's state.
asr_module &st() { return he().asr; }

// The EV's bytes, cut at the length the firmware returned; false when it
// cannot be read.
bool ev_text(const char *name, uint32_t room, std::string *text) {
    std::string buf(room, '\0');
    uint32_t len = room;
    if (ev_read(name, buf.data(), &len) != 0) return false;
    buf.resize(len < room ? len : room);
    *text = buf;
    return true;
}

// A one-character EV, 0 when it cannot be read.
char ev_char(const char *name) {
    std::string t;
    return ev_text(name, 1, &t) && !t.empty() ? t[0] : 0;
}

// A decimal EV: its value, -1 when unreadable or not starting with a digit.
long ev_number(const char *name) {
    std::string t;
    if (!ev_text(name, NUMBER_TEXT, &t) || t.empty() || !std::isdigit(static_cast<unsigned char>(t[0]))) return -1;
    long v = 0;
    for (char c : t) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (v < 1000000) v = v * 10 + (c - '0');   // only its low byte counts
    }
    return v;
}

// 0 when bit 7 is set (also for -1), else the low byte as a signed value.
int low_byte(long n) { return (n & 0x80) ? 0 : int(int8_t(n & 0xFF)); }

int off_on_char(char c) { return c == '0' ? OFF : c == '1' ? ON : UNKNOWN; }
int off_on_number(long n) { return n == 0 ? OFF : n == 1 ? ON : UNKNOWN; }

int reset_value(char c) {
    switch (c) {
    case '0': return 2;
    case '1': return 3;
    case '4': return 4;
    default: return 1;
    }
}

int baud_value(char c) {
    static constexpr int rates[] = {300, 1200, 2400, 4800, 9600};
    return c >= '0' && c <= '4' ? rates[c - '0'] : 0;
}

int write_ev(const char *name, const void *value, uint32_t len) { return ev_write(name, value, &len); }
int write_char(const char *name, char c) { return write_ev(name, &c, 1); }
char off_on_out(int v) { return v == ON ? '1' : '0'; }

// The reboot count reported by the last recovery trap (0 when none).
int reported_count() {
    std::ifstream in(vlx_path(ASR_REPORTED_FILE));
    int n = 0;
    return in >> n ? n : 0;
}
void keep_reported_count(int n) {
    const std::string path = vlx_path(ASR_REPORTED_FILE);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::trunc);
    out << n << '\n';
    if (!out) log_printf(stderr, "WARNING: Cannot write %s.\n", path.c_str());
}

// One trap per recovery: the count is remembered, and a count that has not
// changed since the last trap raises none at the next start.
void report_recovery(int count) {
    const int reported = reported_count();
    if (count <= 0) {
        if (reported != 0) keep_reported_count(0);
        return;
    }
    if (count == reported) return;
    send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_ASR_RECOVERED), TRAP_HE_ASR_RECOVERED);
    keep_reported_count(count);
}

void read_remembered() {
    asr_values &v = st().v;
    v.status = asr_status();
    v.reset = reset_value(ev_char("XVHRST"));
    v.reboot = off_on_char(ev_char("XVHBOS"));
    v.count = low_byte(ev_number("XVHRCN"));
    report_recovery(v.count);
    v.limit = low_byte(ev_number("XVHRLM"));
    const long com = ev_number("XVHCOM");
    v.comm = (com & 0x80) ? 0 : int(int8_t(com & 0xFF)) + 1;
    v.baud = baud_value(ev_char("XVHBPS"));
    v.pager = off_on_char(ev_char("XVHPGN"));
    v.dial_in = off_on_number(ev_number("XVHDIS"));
    v.dial_out = off_on_number(ev_number("XVHDOS"));
    v.network = off_on_number(ev_number("XVHNET"));
    if (he().devices.casr >= 0 && asr_info_get(he().devices.casr, &st().info) < 0) st().info = asr_info{};
}

void set_text_item(mib_obj *o, int item, const char *ev, uint32_t room) {
    std::string t;
    if (!ev_text(ev, room, &t)) t.clear();
    t.resize(std::strlen(t.c_str()));   // a text ends at its first NUL
    obj_set_text(o, item, t.c_str());
}

void fill(mib_obj *o) {
    const asr_values &v = st().v;
    obj_set_int(o, STATUS, v.status);
    if (v.status == ST_NOT_AVAILABLE) {
        const int32_t fixed[ITEM_COUNT] = {ST_NOT_AVAILABLE, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0, 1};
        for (int i = 0; i < ITEM_COUNT; ++i) {
            if (i == PAGER_NUMBER || i == PAGER_MESSAGE || i == DIAL_OUT_NUMBER) obj_set_text(o, i, "");
            else obj_set_int(o, i, fixed[i]);
        }
        return;
    }
    obj_set_int(o, MAJOR, st().info.major);
    obj_set_int(o, MINOR, st().info.minor);
    obj_set_int(o, TIMEOUT, st().info.timeout);
    obj_set_int(o, BASE_IO, st().info.base_io[0] | st().info.base_io[1] << 8);
    obj_set_int(o, RESET, v.reset);
    obj_set_int(o, REBOOT, v.reboot);
    obj_set_int(o, REBOOT_LIMIT, v.limit);
    obj_set_int(o, REBOOT_COUNT, v.count);
    obj_set_int(o, PAGER_STATUS, v.pager);
    obj_set_int(o, COMM_PORT, v.comm);
    obj_set_int(o, BAUD_RATE, v.baud);
    obj_set_int(o, DIAL_IN, v.dial_in);
    obj_set_int(o, DIAL_OUT, v.dial_out);
    obj_set_int(o, NETWORK, v.network);
    set_text_item(o, PAGER_NUMBER, "XVHPNM", LONG_TEXT);
    set_text_item(o, PAGER_MESSAGE, "XVHMSG", SHORT_TEXT);
    set_text_item(o, DIAL_OUT_NUMBER, "XVHDON", LONG_TEXT);
    obj_set_int(o, CONDITION, asr_condition(v.reset, v.count, v.limit));
}

// True when a line of the root processes' list names the daemon.
bool daemon_running() {
    char out[16384];
    const char *const argv[] = {PS, "-u", "root", nullptr};
    if (plat_run(argv, out, sizeof out) != 0) return false;
    return std::strstr(out, DAEMON_NAME) != nullptr;
}

// The watchdog is serviced by the driver (capability word) or by the
// daemon, which is started when it is not running: up to three rounds,
// each command bounded in time by plat_run.
bool watchdog_serviced() {
    if (he().vars.capabilities != 0) return true;
    const std::string daemon = vlx_path(DAEMON);
    for (int round = 0; round < DAEMON_ROUNDS; ++round) {
        if (daemon_running()) return true;
        char out[512];
        const char *const argv[] = {daemon.c_str(), nullptr};
        plat_run(argv, out, sizeof out);
    }
    log_printf(stderr, "WARNING: The ASR daemon %s could not be started.\n", DAEMON);
    return false;
}

int32_t int_value(const void *value, int len) {
    int32_t v = 0;
    std::memcpy(&v, value, sizeof v);
    (void)len;
    return v;
}

void store_int(mib_item *item, int32_t v) { std::memcpy(item_value(item), &v, sizeof v); }

// A two-valued setting (2 off, 3 on) whose EV takes '0' or '1'.
struct switch_item {
    int item;
    int asr_values::*value;
    const char *ev;
};
constexpr switch_item switches[] = {
    {PAGER_STATUS, &asr_values::pager, "XVHPGN"}, {DIAL_IN, &asr_values::dial_in, "XVHDIS"},
    {DIAL_OUT, &asr_values::dial_out, "XVHDOS"},  {NETWORK, &asr_values::network, "XVHNET"},
    {REBOOT, &asr_values::reboot, "XVHBOS"},
};

// Applies a switch item's value after its checks: only the pager status
// skips a value equal to the current one. Turning the pager or the dial-up
// on switches ASR on (and the dial-out also the dial-in) before anything is
// written.
int apply_switch(mib_obj *o, const switch_item &s, int32_t v) {
    int &cur = st().v.*s.value;
    if (s.item == PAGER_STATUS && v == cur) return 0;
    const bool enables = v == ON && (s.item == PAGER_STATUS || s.item == DIAL_IN || s.item == DIAL_OUT);
    if (enables) {
        if (asr_set_status(ST_ON) != 0) return -1;
        st().v.status = ST_ON;
        if (o) obj_set_int(o, STATUS, ST_ON);
    }
    if (s.item == DIAL_OUT && v == ON) {
        if (write_char("XVHDIS", '1') != 0) return -1;
        st().v.dial_in = ON;
        if (o) obj_set_int(o, DIAL_IN, ON);
    }
    if (write_char(s.ev, off_on_out(v)) != 0) return -1;
    cur = v;
    return 0;
}

// Switching ASR off also turns the pager, dial-in and dial-out off; each
// failed write fails the set while the others are still made.
int apply_status(mib_obj *o, int32_t v) {
    if (v == st().v.status) return 0;
    if (asr_set_status(v) != 0) return -1;
    st().v.status = v;
    if (v != ST_OFF) return 0;
    int rc = 0;
    for (const switch_item &s : switches) {
        if (s.item != PAGER_STATUS && s.item != DIAL_IN && s.item != DIAL_OUT) continue;
        if (write_char(s.ev, '0') != 0) {
            rc = -1;
            continue;
        }
        st().v.*s.value = OFF;
        if (o) obj_set_int(o, s.item, OFF);
    }
    return rc;
}

// A text set: refused when longer than the item leaves room for (its NUL
// included) or, for the pager message, holding other than dial characters.
int set_text(int phase, mib_item *item, const char *ev, uint32_t room, bool digits, const void *value, int len) {
    if (len < 0) return -1;
    const char *text = static_cast<const char *>(value);
    const size_t n = strnlen(text, size_t(len));
    if (n > room - 1) return -1;
    if (digits && std::strspn(text, PAGER_DIGITS) < n) return -1;
    if (phase != 2) return 0;
    if (write_ev(ev, text, uint32_t(n)) != 0) return -1;
    std::memset(item_value(item), 0, room);
    std::memcpy(item_value(item), text, n);
    return 0;
}

}  // namespace

int asr_status() {
    int32_t word = 0;
    if (he().devices.casr < 0 || asr_state(he().devices.casr, &word) < 0) return ST_NOT_AVAILABLE;
    if (word == -1) return ST_UNKNOWN;
    if (word == 0) return ST_OFF;
    if (he().vars.capabilities != 0) return ST_ON;
    uint32_t serviced = 0;
    if (asr_serviced(he().devices.casr, &serviced) < 0) return ST_NOT_AVAILABLE;
    return serviced == 1 ? ST_ON : ST_OFF;
}

int asr_condition(int reset, int count, int limit) {
    int32_t word = 0;
    if (he().devices.casr < 0 || asr_state(he().devices.casr, &word) < 0 || word == -1) return COND_OTHER;
    switch (reset) {
    case 1: return COND_OTHER;
    case 2:
    case 4: return COND_OK;
    case 3: return count < limit ? COND_DEGRADED : COND_FAILED;
    default: return COND_FAILED;
    }
}

int asr_set_status(int state) {
    if (he().devices.casr < 0 || (state != ST_OFF && state != ST_ON)) return -1;
    if (state == ST_ON && !watchdog_serviced()) return -1;
    // The variable follows the watchdog: it is written only once the
    // request has switched it.
    const int rc = state == ST_ON ? asr_switch_on(he().devices.casr) : asr_switch_off(he().devices.casr);
    if (rc < 0) return -1;
    return write_char("XVHSTS", state == ST_ON ? '1' : '0') == 0 ? 0 : -1;
}

int asr_set_action(int phase, mib_obj *obj, mib_item *item, const void *value, int len) {
    std::printf("Entering set_action \n");
    if (!item || !value) return -1;
    const int index = item->item_index;
    switch (index) {
    case PAGER_NUMBER: return set_text(phase, item, "XVHPNM", LONG_TEXT, false, value, len);
    case PAGER_MESSAGE: return set_text(phase, item, "XVHMSG", SHORT_TEXT, true, value, len);
    case DIAL_OUT_NUMBER: return set_text(phase, item, "XVHDON", LONG_TEXT, false, value, len);
    default: break;
    }
    // The integer items take a whole 32-bit value, nothing shorter or longer.
    if (len != int(sizeof(int32_t))) return -1;
    const int32_t v = int_value(value, len);
    asr_values &cur = st().v;
    switch (index) {
    case STATUS:
        if (cur.status == ST_UNKNOWN || cur.status == ST_NOT_AVAILABLE || (v != ST_OFF && v != ST_ON)) return -1;
        if (phase != 2) return 0;
        if (apply_status(obj, v) != 0) return -1;
        store_int(item, v);
        return 0;
    case RESET:
        if (cur.reset != 3 || v != 4) return -1;
        if (phase != 2) return 0;
        if (write_char("XVHRST", '4') != 0) return -1;
        cur.reset = 4;
        store_int(item, v);
        if (obj) obj_set_int(obj, CONDITION, asr_condition(cur.reset, cur.count, cur.limit));
        return 0;
    case REBOOT_COUNT:
        if (v != 0) return -1;
        if (phase != 2) return 0;
        if (cur.count != 0) {
            if (write_ev("XVHRCN", "0", 2) != 0) return -1;
            cur.count = 0;
            report_recovery(0);
        }
        store_int(item, 0);
        return 0;
    case COMM_PORT:
        if (cur.comm == 0 || (v != 1 && v != 2)) return -1;
        if (phase != 2) return 0;
        if (write_char("XVHCOM", v == 1 ? '0' : '1') != 0) return -1;
        cur.comm = v;
        store_int(item, v);
        return 0;
    default: break;
    }
    for (const switch_item &s : switches) {
        if (s.item != index) continue;
        if (cur.*s.value == UNKNOWN || (v != OFF && v != ON)) return -1;
        if (phase != 2) return 0;
        if (apply_switch(obj, s, v) != 0) return -1;
        store_int(item, v);
        return 0;
    }
    return -1;   // read-only items, the timeout among them
}

int asr_poll() {
    mib_obj *o = nullptr;
    const bool first = st().first_poll;
    if (first) {
        st().first_poll = false;
        set_callback callbacks[ITEM_COUNT] = {};
        for (int i = 0; i < ITEM_COUNT; ++i)
            if (asr_k::kind.items[i].access == RDWR) callbacks[i] = asr_set_action;
        o = cat_create_obj(&obj_list, asr_k::kind, health_obj_path("asr").c_str(), DATA_SIZE, callbacks);
        if (!o) return -1;
        read_remembered();
    } else {
        o = find_obj(&obj_list, 0, ASR_NAME);
        if (!o) return -1;
        st().v.status = asr_status();
    }
    fill(o);
    report_component(obj_get_int(o, CONDITION), COMP_ASR, &st().component_marker);
    he().objects.write(o, write_rule::on_change);
    return 0;
}


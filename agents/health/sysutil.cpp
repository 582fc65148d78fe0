#include "agents/health/sysutil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "agents/health/devices.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/segment.h"
#include "firmware/ev.h"
#include "mib/catalogue.h"
#include "platform/drvcalls.h"
#include "platform/platform.h"
#include "platform/records.h"
#include "platform/romcall.h"

namespace {

using sysutil_k = kit_kind<"health", "sysutil">;
using pci_k = kit_kind<"health", "sysutilpci">;
constexpr const mib_cat_kind *sysutil_kind = &sysutil_k::kind;
constexpr const mib_cat_kind *pci_kind = &pci_k::kind;
// The items' positions, by their names in the catalogue; the unknown
// values are set over a run of them, from the first to the hour's.
enum {
    LIFE_TIME = sysutil_k::number("vrnHeSysUtilLifeTime").index,
    EISA_MIN = sysutil_k::number("vrnHeSysUtilEisaBusMin").index,
    EISA_FIVE = sysutil_k::number("vrnHeSysUtilEisaBusFiveMin").index,
    EISA_THIRTY = sysutil_k::number("vrnHeSysUtilEisaBusThirtyMin").index,
    EISA_HOUR = sysutil_k::number("vrnHeSysUtilEisaBusHour").index,
};
enum {
    PCI_INDEX = pci_k::number("vrnHeSysUtilPciIndex").index,
    PCI_BUS = pci_k::number("vrnHeSysUtilPciBus").index,
    PCI_DEVICE = pci_k::number("vrnHeSysUtilPciDevice").index,
    PCI_MIN = pci_k::number("vrnHeSysUtilPciMin").index,
    PCI_FIVE = pci_k::number("vrnHeSysUtilPciFiveMin").index,
    PCI_THIRTY = pci_k::number("vrnHeSysUtilPciThirtyMin").index,
    PCI_HOUR = pci_k::number("vrnHeSysUtilPciHour").index,
};
static_assert(EISA_MIN < EISA_HOUR && EISA_HOUR + 1 == int(sysutil_k::count));
static_assert(PCI_DEVICE < PCI_MIN && PCI_MIN < PCI_HOUR && PCI_HOUR + 1 == int(pci_k::count));

constexpr const char *SYSUTIL_NAME = "health/sysutil";
constexpr uint32_t PCI_MAX_BUFFER = 10240;
constexpr uint32_t PCI_HEAD_BYTES = 28;   // the head and one spare word before the samples end
constexpr int HISTORY = SYSUTIL_HISTORY;               // one value per minute
constexpr int UNKNOWN = -1;
constexpr time_t MINUTE = 60;

// This module's part of the agent's state.
sysutil_state &st() { return he().sysutil; }

uint32_t word(const std::vector<uint8_t> &buf, size_t w) { return le32(buf.data() + 4 * w); }
int clamp_percent(int64_t v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

// The busy share of a bus's minute: busy nanoseconds of a window, kept
// exact so that a share that is a whole percentage shows as that
// percentage (half idle is 50, never 49).
int percent(const busy_share &s) { return clamp_percent(100 * s.busy / s.window); }

// The truncated percentage of the mean of `n` shares, computed exactly:
// the shares are added over the least common multiple of their windows.
int mean_percent(const busy_share *shares, int n) {
    using wide = __int128;
    const auto gcd = [](wide a, wide b) {
        while (b != 0) a = std::exchange(b, a % b);
        return a;
    };
    wide sum = 0, over = 1;
    for (int i = 0; i < n; ++i) {
        const wide w = shares[i].window;
        const wide common = over / gcd(over, w) * w;
        sum = sum * (common / over) + wide(shares[i].busy) * (common / w);
        over = common;
    }
    return clamp_percent(int64_t(100 * sum / (over * n)));
}

enum { W_INTERVAL = 1, W_PERIOD = 2, W_BUSES = 3, W_PER_BUS = 4, W_CURRENT = 5, W_SAMPLES = 6 };

std::string pci_path(int n) { return health_obj_path(("sysutilpci." + std::to_string(n)).c_str()); }

// Creates the PCI objects from the segment's bus list: true once the set of
// objects is fixed (made, or the list read to its end), false to try again.
bool create_pci_objects(uint32_t buffer_buses) {
    int n = 0, bus = -1, last = 0;
    while (uint32_t(n) < buffer_buses) {
        last = pci_bus_after(bus);
        if (last < 0) break;
        mib_obj *o = cat_create_obj(&obj_list, *pci_kind, pci_path(n).c_str());
        if (!o) return false;
        obj_set_int(o, PCI_INDEX, n);
        obj_set_int(o, PCI_BUS, last);
        for (int i = PCI_DEVICE; i <= PCI_HOUR; ++i) obj_set_int(o, i, UNKNOWN);
        log_data(o);
        bus = last;
        ++n;
    }
    if (n == 0 && last != -2) return false;
    st().pci_objects = n;
    st().pci_history.assign(size_t(n) * HISTORY, busy_share{});
    return true;
}

// The 5, 30 and 60 minute means of a bus, each once that many values exist.
void pci_means(mib_obj *o, const busy_share *h) {
    busy_share newest[HISTORY];
    int n = 0;
    for (int pos = st().pci_ring; n < HISTORY && h[pos].busy >= 0; pos = pos == 0 ? HISTORY - 1 : pos - 1)
        newest[n++] = h[pos];
    if (n >= 5) obj_set_int(o, PCI_FIVE, mean_percent(newest, 5));
    if (n >= 30) obj_set_int(o, PCI_THIRTY, mean_percent(newest, 30));
    if (n >= 60) obj_set_int(o, PCI_HOUR, mean_percent(newest, HISTORY));
}

// The rounded mean of the `count` newest EISA values, the newest at the ring
// position before the next one.
int eisa_mean(int count) {
    int sum = 0, pos = st().eisa_ring;
    for (int i = 0; i < count; ++i) {
        pos = pos == 0 ? HISTORY - 1 : pos - 1;
        sum += st().eisa_history[pos];
    }
    return (sum + count / 2) / count;
}

// The busy percentage of a block, or -1 when the block cannot give one.
int eisa_busy(const csm_eisa_util &blk) {
    float sa = 0, sb = 0;
    for (int i = 0; i < HISTORY; ++i) {
        sa += float(blk.a[i]);
        sb += float(blk.b[i]);
    }
    if (sa <= 0) return -1;  // no counts: nothing to divide by
    const float busy = (sa - sb * float(blk.w0) / 1e9f * float(blk.w1)) / sa * 100.0f + 0.5f;
    return busy < 0 ? 0 : busy > 100 ? 100 : int(busy);
}

}  // namespace

int pci_bus_after(int bus) {
    seheshm *seg = seheshm_attach_existing();
    if (!seg) return -1;
    int result = -1;
    if (seg->ready) {
        result = -2;
        const int n = seg->pci_bus_count < 0 ? 0 : seg->pci_bus_count > SEHESHM_MAX_BUSES ? SEHESHM_MAX_BUSES
                                                                                         : seg->pci_bus_count;
        for (int i = 0; i < n; ++i)
            if (seg->pci_bus[i] > bus) {
                result = seg->pci_bus[i];
                break;
            }
    }
    seheshm_detach(seg);
    return result;
}

int pci_util_fetch(std::vector<uint8_t> *copy) {
    if (st().pci_first_call) {
        uint32_t size = 0;
        if (he().devices.ccsm < 0 || csm_pci_util_size(he().devices.ccsm, &size) != 0) {
            log_printf(stderr, "PCI BUS Util Size ioctl failed! err=%dh\n", errno);
            return -1;
        }
        if (size == 0) {
            he().vars.health_hw = 0;
            return 0;
        }
        if (size > PCI_MAX_BUFFER || size < PCI_HEAD_BYTES) {
            log_printf(stderr, "Can't get size for PCI BUS Util buffer!\n");
            return -1;
        }
        st().pci_buffer.assign(size, 0);
        st().pci_first_call = false;
    }
    if (csm_pci_util_get(he().devices.ccsm, st().pci_buffer.data(), uint32_t(st().pci_buffer.size())) != 0) {
        log_printf(stderr, "PCI BUS Util ioctl failed! err=%dh\n", errno);
        return -1;
    }
    // The head's counts come from the driver: a copy that would reach past
    // the buffer it filled is refused.
    const uint64_t need = PCI_HEAD_BYTES + 4ull * word(st().pci_buffer, W_BUSES) * word(st().pci_buffer, W_PER_BUS);
    if (need > st().pci_buffer.size()) {
        log_printf(stderr, "Invalid PCI utilization information: %u buses of %u samples exceed the buffer\n",
                   word(st().pci_buffer, W_BUSES), word(st().pci_buffer, W_PER_BUS));
        return -1;
    }
    copy->assign(st().pci_buffer.begin(), st().pci_buffer.begin() + long(need));
    return 0;
}

busy_share pci_bus_busy(const std::vector<uint8_t> &buf, uint32_t b) {
    const uint32_t interval = word(buf, W_INTERVAL), per_bus = word(buf, W_PER_BUS);
    const uint32_t current = word(buf, W_CURRENT);
    if (interval == 0) {
        log_printf(stderr, "Invalid PCI utilization information: sampling_interval is zero\n");
        return {0, 1};
    }
    if (current >= per_bus) {
        log_printf(stderr, "Invalid PCI utilization information: current index greater than number of samples\n");
        return {0, 1};
    }
    const uint32_t count = 60 / interval;
    if (count == 0 || count > per_bus || b >= word(buf, W_BUSES)) return {0, 1};
    // Each sample is busy for its interval less its idle counts; the mean
    // of the samples' fractions is their busy time over the whole window.
    constexpr int64_t NS = 1'000'000'000;
    const int64_t sample_ns = int64_t(interval) * NS, window = int64_t(count) * sample_ns;
    const uint64_t period = word(buf, W_PERIOD);
    __int128 busy = 0;
    uint32_t s = current;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t idle = word(buf, W_SAMPLES + size_t(b) * per_bus + s);
        busy += sample_ns - __int128(idle * period);
        s = s == 0 ? per_bus - 1 : s - 1;
    }
    return {busy < 0 ? 0 : busy > window ? window : int64_t(busy), window};
}

double pci_bus_average(const std::vector<uint8_t> &buf, uint32_t b) {
    const busy_share s = pci_bus_busy(buf, b);
    return double(s.busy) / double(s.window);
}

uint32_t lifetime_get() {
    uint8_t v[4] = {};
    uint32_t len = sizeof v;
    if (ev_read("XVPHOB", v, &len) != 0) return 0;
    return le32(v);
}

namespace {

// The PCI figures while the driver does not give them: unknown in every
// object; the history stays for when they come back.
void pci_unavailable() {
    for (int n = 0; n < st().pci_objects; ++n) {
        mib_obj *o = find_obj(&obj_list, 0, ("health/sysutilpci." + std::to_string(n)).c_str());
        if (!o || obj_get_int(o, PCI_MIN) == UNKNOWN) continue;
        for (int i = PCI_MIN; i <= PCI_HOUR; ++i) obj_set_int(o, i, UNKNOWN);
        log_data(o);
    }
}

}  // namespace

int sysutilpci_poll() {
    if (!he().vars.health_hw) return 0;
    std::vector<uint8_t> buf;
    if (pci_util_fetch(&buf) != 0) {
        // One bus utilisation request failed: the PCI figures are unknown
        // until the driver answers again; the other modules go on.
        pci_unavailable();
        return 0;
    }
    if (!he().vars.health_hw) return 0;

    const time_t now = plat_time();
    if (st().pci_creating) {
        st().pci_last_sample = now;
        if (!create_pci_objects(word(buf, W_BUSES))) return 0;
        st().pci_creating = false;
    }
    if (now - st().pci_last_sample < MINUTE) return 0;
    st().pci_last_sample = now;
    const uint32_t interval = word(buf, W_INTERVAL);
    if (interval == 0 || interval > 60 || word(buf, W_PER_BUS) < 60 / interval) return 0;

    for (int n = 0; n < st().pci_objects && uint32_t(n) < word(buf, W_BUSES); ++n) {
        mib_obj *o = find_obj(&obj_list, 0, ("health/sysutilpci." + std::to_string(n)).c_str());
        if (!o) return -1;
        busy_share *h = st().pci_history.data() + size_t(n) * HISTORY;
        h[st().pci_ring] = pci_bus_busy(buf, uint32_t(n));
        obj_set_int(o, PCI_MIN, percent(h[st().pci_ring]));
        pci_means(o, h);
        log_data(o);
    }
    st().pci_ring = (st().pci_ring + 1) % HISTORY;
    return 0;
}

int sysutil_poll() {
    const time_t now = plat_time();
    mib_obj *o = nullptr;
    if (st().eisa_first_poll) {
        st().eisa_first_poll = false;
        st().eisa_start = st().eisa_last_sample = now;
        o = cat_create_obj(&obj_list, *sysutil_kind, health_obj_path("sysutil").c_str());
        if (!o) return -1;
        obj_set_int(o, LIFE_TIME, int32_t(lifetime_get()));
        for (int i = EISA_MIN; i <= EISA_HOUR; ++i) obj_set_int(o, i, UNKNOWN);
        log_data(o);
        if (he().devices.crom < 0 || rom_eisa_supported(he().devices.crom, &st().eisa_supported) != 0) {
            log_printf(stderr, "Get EISA_SUPPORTED flag from crom failed!\n");
            st().eisa_supported = 0;
        }
        return 0;
    }
    o = find_obj(&obj_list, 0, SYSUTIL_NAME);
    if (!o) return -1;

    if ((he().vars.csm_status & 1u) && st().eisa_supported == 0) {
        const bool due = now - st().eisa_last_sample >= MINUTE;
        if (due) st().eisa_last_sample = now;
        csm_eisa_util blk{};
        const int busy = csm_eisa_util_get(he().devices.ccsm, &blk) == 0 && blk.samples == 60 ? eisa_busy(blk) : -1;
        if (busy >= 0) obj_set_int(o, EISA_MIN, busy);
        // The history holds one value a minute, so that its means span
        // minutes whatever the poll period.
        if (due && busy >= 0) {
            st().eisa_history[st().eisa_ring] = busy;
            st().eisa_ring = (st().eisa_ring + 1) % HISTORY;
            if (st().eisa_fill < HISTORY) ++st().eisa_fill;
        }
        if (due) {
            const time_t up = now - st().eisa_start;
            obj_set_int(o, EISA_FIVE, st().eisa_fill >= 5 && up >= 300 ? eisa_mean(5) : UNKNOWN);
            obj_set_int(o, EISA_THIRTY, st().eisa_fill >= 30 && up >= 1800 ? eisa_mean(30) : UNKNOWN);
            obj_set_int(o, EISA_HOUR, st().eisa_fill == HISTORY && up >= 3600 ? eisa_mean(HISTORY) : UNKNOWN);
        }
    }
    obj_set_int(o, LIFE_TIME, int32_t(lifetime_get()));
    log_data(o);
    return 0;
}

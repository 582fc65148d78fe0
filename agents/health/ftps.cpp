// The fault-tolerant power supply summary health/ftps: the worst of the
// supplies' conditions where the command node reaches them, else the
// health hardware's two words. Reports the overall condition's power
// supply component and raises a trap when the summary turns degraded.
#include <cstdint>
#include <cstring>

#include "agents/health/devices.h"
#include "agents/health/health.h"
#include "agents/health/modules.h"
#include "agents/health/ps.h"
#include "agents/health/state.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "mib/catalogue.h"
#include "mib/condition.h"
#include "platform/drvcalls.h"

namespace {

using ftps_k = kit_kind<"health", "ftps">;
static_assert(ftps_k::kind.index_len == 0 && ftps_k::count == 2);
constexpr const char *FTPS_NAME = "health/ftps";

enum { ST_TRANSPORT = 1, ST_NO_HEALTH_HW = 2, ST_UNKNOWN = 3 };

// Component reporting: nothing reported yet, an ok report is due, or the
// last report was ok.
enum { MARK_START = FTPS_MARK_START, MARK_ARMED = -1, MARK_OK = 0 };

// This module's part of the agent's state.
ftps_module &st() { return he().ftps; }

// The supplies' worst condition: false when the summary or a supply
// cannot be read (the words then stay status 1, condition 4).
bool supplies_condition(int32_t *condition) {
    int count = 0, redundancy = 0;
    if (power_supply_summary(&count, &redundancy) != 0) return false;
    bool failed = false, degraded = false;
    for (int j = 0; j < count; ++j) {
        ps_record r;
        if (power_supply_read(&r, j, redundancy) != 0) return false;
        failed |= r.condition == COND_FAILED;
        degraded |= r.condition == COND_DEGRADED;
    }
    *condition = failed ? COND_FAILED : degraded ? COND_DEGRADED : COND_OK;
    return true;
}

// Failed and other are reported at every poll, ok once after each of them,
// degraded once right after an ok report. Before anything was reported any
// condition is, so that supplies degraded at start show at start.
void report(int condition) {
    const bool start = st().marker == MARK_START;
    if (condition == COND_OTHER || condition == COND_FAILED) {
        set_component_condition(condition, COMP_FTPS);
        st().marker = MARK_ARMED;
    } else if (condition == COND_OK && (start || st().marker == MARK_ARMED)) {
        set_component_condition(condition, COMP_FTPS);
        st().marker = MARK_OK;
    } else if (condition == COND_DEGRADED && (start || st().marker == MARK_OK)) {
        set_component_condition(condition, COMP_FTPS);
        st().marker = MARK_ARMED;
    }
}

}  // namespace

int ftps_poll() {
    kit_object<ftps_k> o;
    if (st().first_poll) {
        o = kit_object<ftps_k>(cat_create_obj(&obj_list, ftps_k::kind, health_obj_path("ftps").c_str()));
        if (!o) return -1;
        st().first_poll = false;
    } else if (!(o = kit_object<ftps_k>(find_obj(&obj_list, 0, FTPS_NAME)))) {
        return -1;
    }

    if (!(he().vars.csm_status & 1u) && he().vars.capabilities == 0) {
        st().status = ST_NO_HEALTH_HW;
        st().condition = COND_OTHER;
    } else if (he().vars.probe_result[PROBE_POWER_SUPPLY] == 0) {
        st().status = ST_TRANSPORT;
        st().condition = COND_FAILED;
        supplies_condition(&st().condition);
    } else {
        if (he().vars.capabilities == 0) {
            uint32_t status = 0, condition = 0;
            if (he().devices.ccsm < 0 || csm_ps_status(he().devices.ccsm, &status, &condition) < 0) {
                st().status = ST_TRANSPORT;
                st().condition = COND_FAILED;
            } else {
                st().status = int32_t(status);
                st().condition = int32_t(condition);
            }
        }
        if (st().condition <= 0) {
            st().condition = COND_OTHER;
            st().status = ST_UNKNOWN;
        }
    }
    report(st().condition);

    if (st().status == st().image[0] && st().condition == st().image[1]) return 0;
    o.set("vrnHeFltTolPwrSupplyStatus", st().status);
    o.set("vrnHeFltTolPwrSupplyCondition", st().condition);
    log_data(o.obj());
    if (st().condition == COND_DEGRADED && st().written_condition != COND_DEGRADED)
        send_trap(nullptr, nullptr, 0, mib_cat_fixed_text(TRAP_HE_FTPS_DEGRADED), TRAP_HE_FTPS_DEGRADED);
    st().image[0] = st().status;
    st().image[1] = st().condition;
    st().written_condition = st().condition;
    return 0;
}


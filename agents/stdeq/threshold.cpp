#include "agents/stdeq/threshold.h"

#include <string>

#include "agents/stdeq/cpu.h"
#include "agents/stdeq/misc.h"
#include "agents/stdeq/shm.h"
#include "agents/stdeq/stdeq.h"
#include "common/agent.h"
#include "common/log.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

constexpr const char *TRAP_TEXT = mib_cat_trap_text(TRAP_SE_CPU_THRESHOLD);
static_assert(TRAP_TEXT);
constexpr int TRAP_ITEMS[] = {cpu_k::item("vrnSeCpuSlot").index, cpu_k::item("vrnSeCpuSocketNumber").index};

int8_t derived_status(int8_t status, int8_t flag) {
    if (status == CPU_FAILED) return CPU_FAILED;
    return flag ? CPU_DEGRADED : CPU_OK;
}

// One changed entry: its object updated and written, the trap sent on a
// passage into "passed". False when the change is not reported yet (no
// object, or the trap could not go), so that the next check tries again.
bool report(seheshm *s, int i) {
    const std::string name = std::string(STDEQ_GROUP) + "/cpu." + std::to_string(s->cpu_unit[i]);
    const kit_object<cpu_k> cpu(find_obj(&obj_list, 0, name.c_str()));
    if (!cpu) return false;
    const int8_t flag = s->cpu_thresh_flag[i];
    const int8_t derived = derived_status(s->cpu_status[i], flag);
    s->cpu_derived[i] = derived;
    cpu.set("vrnSeCpuStatus", derived);
    bool reported = true;
    const int32_t passed = cpu.get("vrnSeCpuThreshPassed");
    if (passed != THRESH_UNSUPPORTED) {
        if (!flag) {
            cpu.set("vrnSeCpuThreshPassed", THRESH_NOT_PASSED);
        } else if (passed != THRESH_PASSED) {
            if (send_trap(cpu.obj(), TRAP_ITEMS, int(std::size(TRAP_ITEMS)), TRAP_TEXT, TRAP_SE_CPU_THRESHOLD) != 0) {
                log_printf(stderr, "##### send trap failed\n");
                reported = false;
            } else {
                cpu.set("vrnSeCpuThreshPassed", THRESH_PASSED);
            }
        }
    }
    stdeq_write_object(cpu.obj());
    return reported;
}

}  // namespace

int cpu_check_threshold() {
    seheshm *s = shm_segment();
    if (!s) return 0;
    const int count = s->cpu_count < 0 ? 0 : s->cpu_count > SEHESHM_MAX_CPUS ? SEHESHM_MAX_CPUS : s->cpu_count;
    int result = 0;
    int8_t condition = 0;  // none
    for (int i = 0; i < count; ++i) {
        if (s->cpu_status[i] != s->cpu_last_status[i] || s->cpu_thresh_flag[i] != s->cpu_last_flag[i]) {
            // The last values move on only once the change is reported.
            if (report(s, i)) {
                s->cpu_last_status[i] = s->cpu_status[i];
                s->cpu_last_flag[i] = s->cpu_thresh_flag[i];
            } else {
                result = -1;
            }
        }
        if (i == 0) condition = s->cpu_derived[i] == CPU_OK ? COND_OK : COND_DEGRADED;
        else if (s->cpu_derived[i] != CPU_OK) condition = COND_DEGRADED;
    }
    if (condition) misc_set_condition(condition);
    return result;
}

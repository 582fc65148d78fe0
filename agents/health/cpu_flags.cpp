/*
 * Hands the processors that the critical log names as over their threshold to the standard
 * equipment agent through a shared segment, writing only when that agent has set the handshake
 * byte to 1.
 */
#include "agents/health/cpu_flags.h"

#include "agents/health/critical.h"
#include "agents/health/devices.h"
#include "agents/health/state.h"
#include "common/segment.h"

void cpu_flags_hand_over(const std::vector<cpu_location> *over) {
    seheshm *seg = seheshm_attach_existing();
    if (!seg) return;
    if (seg->cpu_data_consumed == 1) {
        // The count comes from shared memory, so it is bounded before it indexes the arrays; -1
        // gives 0.
        const int n = seg->cpu_count < 0 ? 0 : seg->cpu_count > SEHESHM_MAX_CPUS ? SEHESHM_MAX_CPUS : seg->cpu_count;
        for (int i = 0; i < n; ++i) seg->cpu_thresh_flag[i] = 0;
        // The first processor of the slot and socket takes the flag.
        if (over) {
            for (const cpu_location &c : *over)
                for (int i = 0; i < n; ++i)
                    if (uint8_t(seg->cpu_slot[i]) == c.slot && uint8_t(seg->cpu_socket[i]) == c.socket) {
                        seg->cpu_thresh_flag[i] = 1;
                        break;
                    }
            // Set after the flags are complete. Without a list it stays 1, so the next poll tries
            // again.
            seg->cpu_data_consumed = 0;
        }
    }
    seheshm_detach(seg);
}

int cpu_flags_poll() {
    if (he().vars.event_log_present) return 0;
    std::vector<cpu_location> over;
    cpu_flags_hand_over(crit_log_cpu_thresholds(&over) ? &over : nullptr);
    return 0;
}

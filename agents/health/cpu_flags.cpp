// The corrected-error threshold flags are set from the critical error log
// and the event log; until those modules exist no processor has passed the
// threshold, so a refresh clears the flags and hands the byte back.
#include "agents/health/cpu_flags.h"

#include "common/segment.h"

int cpu_flags_poll() {
    seheshm *seg = seheshm_attach_existing();
    if (!seg) return 0;
    if (seg->cpu_data_consumed == 1) {
        const int n = seg->cpu_count < 0 ? 0 : seg->cpu_count > SEHESHM_MAX_CPUS ? SEHESHM_MAX_CPUS : seg->cpu_count;
        for (int i = 0; i < n; ++i) seg->cpu_thresh_flag[i] = 0;
        seg->cpu_data_consumed = 0;
    }
    seheshm_detach(seg);
    return 0;
}

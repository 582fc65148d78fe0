/*
 * Opens the health driver's nodes into the shared state, reads the start-up values from them and
 * wraps the command node for other modules. open_health_devices has to run before
 * get_driver_variables, which works on the descriptors it left: the ROM-call node decides success,
 * while a missing optional node gives a warning. The cdt helpers build on each other,
 * cdt_unit_count on cdt_ask and that on cdt_call.
 */
#include "agents/health/devices.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agents/health/modules.h"
#include "agents/health/poll.h"
#include "agents/health/state.h"
#include "common/log.h"
#include "firmware/devio.h"
#include "platform/drvcalls.h"
#include "platform/platform.h"

namespace {

struct optional_node {
    const char *path;
    // A member pointer, so that one table drives both opening and closing and a new optional node
    // needs just a row and a field.
    plat_fd health_devices::*fd;
    const char *warning;
};

constexpr optional_node optional_nodes[] = {
    {"/dev/vrnhealth/ccsm", &health_devices::ccsm, "WARNING: Cannot open /dev/vrnhealth/ccsm.\n"},
    {"/dev/vrnhealth/cecc", &health_devices::cecc, "WARNING: Cannot open /dev/vrnhealth/cecc.\n"},
    {"/dev/vrnhealth/casr", &health_devices::casr, "WARNING: Cannot open /dev/vrnhealth/casr.\n"},
    {"/dev/vrnhealth/cevt", &health_devices::cevt, "WARNING: Cannot open /dev/vrnhealth/cevt.\n"},
    {"/dev/vrnhealth/cdt", &health_devices::cdt, "WARNING: Cannot open /dev/vrnhealth/cdt.\n"},
};

// The health hardware node's words. A node that did not open is not asked:
// its warning has been given, and its words stay "nothing present".
void read_csm_words() {
    if (he().devices.ccsm < 0) return;
    he().vars.fan_masks_read = csm_fan_masks_get(he().devices.ccsm, &he().vars.fan_masks) == 0;
    // Cleared after a failed request, so that readers see empty masks beside the zero flag.
    if (!he().vars.fan_masks_read) he().vars.fan_masks = csm_fan_masks{};
    int rc = csm_csm_status(he().devices.ccsm, &he().vars.csm_status);
    if (rc < 0) {
        // Saved before the log calls, which may change errno.
        int err = errno;
        he().vars.csm_status = 0;
        log_printf(stderr,
                   "##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = %d, "
                   "errno = %d\n", rc, err);
        std::printf("##### get_driver_variables: ioctl dev_csm CSM_GET_CSM_STATUS failed. return code = %d, "
                    "errno = %d\n", rc, err);
        std::fflush(stdout);
    }
    if (csm_capabilities(he().devices.ccsm, &he().vars.capabilities) < 0) he().vars.capabilities = 0;
}

}  // namespace

int open_health_devices() {
    int crom = -1;
    if (open_file("/dev/vrnhealth/crom", O_RDONLY, &crom) != 0) {
        he().devices.crom.reset();
        return -1;
    }
    he().devices.crom.reset(crom);
    for (const optional_node &n : optional_nodes) {
        (he().devices.*n.fd).reset(plat_open(n.path, O_RDONLY));
        if (!(he().devices.*n.fd).valid()) log_printf(stderr, "%s", n.warning);
    }
    return 0;
}

void close_health_devices() {
    he().devices.crom.reset();
    for (const optional_node &n : optional_nodes) (he().devices.*n.fd).reset();
}

void get_driver_variables() {
    // Starts from the defaults, so a second call keeps nothing from the first, the ps_reprobes
    // count included.
    he().vars = health_driver_vars{};
    read_csm_words();
    if (he().vars.csm_status & 1u) he().vars.health_hw = 1;
    if (he().devices.cevt >= 0 && evt_present(he().devices.cevt, &he().vars.event_log_present) != 0) {
        log_printf(stderr, "ERROR: ioctl dev_cevt EVT_PRESENT failed!\n");
        // A log that cannot be asked is not there: the memory logs and the
        // POST messages then keep their own entries instead of deferring
        // to it.
        he().vars.event_log_present = 0;
    }
    for (int p = 0; p < PROBE_COUNT; ++p) he().vars.probe_result[p] = he().probes[p].run();
}

int cdt_call(uint16_t command, uint8_t unit, void *reply, uint32_t reply_len) {
    // Cleared before the node test, so a caller that ignores the result reads zeros when the node
    // is not open.
    std::memset(reply, 0, reply_len);
    if (he().devices.cdt < 0) return -1;
    return cdt_command(he().devices.cdt, command, unit, reply, reply_len);
}

int cdt_ask(uint16_t command, uint8_t unit, void *reply, uint32_t reply_len) {
    // Only -1 counts as failure; a driver result of 3, say, becomes 0 here.
    return cdt_call(command, unit, reply, reply_len) == -1 ? -1 : 0;
}

int cdt_unit_count(uint16_t command, uint32_t reply_len) {
    uint8_t summary[8];
    // The size test comes first because cdt_call clears reply_len bytes, which must fit in
    // summary. A good reply of 2, 1 gives 2 units; 2, 0 gives -1.
    if (reply_len > sizeof summary || cdt_ask(command, 0, summary, reply_len) != 0 || summary[1] == 0) return -1;
    return summary[0];
}

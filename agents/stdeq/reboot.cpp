/*
 * Decides which kinds of reboot the system information object offers, and carries out management
 * sets on it. reboot_items_init runs first and leaves the offer in the shared agent state; the set
 * functions check requests against that offer. A set arrives in phases: other phases only
 * validate, and phase 2 commits. Committing a reboot stores the boot target in a firmware variable
 * and leaves the reboot itself to the poll, while a halt is started directly. The partition offer
 * depends on finding a particular file on a DOS file system.
 */
#include "agents/stdeq/reboot.h"

#include <fnmatch.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "agents/stdeq/poll.h"
#include "agents/stdeq/state.h"
#include "agents/stdeq/stdeq.h"
#include "agents/stdeq/sysinfo.h"
#include "common/agent.h"
#include "common/paths.h"
#include "firmware/ev.h"
#include "platform/platform.h"

namespace {

constexpr sinfo_k::number REBOOT{"vrnSiReboot"}, REBOOT_FLAGS{"vrnSiRebootFlags"},
    RACK_ROLE{"vrnSiRackServerShutdownRole"};
constexpr sinfo_k::text RACK_MASTER{"vrnSiRackServerMasterName"};

constexpr int32_t NOT_AVAILABLE = 1, AVAILABLE_PARTITION = 2, AVAILABLE = 3;
constexpr int32_t FLAGS_NONE = 0, FLAGS_OFFERED = 10, FLAGS_PARTITION = 14;
constexpr uint8_t TARGET_PARTITION = 0x10, TARGET_ORDINARY = 0x00;
constexpr size_t EV_LIMIT = 136, TEXT_MAX = 255;
constexpr size_t MOUNT_LINE = 99, DEVICE_LINE = 79;

constexpr const char *MOUNT = "/bin/mount", *UMOUNT = "/bin/umount", *FIND = "/usr/bin/find",
                     *MKDIR = "/bin/mkdir", *RMDIR = "/bin/rmdir", *INIT = "/sbin/init";
constexpr const char *PARTITION_FS = "dosfs", *PARTITION_FILE = "cf.exe";
constexpr const char *DEVICE_DIR = "/dev/dsk", *DEVICE_PATTERN = "[0-9]s*", *MOUNT_POINT = "/CFmnt";

// Runs a command and returns its output up to the first zero byte. A command that fails gives an
// empty string, which callers cannot tell from one that printed nothing; for the searches here
// both mean that nothing was found.
std::string run(std::initializer_list<const char *> args, size_t size = 8192) {
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    std::string out(size, '\0');
    if (plat_run(argv.data(), out.data(), out.size()) != 0) return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::vector<std::string> lines(const std::string &text, size_t max) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(0, max));
    return out;
}

// The partition file under `dir`: a line of find's output that names a
// path below it (its error messages, which come in the same output, do not).
bool holds_partition_file(const std::string &dir) {
    // For directory "/CFmnt" the line "/CFmnt/cf.exe" counts, while a message starting with
    // "find:" does not.
    const std::string out = run({FIND, dir.c_str(), "-name", PARTITION_FILE, "-print"});
    for (const std::string &l : lines(out, std::string::npos))
        if (l.compare(0, dir.size(), dir) == 0) return true;
    return false;
}

// The mount points of the mounted DOS file systems (the fourth word of a
// mount line names the type, the third the mount point).
bool mounted_partition() {
    for (const std::string &l : lines(run({MOUNT}), MOUNT_LINE)) {
        std::istringstream words(l);
        std::string w[4];
        if (!(words >> w[0] >> w[1] >> w[2] >> w[3]) || w[3] != PARTITION_FS) continue;
        if (holds_partition_file(w[2])) return true;
    }
    return false;
}

// Each disk partition device mounted in turn on a scratch mount point.
bool device_partition() {
    std::vector<std::string> names;
    if (plat_list_dir(DEVICE_DIR, &names) != 0) return false;
    const std::string mnt = vlx_path(MOUNT_POINT);
    for (const std::string &n : names) {
        // The pattern wants one digit, then an "s": "0s1" is tried, "c0s1" is not.
        if (fnmatch(DEVICE_PATTERN, n.c_str(), 0) != 0) continue;
        const std::string dev = vlx_path((std::string(DEVICE_DIR) + "/" + n).substr(0, DEVICE_LINE).c_str());
        run({MKDIR, mnt.c_str()});
        run({MOUNT, "-F", PARTITION_FS, dev.c_str(), mnt.c_str()});
        // The result is kept until the file system is unmounted and the directory removed, in that
        // order, so that neither outlives the search. The mount's own result is not needed: if it
        // fails, find looks at the bare directory.
        const bool found = holds_partition_file(mnt);
        run({UMOUNT, mnt.c_str()});
        run({RMDIR, mnt.c_str()});
        if (found) return true;
    }
    return false;
}

// Takes at most four bytes and leaves the rest zero, so a short value is never read past its end.
// It is not sign-extended: on a little-endian machine the two bytes FF FF give 65535. A length of
// zero or less gives 0.
int32_t int_value(const void *value, int len) {
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? (len > 0 ? size_t(len) : 0) : 4);
    return v;
}

// Phase 2 of an accepted request: the boot target into XVTBT1, then the
// reboot at the next poll. A target that could not be recorded refuses
// the request: the machine would not boot where it was asked to.
int commit_request(mib_obj *o, sinfo_k::number item, int32_t value, uint8_t target) {
    const uint8_t ev[2] = {target, 0x01};
    const uint32_t len = sizeof ev;
    // The variable is written before anything else changes, so a failure leaves no reboot pending
    // and the item at its old value.
    if (ev_write("XVTBT1", ev, &len) != 0) return -1;
    reboot_request();
    poll_due = 1;
    kit_object<sinfo_k>(o).set(item, value);
    return 0;
}

// The halt runs only when the set is committed, never in its test phase.
void halt_if(int phase, int rc, bool halt) {
    // A nonzero rc means the set was refused or its boot target was not stored, and the machine
    // then keeps running.
    if (phase != 2 || rc != 0 || !halt) return;
    char out[80];
    const char *const argv[] = {INIT, "0", nullptr};
    plat_run(argv, out, sizeof out);
}

}  // namespace

void reboot_items_init(mib_obj *sinfo) {
    // Clearing the offer first matters for the early return below: with capable false, both reboot
    // set functions refuse every value.
    se().reboot = reboot_offer{};
    const kit_object<sinfo_k> o(sinfo);
    if (se().options.sets != 0 || se().options.reboot != 0) {
        o.set(REBOOT, NOT_AVAILABLE);
        o.set(REBOOT_FLAGS, FLAGS_NONE);
        return;
    }
    o.set(REBOOT, AVAILABLE);
    o.set(REBOOT_FLAGS, FLAGS_OFFERED);
    reboot_setup(sinfo);
}

int reboot_setup(mib_obj *sinfo) {
    const kit_object<sinfo_k> o(sinfo);
    // Set before the firmware variables are tried, so an ordinary reboot stays on offer when they
    // cannot be read. Only the partition offer depends on them.
    se().reboot.capable = true;
    se().reboot.partition = false;
    uint8_t buf[EV_LIMIT];
    for (const char *ev : {"XVTBT1", "XVHUV"}) {
        // The length goes in as the buffer size and is passed by pointer, so it is set afresh for
        // each variable. The bytes read are not used; only whether the read succeeds counts.
        uint32_t len = sizeof buf;
        if (ev_read(ev, buf, &len) != 0) return 0;
    }
    o.set(REBOOT, AVAILABLE);
    // File systems already mounted are searched first; the devices are mounted one by one only if
    // that finds nothing.
    if (mounted_partition() || device_partition()) {
        se().reboot.partition = true;
        o.set(REBOOT, AVAILABLE_PARTITION);
        o.set(REBOOT_FLAGS, FLAGS_PARTITION);
    }
    return 0;
}

int reboot_set(int phase, mib_obj *o, int32_t value) {
    if (!se().reboot.capable) return -1;
    uint8_t target;
    // The partition can be asked for only if reboot_setup found it. A halt records the same
    // ordinary target as a normal reboot, and sinfo_set_action adds the halt itself.
    if (value == REBOOT_PARTITION) {
        if (!se().reboot.partition) return -1;
        target = TARGET_PARTITION;
    } else if (value == REBOOT_NORMAL || value == REBOOT_HALT) {
        target = TARGET_ORDINARY;
    } else {
        return -1;
    }
    return phase == 2 ? commit_request(o, REBOOT, value, target) : 0;
}

int reboot_flags_set(int phase, mib_obj *o, int32_t value) {
    if (!se().reboot.capable) return -1;
    // Unlike reboot_set, this refuses no value as unknown: whatever is not one of the two
    // partition values takes the ordinary target.
    uint8_t target = TARGET_ORDINARY;
    if (value == REBOOT_FLAGS_PARTITION || value == REBOOT_FLAGS_PARTITION_ALT) {
        if (!se().reboot.partition) return -1;
        target = TARGET_PARTITION;
    }
    return phase == 2 ? commit_request(o, REBOOT_FLAGS, value, target) : 0;
}

int sinfo_set_action(int phase, mib_obj *o, mib_item *item, const void *value, int len) {
    // Decoded before the item is known. For the text item the number is meaningless and goes
    // unused, and the length limit keeps the read inside the value.
    const int32_t v = int_value(value, len);
    const int which = int(item->item_index);
    if (which == REBOOT.index) {
        const int rc = reboot_set(phase, o, v);
        halt_if(phase, rc, v == REBOOT_HALT);
        return rc;
    }
    if (which == REBOOT_FLAGS.index) {
        const int rc = reboot_flags_set(phase, o, v);
        halt_if(phase, rc, v == REBOOT_FLAGS_HALT);
        return rc;
    }
    if (which == RACK_ROLE.index) {
        if (v < 1 || v > 3) return -1;
        if (phase == 2) kit_object<sinfo_k>(o).set(RACK_ROLE, v);
        return 0;
    }
    if (which == RACK_MASTER.index) {
        const auto *text = static_cast<const char *>(value);
        // The sign is tested before the cast, which would turn a negative length into a huge one.
        // The last test refuses a zero byte inside the text: "ab" sent with length 3 fails, with
        // length 2 it passes. An empty text is accepted.
        if (len < 0 || size_t(len) > TEXT_MAX || strnlen(text, size_t(len)) != size_t(len)) return -1;
        // The value need not end in a zero byte, so a terminated copy is made for set_text.
        if (phase == 2) kit_object<sinfo_k>(o).set_text(RACK_MASTER, std::string(text, size_t(len)).c_str());
        return 0;
    }
    // Every other item, the form factor among them, is refused.
    return -1;
}

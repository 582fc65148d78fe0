// The platform seam: every access of the agents to what lies outside this
// program (device nodes, physical memory, I/O ports, commands that act on
// the machine, sleeps and the clock) goes through these calls.
//
// The backend is chosen once, at the first call: when the environment
// variable VLX_SIM_SCENARIO names a scenario file the simulated platform
// answers, otherwise the real system calls are made. Paths are the system's
// own absolute paths ("/dev/vrnhealth/crom"); the seam puts them under
// VLX_ROOT.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// Environment variable naming the scenario file of the simulated platform.
constexpr const char *PLAT_SCENARIO_ENV = "VLX_SIM_SCENARIO";

// True when the simulated platform answers.
bool plat_simulated();
// Forgets the chosen backend: the next call chooses again from the
// environment, and the simulated platform starts afresh (scenario read
// again, fault counts, clock, port privilege and requests seen cleared).
// Descriptors still open stay with the backend that made them. For tests
// that change VLX_SIM_SCENARIO or VLX_ROOT after a platform call.
void plat_reset();

// Opens a device node or file; a descriptor or -1 with errno.
int plat_open(const char *path, int flags);
// Closes a descriptor from plat_open; 0 or -1 with errno.
int plat_close(int fd);
// Driver request on an open node; `arg` is the driver's argument (an
// address or a plain value). The driver's result, -1 with errno on failure.
int plat_ioctl(int fd, unsigned long request, unsigned long arg);
// The names in the directory `dir` ("/dev", "/proc/...", a spool
// directory), without "." and "..", sorted; 0, or -1 with errno. Under
// simulation a directory of "/dev" lists the simulated nodes in it (and
// the names of directories of nodes below it) that plat_open would find,
// and fails with ENOENT when there is none; other directories are read
// under VLX_ROOT.
int plat_list_dir(const char *dir, std::vector<std::string> *names);
// Positions and reads an open node or file as lseek(2) and read(2) do.
off_t plat_lseek(int fd, off_t offset, int whence);
ssize_t plat_read(int fd, void *buf, size_t count);

// I/O privilege and ports, as iopl(2), ioperm(2), inb and outb.
int plat_iopl(int level);
int plat_ioperm(unsigned long from, unsigned long num, int on);
uint8_t plat_inb(uint16_t port);
void plat_outb(uint8_t value, uint16_t port);

// A command that acts on or inspects the machine (reboot, init, wall,
// mount, ps, mail through su, ...), run as run_command runs one: 0 when it
// could be started, its output cut to size - 1 bytes in `out`.
int plat_command(const char *cmd, char *out, size_t size);
// A helper program run by its absolute path with the argument vector
// `argv` (null-terminated), never through a shell: as plat_command, its
// standard error collected too; -1 when the path is not absolute.
int plat_run(const char *const argv[], char *out, size_t size);
// The same command with a pipe from its output; close it with plat_pclose,
// which gives the wait status as pclose(3) does.
FILE *plat_popen(const char *cmd);
int plat_pclose(FILE *fp);

// Sleeps; under simulation the sleep is counted but takes no time.
void plat_sleep(unsigned seconds);
// The clock; under simulation it advances by the simulated sleeps.
time_t plat_time();
// The real user of the process; under simulation the scenario's
// "user": {"uid": N} (default 0, root).
uid_t plat_getuid();
// The effective user; under simulation "user": {"euid": N} (default: the
// real user).
uid_t plat_geteuid();

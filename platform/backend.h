// The two implementations behind the seam of platform.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pcibios.h"

class plat_backend {
public:
    virtual ~plat_backend() = default;
    virtual int open(const char *path, int flags) = 0;
    // True when `fd` was opened by this backend and is still open.
    virtual bool owns(int fd) = 0;
    virtual int close(int fd) = 0;
    // plat_list_dir.
    virtual int list_dir(const char *dir, std::vector<std::string> *names) = 0;
    virtual int ioctl(int fd, unsigned long request, unsigned long arg) = 0;
    virtual off_t lseek(int fd, off_t offset, int whence) = 0;
    virtual ssize_t read(int fd, void *buf, size_t count) = 0;
    virtual int iopl(int level) = 0;
    virtual int ioperm(unsigned long from, unsigned long num, int on) = 0;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual void outb(uint8_t value, uint16_t port) = 0;
    virtual int command(const char *cmd, char *out, size_t size) = 0;
    virtual int run(const char *const argv[], char *out, size_t size) = 0;
    virtual FILE *popen(const char *cmd) = 0;
    virtual bool owns(FILE *fp) = 0;
    virtual int pclose(FILE *fp) = 0;
    virtual void sleep(unsigned seconds) = 0;
    virtual time_t time() = 0;
    virtual uid_t getuid() = 0;
    virtual uid_t geteuid() = 0;
    virtual int bios32_find(uint32_t dir_entry, uint32_t service, pcibios_service *out) = 0;
    virtual int pcibios_call(const pcibios_service &svc, pcibios_regs *regs, void *route,
                             uint16_t *route_size) = 0;
    virtual pcibios_stop pcibios_reach(pcibios_access *out) = 0;
};

// pcibios_reach done step by step on `b`'s own iopl, "/dev/mem" and PCI
// BIOS calls (platform/pcireach.cpp).
pcibios_stop pcibios_reach_steps(plat_backend &b, pcibios_access *out);

plat_backend &real_backend();
// The simulated platform, now driven by the scenario file `path`.
plat_backend &sim_backend(const char *path);
// The simulated platform when one has been made, else null.
plat_backend *sim_backend_if_made();
// Starts the simulated platform afresh (see plat_reset); its open
// descriptors stay open.
void sim_backend_reset();
// The names in the real directory `path` (already under the root), sorted,
// without "." and ".."; 0, or -1 with errno.
int list_real_dir(const std::string &path, std::vector<std::string> *names);

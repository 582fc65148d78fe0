// The real platform: system calls on the machine itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Port calls come from <sys/io.h>, which is included for x86 only; without this macro the class
// below uses stubs.
#define VLX_HAVE_PORTS 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/shell.h"
#include "platform/backend.h"
#include "platform/records.h"

namespace {

// Splits devfn into device (upper five bits) and function (lower three), always in PCI domain 0.
// Bus 2 with devfn 0xFB gives "0000:02:1f.3".
std::string pci_config_path(uint8_t bus, uint8_t devfn) {
    char p[96];
    snprintf(p, sizeof p, "/sys/bus/pci/devices/0000:%02x:%02x.%x/config", bus, devfn >> 3, devfn & 7);
    return vlx_path(p);
}

// The highest bus number the kernel lists, or -1 when it lists none.
int last_pci_bus() {
    DIR *d = opendir(vlx_path("/sys/bus/pci/devices").c_str());
    if (!d) return -1;
    int last = -1;
    while (dirent *e = readdir(d)) {
        unsigned dom, bus, dev, fn;
        // All four fields must parse, which also drops "." and "..". A directory without devices
        // therefore gives -1, like one that cannot be opened.
        if (sscanf(e->d_name, "%x:%x:%x.%x", &dom, &bus, &dev, &fn) == 4 && int(bus) > last) last = int(bus);
    }
    closedir(d);
    return last;
}

// The firmware's interrupt routing table ("$PIR") in physical memory: its
// slot entries, 16 bytes each.
std::string find_pir_entries() {
    int fd = ::open(vlx_path("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string entries;
    unsigned char head[32];
    // The table starts on a 16-byte boundary, so only the signature is read at each step, and an
    // address that cannot be read is passed over.
    for (off_t at = 0xF0000; at < 0x100000; at += 16) {
        if (pread(fd, head, 4, at) != 4 || std::memcmp(head, "$PIR", 4) != 0) continue;
        if (pread(fd, head, 32, at) != 32) break;
        uint16_t size = le16(head + 6);
        // The size at offset 6 counts the 32-byte header too. A table of 128 bytes leaves 96 bytes
        // of entries, which is six slots; a size below 32 would make the subtraction below wrap.
        if (size < 32 || size > 0x10000 - 32) break;
        entries.resize(size - 32);
        // A partly read table is dropped whole, so the caller sees an empty result and turns to
        // the kernel's view.
        if (pread(fd, entries.data(), entries.size(), at + 32) != ssize_t(entries.size())) entries.clear();
        break;
    }
    ::close(fd);
    return entries;
}

// The slot numbers the kernel knows: "/sys/bus/pci/slots/<n>/address"
// holds "dddd:bb:dd" of the device in slot n.
std::vector<std::pair<unsigned, unsigned>> kernel_slots() {
    std::vector<std::pair<unsigned, unsigned>> out;  // (bus << 8 | device << 3, slot)
    std::vector<std::string> names;
    if (list_real_dir(vlx_path("/sys/bus/pci/slots"), &names) != 0) return out;
    for (const std::string &n : names) {
        char *end = nullptr;
        const unsigned long slot = strtoul(n.c_str(), &end, 10);
        // Takes only names that are entirely decimal, from 1 to 255: "3" passes, "3-1" does not.
        // The number must fit one byte of a routing entry, where 0 means unknown.
        if (end == n.c_str() || *end || slot == 0 || slot > 255) continue;
        FILE *f = fopen(vlx_path("/sys/bus/pci/slots/" + n + "/address").c_str(), "re");
        if (!f) continue;
        unsigned dom, bus, dev;
        // The key matches the one in kernel_routing_entries: "0000:02:05" becomes 2 << 8 | 5 << 3
        // = 0x228. The range checks keep bus and device from running into each other's bits.
        if (fscanf(f, "%x:%x:%x", &dom, &bus, &dev) == 3 && dom == 0 && bus < 256 && dev < 32)
            out.emplace_back(bus << 8 | dev << 3, unsigned(slot));
        fclose(f);
    }
    return out;
}

// Without a firmware table, the routing entries the kernel's view gives:
// one per device of PCI domain 0, with its slot number where the kernel
// knows one (0 otherwise) and no interrupt links.
std::string kernel_routing_entries() {
    std::vector<std::string> names;
    if (list_real_dir(vlx_path("/sys/bus/pci/devices"), &names) != 0) return {};
    const auto slots = kernel_slots();
    std::string entries;
    // No real key can equal this start value, as the highest is 0xFFF8, so the first device is
    // never skipped.
    unsigned last = ~0u;
    for (const std::string &n : names) {
        unsigned dom, bus, dev, fn;
        if (sscanf(n.c_str(), "%x:%x:%x.%x", &dom, &bus, &dev, &fn) != 4 || dom != 0 || bus > 255 || dev > 31)
            continue;
        const unsigned key = bus << 8 | dev << 3;
        // Comparing with just the previous key is enough because list_real_dir sorts the names:
        // "0000:00:1f.0" and "0000:00:1f.2" are neighbours and both give 0xF8.
        if (key == last) continue;  // one entry per device, whatever its functions
        last = key;
        char e[16] = {};
        e[0] = char(bus);
        e[1] = char(dev << 3);
        // Byte 14 keeps its 0 when no slot matches; if several match, the last one in the list
        // stays.
        for (const auto &s : slots)
            if (s.first == key) e[14] = char(s.second);
        entries.append(e, sizeof e);
        // Stops at 4095 entries, 65520 bytes, because the total is later reported in 16 bits and
        // one more entry would overflow it.
        if (entries.size() > 0xFFFF - 16) break;
    }
    return entries;
}

// Keeps no state between calls. Most methods forward to the system call of the same name, with
// device and file paths passed through vlx_path first; the BIOS calls are answered from the
// kernel's files and physical memory.
class real_plat_backend final : public plat_backend {
public:
    int open(const char *path, int flags) override { return ::open(vlx_path(path).c_str(), flags); }
    bool owns(int) override { return true; }
    int close(int fd) override { return ::close(fd); }
    int list_dir(const char *dir, std::vector<std::string> *names) override {
        return list_real_dir(vlx_path(dir), names);
    }
    int ioctl(int fd, unsigned long request, unsigned long arg) override { return ::ioctl(fd, request, arg); }
    off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
    ssize_t read(int fd, void *buf, size_t count) override { return ::read(fd, buf, count); }

#ifdef VLX_HAVE_PORTS
    int iopl(int level) override { return ::iopl(level); }
    int ioperm(unsigned long from, unsigned long num, int on) override { return ::ioperm(from, num, on); }
    uint8_t inb(uint16_t port) override { return ::inb(port); }
    void outb(uint8_t value, uint16_t port) override { ::outb(value, port); }
#else
    // Without port support a privilege request fails with ENOSYS, so callers that check it stop
    // before using the ports; reads then give all ones and writes do nothing.
    int iopl(int) override { errno = ENOSYS; return -1; }
    int ioperm(unsigned long, unsigned long, int) override { errno = ENOSYS; return -1; }
    uint8_t inb(uint16_t) override { return 0xFF; }
    void outb(uint8_t, uint16_t) override {}
#endif

    int command(const char *cmd, char *out, size_t size) override { return run_command(cmd, out, size); }
    int run(const char *const argv[], char *out, size_t size) override { return run_argv(argv, out, size); }
    FILE *popen(const char *cmd) override { return ::popen(cmd, "r"); }
    bool owns(FILE *) override { return true; }
    int pclose(FILE *fp) override { return ::pclose(fp); }
    void sleep(unsigned seconds) override { ::sleep(seconds); }
    time_t time() override { return ::time(nullptr); }
    uid_t getuid() override { return ::getuid(); }
    uid_t geteuid() override { return ::geteuid(); }

    int bios32_find(uint32_t, uint32_t service, pcibios_service *out) override {
        // The service counts as present when the kernel's PCI device directory exists. The entry
        // address is ignored, and the service handed back is all zero because pcibios_call does
        // not look at it.
        struct stat st;
        if (service != BIOS32_SERVICE_PCI || stat(vlx_path("/sys/bus/pci/devices").c_str(), &st) != 0)
            return BIOS32_NOT_PRESENT;
        *out = pcibios_service{};
        return BIOS32_FOUND;
    }

    // The kernel stands in for the firmware: its configuration space needs
    // no port privilege, memory node or firmware code.
    pcibios_stop pcibios_reach(pcibios_access *out) override {
        // Two outcomes other than success are possible here: no PCI directory in sysfs, or one
        // that lists no bus. `directory_entry` is left as the caller had it.
        if (bios32_find(0, BIOS32_SERVICE_PCI, &out->svc) != BIOS32_FOUND) return pcibios_stop::no_directory;
        pcibios_regs r{};
        r.eax = PCIBIOS_INSTALLED;
        if (pcibios_call(out->svc, &r, nullptr, nullptr) != PCIBIOS_SUCCESSFUL) return pcibios_stop::not_installed;
        // This is 0, since `r` starts zeroed and pcibios_call does not set ES.
        out->es = r.es;
        return pcibios_stop::reached;
    }

    // Works on the registers as the firmware would: function in AX, bus in BH, devfn in BL,
    // register offset in DI. The return code goes both into AH and to the caller. `route` and
    // `route_size` are used by the routing function alone, which needs `route_size` to be
    // non-null.
    int pcibios_call(const pcibios_service &, pcibios_regs *r, void *route, uint16_t *route_size) override {
        const uint16_t fn = uint16_t(r->eax);
        const uint8_t bus = uint8_t(r->ebx >> 8), devfn = uint8_t(r->ebx);
        const uint16_t reg = uint16_t(r->edi);
        int ah = PCIBIOS_SUCCESSFUL;
        switch (fn) {
        case PCIBIOS_INSTALLED: {
            int last = last_pci_bus();
            // With no bus listed the PCI BIOS is reported as absent and the registers other than
            // AH stay as they came.
            if (last < 0) {
                ah = PCIBIOS_FUNC_NOT_SUPPORTED;
                break;
            }
            r->edx = PCIBIOS_SIGNATURE;
            r->ebx = 0x0210;
            r->ecx = uint32_t(last);
            r->eax = 0x01;
            break;
        }
        case PCIBIOS_READ_CONFIG_WORD:
        case PCIBIOS_READ_CONFIG_DWORD: {
            const int width = fn == PCIBIOS_READ_CONFIG_WORD ? 2 : 4;
            // Offsets must be aligned to the width and end within the 256 bytes of configuration
            // space, so the last valid one is 254 for a word and 252 for a dword. Offset 14 is
            // fine for a word but refused for a dword.
            if (reg % width != 0 || reg > 256 - width) {
                ah = PCIBIOS_BAD_REGISTER;
                break;
            }
            // All ones is the answer for a function that is absent, cannot be opened or gives a
            // short read; AH stays 0 in those cases.
            uint32_t v = 0xFFFFFFFFu;
            int fd = ::open(pci_config_path(bus, devfn).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                unsigned char b[4];
                if (pread(fd, b, width, reg) == width) v = width == 2 ? le16(b) : le32(b);
                ::close(fd);
            }
            // A word read replaces only CX: with ECX 0x12340000 and value 0x8086 the result is
            // 0x12348086. A dword read replaces all of ECX.
            r->ecx = width == 2 ? (r->ecx & 0xFFFF0000u) | (v & 0xFFFF) : v;
            break;
        }
        case PCIBIOS_IRQ_ROUTING: {
            std::string entries = find_pir_entries();
            // The firmware's own table comes first; the kernel's view is used only when that gives
            // no entries.
            if (entries.empty()) entries = kernel_routing_entries();
            const uint16_t need = uint16_t(entries.size());
            // `route_size` holds the capacity on entry and the needed size on return, in both
            // outcomes. Three entries need 48 bytes: a call with capacity 0 gets BUFFER_TOO_SMALL
            // and 48, touches no buffer, and can be repeated with enough room.
            if (need > *route_size) {
                ah = PCIBIOS_BUFFER_TOO_SMALL;
            } else if (need) {
                std::memcpy(route, entries.data(), need);
            }
            *route_size = need;
            break;
        }
        default:
            ah = PCIBIOS_FUNC_NOT_SUPPORTED;
        }
        // Replaces bits 8 to 15 only and keeps AL: a refused dword read turns EAX 0x0000B10A into
        // 0x0000870A.
        r->eax = (r->eax & 0xFFFF00FFu) | uint32_t(ah) << 8;
        return ah;
    }
};

}  // namespace

// On failure `names` is untouched and errno is the one from opendir; on success its old contents
// are replaced.
int list_real_dir(const std::string &path, std::vector<std::string> *names) {
    DIR *d = opendir(path.c_str());
    if (!d) return -1;
    names->clear();
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
    closedir(d);
    // readdir gives no fixed order, and kernel_routing_entries depends on the functions of one
    // device standing together.
    std::sort(names->begin(), names->end());
    return 0;
}

plat_backend &real_backend() {
    // Built at the first call. As only a pointer is static, destructors running at exit can still
    // use the backend.
    static real_plat_backend *b = new real_plat_backend;   // never destroyed, as the simulated one
    return *b;
}

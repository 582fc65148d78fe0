// Reaching the PCI BIOS step by step, as a program that calls the firmware
// must: the copies are read to check that the code is there and whole,
// never run.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/backend.h"
#include "platform/records.h"

namespace {

// The backend's descriptor, closed on every way out.
class backend_fd {
public:
    // Takes over `fd`; a negative one from a failed open is held but not closed. The backend must
    // outlive this object.
    backend_fd(plat_backend &b, int fd) : b_(b), fd_(fd) {}
    ~backend_fd() {
        if (fd_ >= 0) b_.close(fd_);
    }
    backend_fd(const backend_fd &) = delete;
    backend_fd &operator=(const backend_fd &) = delete;
    int get() const { return fd_; }

private:
    plat_backend &b_;
    int fd_;
};

// The directory header's entry point: true when a "_32_" paragraph lies
// between BIOS32_SCAN_START and the end of the BIOS area.
bool find_directory(plat_backend &b, int fd, uint32_t *entry) {
    // 8192 paragraphs of 16 bytes are 0x20000 bytes, so the scan covers 0xE0000 up to 0x100000.
    constexpr size_t span = size_t(BIOS32_SCAN_PARAGRAPHS) * 16;
    if (b.lseek(fd, BIOS32_SCAN_START, SEEK_SET) != off_t(BIOS32_SCAN_START)) return false;
    std::unique_ptr<uint8_t[]> area(new (std::nothrow) uint8_t[span]);
    if (!area) return false;
    size_t have = 0;
    // A read may return less than asked, so the loop collects pieces. An error or end of file just
    // ends it, and the part that arrived is still searched.
    while (have < span) {
        const ssize_t n = b.read(fd, area.get() + have, span - have);
        if (n <= 0) break;
        have += size_t(n);
    }
    // The bound keeps the whole paragraph inside the bytes read, so the entry point at offset 4
    // can be loaded as well. The first match wins.
    for (size_t at = 0; at + 16 <= have; at += 16)
        if (std::memcmp(area.get() + at, "_32_", 4) == 0) {
            *entry = le32(area.get() + at + 4);
            return true;
        }
    return false;
}

enum class copy_result { whole, no_room, no_seek, short_read };

// Reads `length` bytes at physical address `at` into a temporary buffer that is dropped on return;
// only the outcome matters to the caller.
copy_result copy_code(plat_backend &b, int fd, uint32_t at, uint32_t length) {
    // The service length comes from the directory's answer, so it is capped before anything is
    // allocated.
    if (length > PCIBIOS_CODE_MAX) return copy_result::no_room;
    // Length 0 allocates one byte, skips the read loop and counts as whole.
    std::unique_ptr<uint8_t[]> code(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!code) return copy_result::no_room;
    if (b.lseek(fd, off_t(at), SEEK_SET) != off_t(at)) return copy_result::no_seek;
    size_t have = 0;
    while (have < length) {
        const ssize_t n = b.read(fd, code.get() + have, length - have);
        if (n <= 0) return copy_result::short_read;
        have += size_t(n);
    }
    return copy_result::whole;
}

}  // namespace

// Each step needs the one before it: the scan gives the directory's entry, the directory gives the
// service, and the service answers the check. `out` is filled along the way, so a late stop leaves
// the earlier results in it.
pcibios_stop pcibios_reach_steps(plat_backend &b, pcibios_access *out) {
    if (b.iopl(3) != 0) return pcibios_stop::no_iopl;
    backend_fd mem(b, b.open("/dev/mem", O_RDONLY));
    if (mem.get() < 0) return pcibios_stop::no_memory_node;
    if (!find_directory(b, mem.get(), &out->directory_entry)) return pcibios_stop::no_directory;
    switch (copy_code(b, mem.get(), out->directory_entry, BIOS32_CODE_COPY)) {
    case copy_result::whole: break;
    case copy_result::no_room: return pcibios_stop::no_room;
    // A failed seek to the directory's code counts as no service found, while the same failure for
    // the service's own code is service_seek.
    case copy_result::no_seek: return pcibios_stop::no_service;
    case copy_result::short_read: return pcibios_stop::directory_short;
    }
    if (b.bios32_find(out->directory_entry, BIOS32_SERVICE_PCI, &out->svc) != BIOS32_FOUND)
        return pcibios_stop::no_service;
    switch (copy_code(b, mem.get(), out->svc.base, out->svc.length)) {
    case copy_result::whole: break;
    case copy_result::no_room: return pcibios_stop::no_room;
    case copy_result::no_seek: return pcibios_stop::service_seek;
    case copy_result::short_read: return pcibios_stop::service_short;
    }
    pcibios_regs r{};
    r.eax = PCIBIOS_INSTALLED;
    // The installation check returns registers only, so no routing buffer is passed.
    if (b.pcibios_call(out->svc, &r, nullptr, nullptr) != PCIBIOS_SUCCESSFUL) return pcibios_stop::not_installed;
    out->es = r.es;
    return pcibios_stop::reached;
}

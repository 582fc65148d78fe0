/*
 * Reads the machine's memory, CMOS, I/O ports and memory total for the agent. Physical memory goes
 * through get_buffer on "/dev/mem", except in phys_read_verbose, which opens the device itself.
 * Port access is obtained in two ways: cmos_read asks for its two ports one by one, while
 * port_read and port_write raise the I/O privilege level once and remember it in the agent state.
 * The EISA verdict is kept in that state as well.
 */
#include "agents/stdeq/devaccess.h"

#include <fcntl.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "agents/stdeq/romtable.h"
#include "agents/stdeq/state.h"
#include "common/log.h"
#include "firmware/devio.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t EISA_SIGNATURE_AT = 0xFFFD9;
constexpr uint32_t MAKER_SIGNATURE_AT = 0xFFFEA;
constexpr uint8_t SIT_BUS_RECORD = 15;
constexpr int SIT_BUS_BYTE = 10;
constexpr uint8_t BUS_FLAG_A = 0x40, BUS_FLAG_B = 0x10;
constexpr size_t MEMINFO_LIMIT = 64 * 1024;
constexpr uint16_t CMOS_INDEX_PORT = 0x70, CMOS_DATA_PORT = 0x71;

int get_io_privilege() {
    // Only success is remembered, so a refused request is tried again on the next access.
    if (se().devaccess.io_privilege) return 0;
    if (plat_iopl(3) != 0) {
        std::perror("iopl()");
        return -1;
    }
    se().devaccess.io_privilege = true;
    return 0;
}

int grant(uint16_t port) {
    if (plat_ioperm(port, 1, 1) == 0) return 0;
    std::perror("ioperm()");
    return -1;
}

}  // namespace

int get_buffer(const char *path, off_t offset, size_t count, void *buf) {
    int raw = -1;
    if (open_file(path, O_RDONLY, &raw) != 0) {
        log_printf(stderr, "get_buffer: open_file: can't open %s\n", path);
        return -1;
    }
    plat_fd fd(raw);
    return read_buf(fd, offset, count, buf);
}

int get_system_memory(uint32_t addr, size_t count, void *buf) {
    // Cleared first, so a failed open leaves zeros in the buffer instead of old contents.
    std::memset(buf, 0, count);
    return get_buffer("/dev/mem", off_t(addr), count, buf);
}

int phys_read_verbose(uint32_t addr, size_t count, void *buf) {
    int raw = -1;
    if (open_file("/dev/mem", O_RDONLY, &raw) != 0) {
        std::printf("open_file FAILED\n");
        std::fflush(stdout);
        return 0;
    }
    plat_fd fd(raw);
    if (read_buf(fd, off_t(addr), count, buf) != 0) {
        std::printf("read_buf FAILED\n");
        std::fflush(stdout);
        return 0;
    }
    return 1;
}

int eisa_check() {
    if (se().devaccess.eisa_computed) return se().devaccess.eisa_verdict;
    // Marked as computed before the checks, so a ROM that cannot be read is also remembered as not
    // EISA.
    se().devaccess.eisa_computed = true;
    se().devaccess.eisa_verdict = -1;
    char sig[4];
    if (get_system_memory(EISA_SIGNATURE_AT, sizeof sig, sig) == 0 && std::memcmp(sig, "EISA", 4) == 0)
        se().devaccess.eisa_verdict = 0;
    uint8_t rec[32];
    uint32_t len = sizeof rec;
    // The record must reach past byte 10, or the flag byte would not come from the ROM.
    if (rom_sit_find(SIT_BUS_RECORD, 0, rec, &len) == 0 && len > SIT_BUS_BYTE) {
        if (rec[SIT_BUS_BYTE] & BUS_FLAG_A) se().devaccess.bus_flag_a = true;
        if (rec[SIT_BUS_BYTE] & BUS_FLAG_B) se().devaccess.bus_flag_b = true;
    }
    // Both bits are needed: 0x50 makes the machine EISA, 0x40 alone does not.
    if (se().devaccess.bus_flag_a && se().devaccess.bus_flag_b) se().devaccess.eisa_verdict = 0;
    return se().devaccess.eisa_verdict;
}

int maker_rom_check() {
    char sig[6];
    if (get_system_memory(MAKER_SIGNATURE_AT, sizeof sig, sig) != 0) return -1;
    // Six bytes are compared without a terminator, as the ROM text has none to rely on.
    return std::memcmp(sig, "VARNEL", sizeof sig) == 0 ? 0 : -1;
}

int cmos_read(uint8_t index, uint8_t *byte) {
    if (grant(CMOS_INDEX_PORT) != 0) return -1;
    // The index written here selects the byte that the data port returns, so it must come before
    // the read.
    plat_outb(index, CMOS_INDEX_PORT);
    if (grant(CMOS_DATA_PORT) != 0) return -1;
    *byte = plat_inb(CMOS_DATA_PORT);
    return 0;
}

int port_read(uint16_t port, uint8_t *byte) {
    if (get_io_privilege() != 0) return -1;
    *byte = plat_inb(port);
    return 0;
}

int port_write(uint16_t port, const uint8_t *byte) {
    if (get_io_privilege() != 0) return -1;
    plat_outb(*byte, port);
    return 0;
}

uint64_t meminfo_total() {
    plat_fd fd(plat_open("/proc/meminfo", O_RDONLY));
    if (!fd.valid()) return 0;
    std::string text;
    char chunk[1024];
    // A read error ends the loop like the end of the file, and what was read so far is still
    // searched.
    for (ssize_t n; text.size() < MEMINFO_LIMIT && (n = plat_read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    // "MemTotal:" and the count in kilobytes, at the start of a line.
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        uint64_t kb;
        if (std::sscanf(text.c_str() + at, "MemTotal: %" SCNu64, &kb) == 1) return kb;
        // Without this exit the npos from the loop's step would wrap to 0 and the search would
        // start over forever.
        if (text.find('\n', at) == std::string::npos) break;
    }
    // The older layout alone: a header line, then "Mem:" with the total in
    // bytes first.
    const size_t second = text.find('\n');
    uint64_t bytes;
    // 134217728 bytes become 131072 kilobytes.
    if (second != std::string::npos && std::sscanf(text.c_str() + second + 1, "Mem: %" SCNu64, &bytes) == 1)
        return bytes >> 10;
    return 0;
}

uint32_t meminfo_total_item() {
    const uint64_t kb = meminfo_total();
    // Caps the total, since a plain cast would wrap it to a small number.
    return kb > UINT32_MAX ? UINT32_MAX : uint32_t(kb);
}

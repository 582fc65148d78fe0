/*
 * Reads physical memory and walks a ROM table on top of it: rom_sit_lookup finds the table through
 * a pointer word, checks its signature and steps from record to record with phys_read. The
 * I/O-port functions do nothing here and report success.
 */
#include "agents/health/devaccess.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "firmware/devio.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t SIT_POINTER = 0xF8026;   // word: the table's offset in segment F000h
constexpr uint32_t BIOS_SEGMENT = 0xF0000;
constexpr int SIT_MAX_RECORDS = 16;
constexpr size_t SIT_READ = 255;
constexpr uint16_t SLOT_SCAN_CHAIN_PORT = 0xC64;

bool io_privilege = false;

}  // namespace

int phys_read(uint32_t addr, size_t count, void *buf) {
    int fd = -1;
    int rc = open_file("/dev/mem", O_RDONLY, &fd);
    if (rc == 0) rc = read_buf(fd, off_t(addr), count, buf);
    if (fd >= 0) plat_close(fd);
    return rc;
}

int rom_sit_lookup(uint8_t type, void *buf, uint32_t *length) {
    std::memset(buf, 0, *length);
    unsigned char word[2];
    if (phys_read(SIT_POINTER, 2, word) != 0) return -1;
    // The word is little-endian: bytes 34h, 12h put the table at F1234h.
    const uint32_t table = BIOS_SEGMENT + (uint32_t(word[0]) | uint32_t(word[1]) << 8);
    char sig[4];
    if (phys_read(table, 4, sig) != 0 || std::memcmp(sig, "!SIT", 4) != 0) return -1;
    // Two spare bytes beyond the 255 read, so that a record of 254 or 255
    // data bytes never copies from outside the work buffer.
    auto *work = static_cast<unsigned char *>(std::calloc(SIT_READ + 2, 1));
    if (!work) return -1;
    uint32_t at = table + 4;
    // Any nonzero value lets the first pass run; after that the type byte just read decides, and
    // type 0 ends the table.
    work[0] = 255;
    for (int n = 0; n < SIT_MAX_RECORDS && work[0] != 0; ++n) {
        if (phys_read(at, SIT_READ, work) != 0) break;
        if (work[0] == type) {
            const uint32_t len = work[1];
            // A short buffer gets a cut copy while *length still reports the full record: 4 in and
            // 10 out means 6 bytes were left out.
            std::memcpy(buf, work + 2, *length < len ? *length : len);
            *length = len;
            std::free(work);
            return 0;
        }
        // Type byte, length byte, then the data: a record of 10 data bytes is 12 long.
        at += work[1] + 2;
    }
    std::free(work);
    return -1;
}

int get_io_privilege() {
    io_privilege = true;
    return 0;
}

int io_port_read(uint16_t, uint8_t *) { return 0; }
int io_port_write(uint16_t, const uint8_t *) { return 0; }

int request_slot_scan_chain(uint8_t *byte) {
    if (io_port_read(SLOT_SCAN_CHAIN_PORT, byte) != 0) return -1;
    *byte |= 1;
    return io_port_write(SLOT_SCAN_CHAIN_PORT, byte) != 0 ? -1 : 0;
}

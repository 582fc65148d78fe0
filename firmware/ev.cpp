#include "firmware/ev.h"

#include <fcntl.h>

#include <cstring>
#include <vector>

#include "firmware/devio.h"
#include "platform/plat_fd.h"
#include "platform/romcall.h"

namespace {

constexpr const char *ROM_NODE = "/dev/vrnhealth/crom";

// Opened at the first EV call, kept for the life of the process.
plat_fd ev_fd;

// One EV call: AX the function, CX the low 16 bits of the length, DI's
// buffer the value, SI's buffer the name with its NUL. The ioctl's result;
// *cx gets the returned CX and *carry the carry flag when it is 0.
int ev_call(uint16_t function, const char *name, void *value, uint32_t length, uint16_t *cx, bool *carry) {
    if (!ev_fd.valid() && ev_open() != 0) return -1;
    // The driver copies every flagged buffer back, so the name travels in
    // a buffer of our own rather than in the caller's (possibly constant) text.
    std::vector<char> name_buf(name, name + std::strlen(name) + 1);
    rom_call_regs regs;
    rom_call_clear(&regs);
    rom_set_word(&regs, ROM_AX, function);
    rom_set_word(&regs, ROM_CX, uint16_t(length));
    rom_set_buffer(&regs, ROM_INDEX2, name_buf.data(), uint32_t(name_buf.size()));
    rom_set_buffer(&regs, ROM_INDEX1, value, length);
    if (rom_call(ev_fd.get(), &regs) != 0) return -1;
    *cx = rom_word(regs, ROM_CX);
    *carry = rom_carry(regs);
    return 0;
}

}  // namespace

int ev_open() {
    ev_fd.reset(open_retrying(ROM_NODE, O_RDWR));
    return ev_fd.valid() ? 0 : -1;
}

int ev_read(const char *name, void *buf, uint32_t *length) {
    uint16_t cx;
    bool carry;
    if (ev_call(ROM_FN_EV_READ, name, buf, *length, &cx, &carry) != 0) return -1;
    *length = cx;  // also after a failed firmware call
    return carry ? -1 : 0;
}

int ev_write(const char *name, const void *value, const uint32_t *length) {
    std::vector<unsigned char> copy(static_cast<const unsigned char *>(value),
                                    static_cast<const unsigned char *>(value) + *length);
    uint16_t cx;
    bool carry;
    if (ev_call(ROM_FN_EV_WRITE, name, copy.data(), *length, &cx, &carry) != 0) return -1;
    return carry ? -1 : 0;
}

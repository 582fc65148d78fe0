/*
 * Stages the caller's request and response in low buffers, hands the driver their addresses and
 * lengths in one argument record, and copies the response back whatever the result.
 */
#include "platform/rqbcall.h"

#include <cerrno>

#include "platform/lowmem.h"
#include "platform/platform.h"
#include "platform/records.h"

int rqb_call(int fd, unsigned long code, const rqb_buffers &b) {
    low_buf request(b.request, b.request ? b.request_len : 0);
    low_buf response(b.response, b.response ? b.response_len : 0);
    if (!request.ok() || !response.ok()) {
        errno = ENOMEM;
        return -1;
    }
    rqb_ioctl_arg arg{};
    arg.request_addr = b.request ? request.addr() : 0;
    arg.request_len = b.request ? b.request_len : 0;
    arg.response_addr = b.response ? response.addr() : 0;
    arg.response_len = b.response ? b.response_len : 0;
    int rc = plat_ioctl(fd, code, reinterpret_cast<unsigned long>(&arg));
    // Saved so that the copy back cannot change the errno the caller sees from the ioctl.
    const int saved = errno;
    if (b.response) response.copy_to(b.response, b.response_len);
    errno = saved;
    return rc;
}

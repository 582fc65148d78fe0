// Stands in for the request dispatcher until it exists: every request gets
// the error reply, so the extension is never left waiting.
#include "peer/ext.h"
#include "peer/request.h"

int RequestReceived(const uint32_t *, uint32_t, uint32_t, int32_t, const unsigned char *, uint32_t) {
    ext_reply(nullptr, 0, EXT_VAL_ERROR, 0, nullptr, 0);
    return 0;
}

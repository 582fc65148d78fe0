/*
 * Finds the base port by scanning a configuration file for one key, and caches it for the whole
 * process. read_socket_base opens the file and hands it to socket_base_from; a missing file or key
 * leaves the default.
 */
#include "peer/conf.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "common/paths.h"
#include "ext_datagram.h"

namespace {

constexpr const char *BASE_KEY = "vlxXSocketBase";
constexpr size_t BASE_KEY_LEN = 14;

// Digits after optional white space; stops at the first non-digit, none gives 0.
uint32_t leading_number(const char *p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    uint32_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10 + static_cast<uint32_t>(*p - '0');
    return n;
}

}  // namespace

uint32_t socket_base_from(FILE *conf) {
    char line[256];
    while (std::fgets(line, sizeof line, conf)) {
        const char *p = line;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        // The first matching line ends the scan: "vlxxsocketbase 7000" gives 7000, and the key
        // with no number behind it gives 0, not the default.
        if (strncasecmp(p, BASE_KEY, BASE_KEY_LEN) == 0) return leading_number(p + BASE_KEY_LEN);
    }
    return EXT_DEFAULT_BASE_PORT;
}

uint32_t read_socket_base() {
    static std::once_flag once;
    static uint32_t base = EXT_DEFAULT_BASE_PORT;
    // Concurrent first callers wait here until the one reading is done; later edits of the file go
    // unnoticed.
    std::call_once(once, [] {
        std::string path = vlx_path(VLX_CONF_FILE);
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            base = socket_base_from(f);
            std::fclose(f);
        }
    });
    return base;
}

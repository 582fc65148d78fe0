/*
 * Reads single numeric settings and mail commands from the agents' configuration. Each numeric
 * setting pairs a parser, which scans an already open file from its current position, with a
 * getter that has read_conf_number open the rooted file, run the parser and close it again. The
 * getters keep their result in a function-local static, so a later edit of the file shows only in
 * a new process. The trapemail reader works apart from these: it takes its own path, keeps nothing
 * and hands each command to a callback.
 */
#include "common/vlxconf.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/paths.h"
#include "ext_datagram.h"

namespace {

constexpr const char *BASE_KEY = "vlxXSocketBase";
// Must match the length of BASE_KEY: it is both the number of characters compared and the offset
// at which the number is looked for.
constexpr size_t BASE_KEY_LEN = 14;
constexpr const char *POLL_KEY = "vlxXRequestPoll";
constexpr const char *PORT_KEY = "vlxXSnmpdPort";
constexpr const char *MAIL_WORD = "trapemail";
constexpr size_t MAIL_WORD_LEN = 9;

// Digits after optional white space; stops at the first non-digit, none gives 0.
uint32_t leading_number(const char *p) {
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    uint32_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) n = n * 10 + static_cast<uint32_t>(*p - '0');
    return n;
}

// strchr also finds the terminating NUL, so without the second test a loop that skips white space
// would run past the end of the line.
bool is_white(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cannot clash with a number read: digits stop once `most` is reached, so a result is at most
// (most - 1) * 10 + 9, or 655359 for a `most` of 65536.
constexpr uint64_t NO_KEY = ~uint64_t(0);

// The decimal number after `key` on the first line whose first word is the
// key (in any case), read no further than `most` (none gives 0); NO_KEY
// when no line has the key.
uint64_t keyed_number(FILE *conf, const char *key, uint64_t most) {
    char line[256];
    const size_t key_len = std::strlen(key);
    while (std::fgets(line, sizeof line, conf)) {
        const char *p = line;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        // The key must end at white space or the end of the line, so a longer word that merely
        // starts with it is passed over. p[key_len] is looked at only after all key_len characters
        // have matched.
        if (strncasecmp(p, key, key_len) != 0 || !(is_white(p[key_len]) || p[key_len] == '\0')) continue;
        p += key_len;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        uint64_t n = 0;
        // Stopping at `most` prevents overflow yet still shows the caller that the number is too
        // large: with 65536, "99999999" stops at 99999.
        for (; std::isdigit(static_cast<unsigned char>(*p)) && n < most; ++p) n = n * 10 + static_cast<uint64_t>(*p - '0');
        return n;
    }
    return NO_KEY;
}

// A number `from` reads in the configuration file; `missing` without the file.
uint32_t read_conf_number(uint32_t (*from)(FILE *), uint32_t missing) {
    std::string path = vlx_path(VLX_CONF_FILE);
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return missing;
    uint32_t n = from(f);
    std::fclose(f);
    return n;
}

}  // namespace

uint32_t socket_base_from(FILE *conf) {
    char line[256];
    while (std::fgets(line, sizeof line, conf)) {
        const char *p = line;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        // Only the prefix is compared, unlike in keyed_number, so "vlxXSocketBase2000" gives 2000
        // even without a space.
        if (strncasecmp(p, BASE_KEY, BASE_KEY_LEN) == 0) return leading_number(p + BASE_KEY_LEN);
    }
    return EXT_DEFAULT_BASE_PORT;
}

uint32_t read_socket_base() {
    static const uint32_t base = read_conf_number(socket_base_from, EXT_DEFAULT_BASE_PORT);
    return base;
}

uint32_t request_poll_from(FILE *conf) {
    const uint64_t n = keyed_number(conf, POLL_KEY, REQUEST_POLL_MAX_US + 1);
    if (n == NO_KEY) return REQUEST_POLL_DEFAULT_US;
    // For "25000" the digits give 25000, above the limit, so 10000 is returned; "0" stays 0 and is
    // not replaced by the default.
    return n > REQUEST_POLL_MAX_US ? REQUEST_POLL_MAX_US : static_cast<uint32_t>(n);
}

uint32_t read_request_poll_us() {
    static const uint32_t us = read_conf_number(request_poll_from, REQUEST_POLL_DEFAULT_US);
    return us;
}

uint16_t snmpd_port_from(FILE *conf) {
    const uint64_t n = keyed_number(conf, PORT_KEY, 65536);
    // NO_KEY fails the range test too, so a missing key needs no check of its own. "70000" and "0"
    // also end at the default.
    return n >= 1 && n <= 65535 ? static_cast<uint16_t>(n) : SNMPD_DEFAULT_PORT;
}

uint16_t read_snmpd_port() {
    static const uint16_t port = static_cast<uint16_t>(
        read_conf_number([](FILE *f) { return static_cast<uint32_t>(snmpd_port_from(f)); }, SNMPD_DEFAULT_PORT));
    return port;
}

int read_trapemail_commands(const char *path, const std::function<bool(const char *command)> &take) {
    FILE *f = std::fopen(path, "r");
    if (!f) {
        log_printf(stderr, "Warning: can not open Varnel Management Agents configuration file %s\n", path);
        return -1;
    }
    // Lines longer than the buffer arrive in pieces, each taken as a line.
    char line[128];
    int kept = 0;
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
        char *p = line;
        while (is_white(*p)) ++p;
        // Tested after the white space is skipped, so an indented "#" line counts as a comment
        // too.
        if (*p == '\0' || *p == '#') continue;
        size_t word = std::strcspn(p, " \t");
        if (word != MAIL_WORD_LEN || strncasecmp(p, MAIL_WORD, MAIL_WORD_LEN) != 0) continue;
        p += word;
        while (is_blank(*p)) ++p;
        if (*p == '\0') {
            log_printf(stderr, "Warning: empty \"trapemail\" line found in Agents configuration file %s\n", path);
            continue;
        }
        // The command points into `line`, which the next fgets overwrites, so `take` must copy
        // whatever it wants to keep.
        if (take(p)) ++kept;
    }
    std::fclose(f);
    if (kept == 0)
        log_printf(stderr, "Warning: No trapemail command was found in Agents configuration file %s\n", path);
    return 0;
}

/*
 * Reads three snmpd.conf tokens into one shared module_settings object, reached through
 * settings(). Registration ties each token to a parser, which the daemon calls for a line carrying
 * that token. A value that does not parse is reported with config_perror and leaves the earlier
 * setting in force.
 */
#include "extension/settings.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ext {

namespace {

constexpr const char *REQUEST_TOKEN = "vlxExtRequestTimeout";
constexpr const char *SET_TOKEN = "vlxExtSetTimeout";
constexpr const char *POLL_TOKEN = "vlxExtReplyPoll";

// Seconds, fractions allowed, at most a day.
bool parse_seconds(const char *text, std::chrono::milliseconds &out) {
    char *end = nullptr;
    errno = 0;
    double s = std::strtod(text, &end);
    // `end == text` means no number was read; errno catches overflow, and isfinite turns away
    // "inf" and "nan", which strtod accepts.
    if (errno || end == text || !std::isfinite(s) || s <= 0 || s > 86400) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    out = std::chrono::milliseconds(static_cast<long long>(std::llround(s * 1000)));
    // 0.0001 seconds rounds to 0 ms and is raised to 1 ms, so a positive setting never becomes a
    // zero wait.
    if (out.count() == 0) out = std::chrono::milliseconds(1);
    return true;
}

void parse_wait(const char *token, char *line) {
    std::chrono::milliseconds v;
    if (!parse_seconds(line, v)) {
        config_perror("expected a number of seconds");
        return;
    }
    if (std::string_view(token) == SET_TOKEN) settings().set_wait = v;
    else settings().request_wait = v;
}

// Whole microseconds, 0 to MAX_REPLY_POLL.
bool parse_microseconds(const char *text, std::chrono::microseconds &out) {
    char *end = nullptr;
    errno = 0;
    long long us = std::strtoll(text, &end, 10);
    if (errno || end == text || us < 0 || us > MAX_REPLY_POLL.count()) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return false;
    out = std::chrono::microseconds(us);
    return true;
}

void parse_poll(const char *, char *line) {
    // Writes straight into the live setting: parse_microseconds assigns only after its last check,
    // so a bad line changes nothing.
    if (!parse_microseconds(line, settings().reply_poll))
        config_perror("expected a number of microseconds from 0 to 10000");
}

void reset_waits() { settings() = module_settings{}; }

}  // namespace

module_settings &settings() {
    static module_settings s;
    return s;
}

void register_setting_tokens() {
    // reset_waits restores all three settings, so one token carries it for the others; the library
    // calls it before reading the configuration again, and a token since removed falls back to its
    // default.
    snmpd_register_config_handler(REQUEST_TOKEN, parse_wait, reset_waits, "SECONDS");
    snmpd_register_config_handler(SET_TOKEN, parse_wait, nullptr, "SECONDS");
    snmpd_register_config_handler(POLL_TOKEN, parse_poll, nullptr, "MICROSECONDS");
}

void unregister_setting_tokens() {
    snmpd_unregister_config_handler(REQUEST_TOKEN);
    snmpd_unregister_config_handler(SET_TOKEN);
    snmpd_unregister_config_handler(POLL_TOKEN);
}

}  // namespace ext

// What the SNMP daemon's configuration files say about communities and trap
// destinations, read once with the SNMP library's configuration reader.
#include "peer/traps/snmpconf.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/paths.h"

namespace {

constexpr size_t COMMUNITY_MAX = 63;

// A sink line without a community leaves the optional empty, which get_trap_sinks passes on as a
// null pointer.
struct conf_sink {
    std::string host;
    std::optional<std::string> community;
};

// The result of one reading. It is global because the library calls the handlers with just the
// token and the line, leaving no way to pass a context.
struct snmp_conf {
    bool read = false;
    bool prefer_rw = false;    // the caller's preference for this reading
    std::string local;         // local community, "" none
    bool local_rw = false;
    std::string trap;          // last "trapcommunity", "" none
    std::vector<conf_sink> sinks;
};
snmp_conf conf;

const char *const COMMUNITY_TOKENS[] = {
    "rocommunity", "rwcommunity", "com2sec", "group", "view", "access", "sysLocation",
    "sysContact", "proc", "exec", "disk", "load", "engineBoots", "oldEngineID",
};
// Registered with a handler that does nothing, since the library's reader warns about tokens it
// does not know.
const char *const IGNORED_TOKENS[] = {"trap2sink", "informsink"};

// Splits at blanks and line ends; quotes get no special treatment, and a blank line gives an empty
// vector.
std::vector<std::string> words(const char *line) {
    std::vector<std::string> out;
    const char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (!*p) return out;
        const char *start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
        out.emplace_back(start, p);
    }
}

std::string community_text(const std::string &w) { return w.substr(0, COMMUNITY_MAX); }

// "rocommunity" and "rwcommunity" lines for the local source decide the
// community of the local GETs; the other tokens of the group are accepted
// and change nothing.
void community_handler(const char *token, char *line) {
    const bool rw = std::strcmp(token, "rwcommunity") == 0;
    if (!rw && std::strcmp(token, "rocommunity") != 0) return;
    // The first local community stays, unless the caller prefers read-write and only a read-only
    // one is held. With prefer_rw, "rocommunity a" followed by "rwcommunity b" ends with b;
    // without it, a stays.
    if (!conf.local.empty() && !(conf.prefer_rw && !conf.local_rw)) return;
    const auto w = words(line);
    // A line without a source counts as local. A third word, such as an OID restriction, rules the
    // line out, and so does an empty line, which keeps w[0] below valid.
    const bool local_source = w.size() == 1 || (w.size() == 2 && (w[1] == "127.0.0.1" || w[1] == "localhost"));
    if (!local_source) return;
    conf.local = community_text(w[0]);
    conf.local_rw = rw;
}

void trapcommunity_handler(const char *, char *line) {
    std::string text = line;
    const char *blanks = " \t\r\n";
    const size_t from = text.find_first_not_of(blanks);
    if (from == std::string::npos) return;
    // Trims both ends but keeps inner blanks: for "  my trap \n", from is 2 and the last character
    // is at 8, so 7 characters remain, "my trap".
    text = text.substr(from, text.find_last_not_of(blanks) + 1 - from);
    conf.trap = community_text(text);
}

void trapsink_handler(const char *, char *line) {
    const auto w = words(line);
    if (w.empty()) return;
    // A host named twice keeps the community of its first line.
    for (const auto &s : conf.sinks)
        if (s.host == w[0]) return;
    conf_sink s{w[0], std::nullopt};
    if (w.size() > 1) s.community = community_text(w[1]);
    conf.sinks.push_back(std::move(s));
}

void ignore_handler(const char *, char *) {}

struct line_handler {
    const char *token;
    void (*parse)(const char *, char *);
};

// Registration and withdrawal both walk this table, so no handler can be left behind.
std::vector<line_handler> handlers() {
    std::vector<line_handler> out;
    for (const char *t : COMMUNITY_TOKENS) out.push_back({t, community_handler});
    out.push_back({"trapcommunity", trapcommunity_handler});
    out.push_back({"trapsink", trapsink_handler});
    for (const char *t : IGNORED_TOKENS) out.push_back({t, ignore_handler});
    return out;
}

// The library derives the file name from this type, so the handlers get the lines of snmpd.conf.
constexpr const char *CONF_TYPE = "snmpd";

void ensure_conf_path() {
    // A path set from outside wins. Otherwise the one built here stays in the environment, where
    // the library's later initialisation finds it too.
    if (std::getenv("SNMPCONFPATH")) return;
    const char *home = std::getenv("HOME");
    const std::string path = vlx_path("/usr/share/snmp") + ":" + vlx_path("/usr/lib/snmp") + ":" +
                             (home ? home : "~") + "/.snmp";
    if (setenv("SNMPCONFPATH", path.c_str(), 1) != 0)
        log_printf(stderr, "find_community_string: setenv on SNMPCONFPATH failed!\n");
}

// Reads the files with our handlers, which are withdrawn again, so a later
// reading by the library (its own initialisation) never reaches them.
void read_daemon_config() {
    const auto hs = handlers();
    for (const auto &h : hs) register_config_handler(CONF_TYPE, h.token, h.parse, nullptr, nullptr);
    read_configs();
    for (const auto &h : hs) unregister_config_handler(CONF_TYPE, h.token);
}

char *copy(const std::string &s) { return strdup(s.c_str()); }

}  // namespace

// Only the first call reads the files and can return a community. Later calls give null and leave
// *rw_flag alone, even when a community is known; local_community() still has it. The caller frees
// the result.
char *find_community_string(int *rw_flag) {
    if (conf.read) return nullptr;
    ensure_conf_path();
    conf = snmp_conf{};
    // Set after the reset, which would clear it again.
    conf.read = true;
    conf.prefer_rw = rw_flag && *rw_flag;
    read_daemon_config();
    if (rw_flag) *rw_flag = conf.local_rw ? 1 : 0;
    return conf.local.empty() ? nullptr : copy(conf.local);
}

char *get_trap_community() {
    int rw = 0;
    // Called just to have the files read; the copy is not needed, and freeing the null of a later
    // call does nothing. A first reading from here has no read-write preference, so a caller that
    // wants one must call find_community_string earlier.
    std::free(find_community_string(&rw));
    return copy(conf.trap.empty() ? "public" : conf.trap);
}

// Gives two parallel arrays with one element per sink. The caller frees both arrays and the
// strings in them.
int get_trap_sinks(char ***hosts, char ***communities) {
    int rw = 0;
    std::free(find_community_string(&rw));
    *hosts = nullptr;
    *communities = nullptr;
    const size_t n = conf.sinks.size();
    if (n == 0) return 0;
    *hosts = static_cast<char **>(std::calloc(n, sizeof(char *)));
    *communities = static_cast<char **>(std::calloc(n, sizeof(char *)));
    // If either allocation fails, both are released and the result is the same as for no sinks.
    if (!*hosts || !*communities) {
        std::free(*hosts);
        std::free(*communities);
        *hosts = *communities = nullptr;
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        (*hosts)[i] = copy(conf.sinks[i].host);
        if (conf.sinks[i].community) (*communities)[i] = copy(*conf.sinks[i].community);
    }
    return int(n);
}

// Points into conf, so the text is valid only until the next reading or snmp_config_forget.
const char *local_community() { return conf.local.c_str(); }

// Clears the read mark as well, so the next call reads the files again.
void snmp_config_forget() { conf = snmp_conf{}; }

/*
 * Builds the queue of trap mail commands from a configuration file. parse_trapemail picks out the
 * command lines and add_alarm_entry copies each one into a heap entry at the tail of alarm_Q,
 * which keeps the file order. read_agents_config drops the parse result, so an unreadable file
 * costs a warning and adds nothing.
 */
#include "peer/trapemail.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

queue_t alarm_Q = nullptr;

namespace {

constexpr const char *MAIL_WORD = "trapemail";
constexpr size_t MAIL_WORD_LEN = 9;

// strchr also finds the terminating NUL; without the second test the skipping loop would run past
// the end of the line.
bool is_white(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int add_alarm_entry(char key, const char *text) {
    auto *e = static_cast<alarm_entry *>(std::calloc(1, sizeof(alarm_entry)));
    if (!e) {
        log_printf(stderr, "Can't malloc space: %d bytes\n", static_cast<int>(sizeof(alarm_entry)));
        return -1;
    }
    e->key = key;
    std::snprintf(e->text, sizeof e->text, "%s", text);
    if (!queue_insert(&alarm_Q, e, Q_TAIL)) {
        log_printf(stderr, "Can't insert on alarm_Q\n");
        // The queue did not take the entry, so it still belongs to this function.
        std::free(e);
        return -1;
    }
    return 0;
}

int parse_trapemail(const char *path) {
    FILE *f = std::fopen(path, "r");
    if (!f) {
        log_printf(stderr, "Warning: can not open Varnel Management Agents configuration file %s\n", path);
        return -1;
    }
    // Lines longer than the buffer arrive in pieces, each taken as a line.
    char line[128];
    int found = 0;
    while (std::fgets(line, sizeof line, f)) {
        size_t n = std::strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
        char *p = line;
        while (is_white(*p)) ++p;
        if (*p == '\0' || *p == '#') continue;
        size_t word = std::strcspn(p, " \t");
        // The length is tested too, since "trapemailer" would match on its first nine characters.
        if (word != MAIL_WORD_LEN || strncasecmp(p, MAIL_WORD, MAIL_WORD_LEN) != 0) continue;
        p += word;
        while (is_blank(*p)) ++p;
        if (*p == '\0') {
            log_printf(stderr, "Warning: empty \"trapemail\" line found in Agents configuration file %s\n", path);
            continue;
        }
        // The rest of the line is stored with its inner and trailing blanks: "trapemail  mail
        // root" gives "mail root".
        if (add_alarm_entry(ALARM_KEY_MAIL, p) == 0) ++found;
    }
    std::fclose(f);
    if (found == 0)
        log_printf(stderr, "Warning: No trapemail command was found in Agents configuration file %s\n", path);
    return 0;
}

int read_agents_config(const char *path) {
    parse_trapemail(path);
    return 0;
}

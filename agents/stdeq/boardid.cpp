/*
 * Answers name lookups by scanning a text file of records, handing each line to a matcher until
 * one accepts it. A matcher walks the line word by word, compares words with its keys as prefixes
 * and takes what follows the last matched word. The scan ends at the first hit, so the order of
 * records in the file decides which of several fitting ones wins. Board and machine names fall
 * back to a company record, while the PCI lookups report failure instead. The path comes from the
 * shared agent state at each lookup, so a change takes effect with the next one.
 */
#include "agents/stdeq/boardid.h"
#include "agents/stdeq/state.h"

#include <fcntl.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "common/agent.h"
#include "common/log.h"
#include "platform/plat_fd.h"
#include "platform/platform.h"

namespace {

constexpr size_t LINE_BUFFER = 255;          // a longer line continues as the next one
constexpr size_t FILE_LIMIT = 4 * 1024 * 1024;  // a database beyond this is cut there
constexpr size_t SPECIAL_KEY_MAX = 23;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '?'; }

size_t skip_word(const std::string &s, size_t at) {
    while (at < s.size() && word_char(s[at])) ++at;
    return at;
}
size_t skip_gap(const std::string &s, size_t at) {
    while (at < s.size() && !word_char(s[at])) ++at;
    return at;
}
// Past the word at `at` and the separators after it: the next word.
size_t next_word(const std::string &s, size_t at) { return skip_gap(s, skip_word(s, at)); }

// A prefix test, so key "ABC" also accepts the word "ABC1234". The position may equal the line's
// length but not exceed it, since compare throws beyond the end; the skip functions stop at that
// length.
bool begins(const std::string &s, size_t at, const char *key) {
    return s.compare(at, std::strlen(key), key) == 0 && at + std::strlen(key) <= s.size();
}

// Changes no lengths, so a position found in the upper-cased line also holds in the raw one.
std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Calls `match` with each line until it gives true. False, after the log
// line, when the file cannot be opened.
bool each_line(const std::function<bool(const std::string &)> &match) {
    plat_fd fd(plat_open(se().boardid_path.c_str(), O_RDONLY));
    if (!fd.valid()) {
        log_printf(stderr, "%s: Can't open eisa boardid file: \"%s\"\n", prog_name ? prog_name : "hwinventd",
                   se().boardid_path.c_str());
        return false;
    }
    std::string text;
    char chunk[4096];
    // A read error ends the loop just as the end of the file does, and the text read so far is
    // still searched.
    for (ssize_t n; text.size() < FILE_LIMIT && (n = plat_read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, size_t(n));
    if (text.size() >= FILE_LIMIT)
        log_printf(stderr, "boardid: \"%s\" is read only up to %zu bytes\n", se().boardid_path.c_str(), FILE_LIMIT);
    // Lines as a 255-byte buffer takes them: at most 254 characters, the
    // line end dropped.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        const size_t stop = end == std::string::npos ? text.size() : end;
        // A line of 300 characters is matched as a piece of 254 and then one of 46. Only the last
        // piece takes the newline with it, which also moves the scan past an empty line.
        const size_t take = stop - at < LINE_BUFFER - 1 ? stop - at : LINE_BUFFER - 1;
        const bool whole = at + take == stop;
        const std::string line = text.substr(at, take);
        at += take + (whole && end != std::string::npos ? 1 : 0);
        if (match(line)) return true;
    }
    // True here even when no line matched; callers see a hit by the variable their matcher fills.
    return true;
}

// With size 8 a text of 10 characters leaves 7 and the terminator; a size of zero or less writes
// nothing.
void copy_cut(char *out, int size, const std::string &text) {
    if (size <= 0) return;
    const size_t n = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string cut_name(std::string s) { return s.size() > BOARDID_NAME_MAX ? s.substr(0, BOARDID_NAME_MAX) : s; }

// For id "ABC1234" a record "COMPANY ABC Some Maker" gives "ABC1234 - Some Maker".
std::string company_fallback(const char *id) {
    const std::string code = std::string(id).substr(0, 3);
    if (auto company = boardid_lookup("COMPANY", code.c_str())) return cut_name(std::string(id) + " - " + *company);
    return cut_name(id);
}

}  // namespace

void boardid_set_path(const char *path) { se().boardid_path = path ? path : ""; }

std::optional<std::string> boardid_lookup(const char *key1, const char *key2, const char *key3, const char *key4) {
    std::optional<std::string> hit;
    each_line([&](const std::string &line) {
        if (!begins(line, 0, key1)) return false;
        size_t at = next_word(line, 0);
        const char *more[] = {key2, key3, key4};
        // The first null key ends the comparison, so key4 counts only when key3 is given. Index 2
        // is key4, the one key for which the wildcard word is accepted.
        for (int k = 0; k < 3 && more[k]; ++k) {
            if (!begins(line, at, more[k]) && !(k == 2 && begins(line, at, "VRN????"))) return false;
            at = next_word(line, at);
        }
        hit = line.substr(at);
        return true;
    });
    return hit;
}

std::string boardid_board_name(const char *keyword, char *id, int *found) {
    for (char *c = id; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
    *found = 1;
    if (auto name = boardid_lookup(keyword, id)) return cut_name(*name);
    *found = 0;
    return company_fallback(id);
}

std::string boardid_machine_name(const char *id, const char *sub_id) {
    if (auto name = boardid_lookup("MACHINE", "EISA", id, sub_id)) return cut_name(*name);
    return company_fallback(id);
}

int boardid_pci_class(char *out, int size, const char *cls, const char *sub, const char *prog_if) {
    const std::string c = upper(cls), s = upper(sub), p = upper(prog_if);
    std::optional<std::string> hit;
    each_line([&](const std::string &raw) {
        // Keys are compared in upper case, but the result is cut from the raw line to keep the
        // spelling of the description.
        const std::string line = upper(raw);
        if (!begins(line, 0, "PCICLASS")) return false;
        size_t at = next_word(line, 0);
        if (begins(line, at, c.c_str())) {
            at = next_word(line, at);
            if (begins(line, at, s.c_str())) {
                at = next_word(line, at);
                if (!begins(line, at, p.c_str())) return false;
                at = next_word(line, at);
            } else if (begins(line, at, "??")) {
                at = next_word(line, next_word(line, at));
            } else {
                return false;
            }
        } else if (begins(line, at, "FF")) {
            // A class of "FF" in the record skips all three code words uncompared, so such a
            // record hides every record below it.
            at = next_word(line, next_word(line, next_word(line, at)));
        } else {
            return false;
        }
        hit = raw.substr(at);
        return true;
    });
    if (!hit) return -1;
    copy_cut(out, size, *hit);
    return 0;
}

int boardid_pci_special(const char *key, char *out, int size) {
    const std::string k = upper(std::string(key).substr(0, SPECIAL_KEY_MAX));
    std::optional<std::string> hit;
    each_line([&](const std::string &raw) {
        const std::string line = upper(raw);
        if (!begins(line, 0, "PCISPECIAL")) return false;
        size_t at = next_word(line, 0);
        if (!begins(line, at, k.c_str())) return false;
        hit = raw.substr(next_word(line, at));
        return true;
    });
    if (!hit) return -1;
    copy_cut(out, size, *hit);
    return 0;
}

// Package-version check and small text helpers.
#include "common/lib.h"
#include "common/shell.h"

#include <cstring>
#include <string>

#include "common/log.h"

namespace {

constexpr size_t VERSION_OUTPUT_SIZE = 80;

struct version_text {
    std::string major;
    std::string minor;
};

// "major.minor" split at the first "."; a newline also ends the major.
version_text split_version(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    version_text v;
    size_t dot = text.find('.');
    v.major = text.substr(0, dot);
    if (size_t nl = v.major.find('\n'); nl != std::string::npos) v.major.resize(nl);
    if (dot != std::string::npos) v.minor = text.substr(dot + 1);
    return v;
}

std::string shown(const std::string &major, const std::string &minor) {
    return minor.empty() ? major : major + "." + minor;
}

// Text comparison of versions: a longer major is newer; majors of one
// length and then minors compare byte-wise (so a minor 9 is after 10).
bool version_accepts(const version_text &found, const std::string &major,
                     const std::string &minor) {
    if (found.major.size() > major.size()) return true;
    if (found.major.size() < major.size()) return false;
    int c = found.major.compare(major);
    if (c > 0) return true;
    return c == 0 && found.minor.compare(minor) >= 0;
}

}  // namespace

int check_package_version(const char *pkg, const char *major, const char *minor, int required) {
    std::string name = pkg ? pkg : "";
    std::string cmd = "pkginfo -l " + shell_quote(name) +
                      " 2>/dev/null | awk '{if ($1==\"VERSION:\") {print $2; exit;}}'";
    char out[VERSION_OUTPUT_SIZE];
    if (run_command(cmd.c_str(), out, sizeof out) != 0) {
        log_printf(stderr, "Process command \"%s\" failed!\n", cmd.c_str());
        return 1;
    }
    if (out[0] == '\0') {
        if (!required) return 1;
        log_printf(stderr, "Required package \"%s\" not found. Exiting ...\n", name.c_str());
        return 0;
    }
    version_text found = split_version(out);
    std::string want_major = major ? major : "";
    std::string want_minor = minor ? minor : "";
    if (version_accepts(found, want_major, want_minor)) return 1;
    log_printf(stderr, "Incompatible package found: \"%s\" version %s. Expecting version %s.\n",
               name.c_str(), shown(found.major, found.minor).c_str(),
               shown(want_major, want_minor).c_str());
    return 0;
}

char *path_part(char *path, int n) {
    char *last = std::strrchr(path, '/');
    if (n < 0) {
        if (last) *last = '\0';
        else path[0] = '\0';
        return path;
    }
    if (n == 0) return last ? last + 1 : path;
    // The last "/" whose count from the left is a multiple of n, and the
    // "/" before it, where the component ending there starts.
    char *mark = nullptr;
    char *before_mark = nullptr;
    char *prev = nullptr;
    int count = 0;
    for (char *p = path; *p; ++p) {
        if (*p != '/') continue;
        ++count;
        if (count % n == 0) {
            mark = p;
            before_mark = prev;
        }
        prev = p;
    }
    if (!mark) return path;
    return before_mark ? before_mark + 1 : path;
}

int wildcard_match(const char *text, const char *pattern) {
    const char *t = text;
    const char *p = pattern;
    const char *star = nullptr;   // last "*" seen in the pattern
    const char *resume = nullptr; // text position that "*" absorbs up to
    while (*t) {
        if (*p == '?' || (*p && *p != '*' && *p == *t)) {
            ++t;
            ++p;
        } else if (*p == '*') {
            star = p++;
            resume = t;
        } else if (star) {
            p = star + 1;
            t = ++resume;
        } else {
            return -1;
        }
    }
    while (*p == '*') ++p;
    return *p ? -1 : 0;
}

uint16_t mem_copy(void *dst, const void *src, uint16_t count) {
    auto *d = static_cast<unsigned char *>(dst);
    const auto *s = static_cast<const unsigned char *>(src);
    for (uint16_t i = 0; i < count; ++i) d[i] = s[i];
    return count;
}

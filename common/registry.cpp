// The registry tree on disk: directories, index names and the instance walk.
#include "common/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/paths.h"

namespace {

// A path without trailing or doubled slashes, to recognise the root
// however it is spelt.
std::string tidy_path(std::string p) {
    // "/a//b/" becomes "/a/b", while a lone "/" is kept. Only the text is changed; "." and ".."
    // stay.
    std::string out;
    for (char c : p)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool is_dir_entry(int dirfd, const dirent &e) {
    // Some filesystems do not report a type in the entry, and only then is the extra stat made.
    if (e.d_type != DT_UNKNOWN) return e.d_type == DT_DIR;
    struct stat st{};
    return fstatat(dirfd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes everything in the directory open at `fd`, which it closes. Links
// are removed, never followed. 0, or -1 when something stayed.
int empty_dir(int fd) {
    // On success the stream owns fd and closedir closes it; only a failure here leaves it to be
    // closed by hand.
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return -1;
    }
    int rc = 0;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!is_dir_entry(fd, *e)) {
            if (unlinkat(fd, e->d_name, 0) != 0) rc = -1;
            continue;
        }
        int sub = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A failure is noted but the loop goes on, so as much as possible is removed.
        if (sub < 0 || empty_dir(sub) != 0) rc = -1;
        if (unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) rc = -1;
    }
    closedir(d);
    return rc;
}

}  // namespace

size_t base_name_length(const char *name) {
    // For "fan.12.3" the index starts at the "1", so stepping back over the dot gives length 3.
    const char *start = index_start(name);
    return start ? static_cast<size_t>(start - 1 - name) : std::strlen(name);
}

int make_dirs(const char *path, int whole) {
    std::string p = path ? path : "";
    // Starting at 1 skips the leading slash: "/a/b/c" makes "/a" and "/a/b", and "/a/b/c" itself
    // only with `whole`.
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0700);
    if (whole && !p.empty()) mkdir(p.c_str(), 0700);
    return 0;
}

int remove_tree(const char *path) {
    if (!path) return -1;
    // Comparing the text first protects the root even when it cannot be examined on disk.
    if (tidy_path(path) == tidy_path(registry_root())) return 0;
    struct stat st{}, reg{};
    if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
    // lstat did not follow a link, so a link to a directory is unlinked here and its target stays
    // untouched.
    if (!S_ISDIR(st.st_mode)) return unlink(path);
    // The root spelt another way ("reg/.", "a/../reg") is the same directory.
    if (stat(registry_root().c_str(), &reg) == 0 && st.st_dev == reg.st_dev && st.st_ino == reg.st_ino) return 0;
    // O_NOFOLLOW makes the open fail if the directory has been replaced by a link since the lstat.
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    int rc = empty_dir(fd);
    return rmdir(path) == 0 ? rc : -1;
}

int remove_file(const char *path) {
    if (path) unlink(path);
    return 0;
}

int dir_is_empty(const char *dir) {
    DIR *d = opendir(dir);
    if (!d) return 1;
    int empty = 1;
    while (struct dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        empty = 0;
        break;
    }
    closedir(d);
    return empty;
}

// A caller that stops before -1 must close *handle itself, as the directory stays open between
// calls.
int read_dir_next(const char *dir, char *name, size_t size, DIR **handle) {
    if (!*handle) {
        *handle = opendir(dir);
        if (!*handle) return -1;
    }
    while (struct dirent *e = readdir(*handle)) {
        if (e->d_name[0] == '.') continue;
        size_t len = std::strlen(e->d_name);
        // The name needs len + 1 bytes, so a length equal to size is already too long.
        if (len >= size) continue;
        std::memcpy(name, e->d_name, len + 1);
        return 0;
    }
    closedir(*handle);
    *handle = nullptr;
    return -1;
}

const char *index_start(const char *name) {
    // Dots inside the base name are passed over: in "fan.v2.7" the index starts at "7", as "v" is
    // neither a digit nor "-".
    for (const char *p = std::strchr(name, '.'); p; p = std::strchr(p + 1, '.'))
        if ((p[1] >= '0' && p[1] <= '9') || p[1] == '-') return p + 1;
    return nullptr;
}

// "slot.2.15" gives the values 2 and 15 and count 2. The count may exceed `max`, so a caller must
// compare the two before it reads that many values.
int parse_index(int *values, const char *name, int *count, int max) {
    const char *p = index_start(name);
    if (!p) return -1;
    int n = 0;
    for (;;) {
        long v = std::strtol(p, nullptr, 10);
        // Where long is wider than int, a number too large is held at the int limit instead of
        // wrapping.
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        if (n < max) values[n] = static_cast<int>(v);
        ++n;
        p = std::strchr(p, '.');
        if (!p) break;
        ++p;
    }
    *count = n;
    return 0;
}

int index_compare(const int *a, const int *b, int count) {
    int i = 0;
    do {
        if (a[i] != b[i]) {
            // The difference is taken in long long because it may not fit an int: INT_MIN minus 1
            // is -2147483649 and is returned as -2147483647, so the sign stays right.
            long long d = static_cast<long long>(a[i]) - b[i];
            return d > 0 ? static_cast<int>(d > INT_MAX ? INT_MAX : d)
                         : static_cast<int>(d < -INT_MAX ? -INT_MAX : d);
        }
    } while (++i < count);
    return 0;
}

// First tries the direct successor by name, then scans the directory for the smallest higher
// index. The next call overwrites the static result, so a caller that needs it longer must copy
// it.
int *registry_get_next(const char *obj_path, const int *index, int *count) {
    static int result[REG_WALK_MAX];
    std::string path = obj_path;
    if (path.empty() || path[0] != '/') path = registry_root() + "/" + path;
    int given = *count;

    // Quick step: the instance whose last value is one more.
    if (given > 0 && given <= REG_WALK_MAX && index[given - 1] != INT_MAX) {
        // After 3.4 this looks for 3.5; a hit saves reading the directory, and *count stays right
        // because the depth is the same.
        std::string next = path;
        for (int i = 0; i < given; ++i)
            next += "." + std::to_string(index[i] + (i == given - 1));
        struct stat st {};
        if (stat(next.c_str(), &st) == 0) {
            for (int i = 0; i < REG_WALK_MAX; ++i)
                result[i] = i < given ? index[i] + (i == given - 1) : REG_UNUSED;
            return result;
        }
    }

    // Scan: the smallest instance above the given index.
    int best[REG_WALK_MAX], lower[REG_WALK_MAX];
    for (int i = 0; i < REG_WALK_MAX; ++i) {
        // best starts as an upper bound, so the first suitable entry below it replaces it.
        best[i] = REG_UNUSED;
        // Missing positions count as -1, which puts 2.0 after a given 2, and lets index 0 be found
        // when no values are given.
        lower[i] = i < given ? index[i] : -1;
    }
    int best_count = 0;
    size_t slash = path.rfind('/');
    std::string dir = path.substr(0, slash);
    std::string object = path.substr(slash + 1);

    DIR *handle = nullptr;
    char entry[OBJ_NAME_LEN];
    while (read_dir_next(dir.c_str(), entry, sizeof entry, &handle) == 0) {
        // The whole base name must match, so a search for "fan" does not take "fantray.1".
        if (base_name_length(entry) != object.size() || object.compare(0, object.size(), entry,
                                                                       object.size()) != 0)
            continue;
        int values[REG_WALK_MAX];
        int n = 0;
        if (parse_index(values, entry, &n, REG_WALK_MAX) != 0 || n > REG_WALK_MAX) continue;
        // Directory order is arbitrary, so the best so far is kept: after 1.4, the entries 2.1,
        // 1.9 and 1.6 end with 1.6.
        if (index_compare(values, best, n) < 0 && index_compare(values, lower, n) > 0) {
            for (int i = 0; i < REG_WALK_MAX; ++i) best[i] = i < n ? values[i] : REG_UNUSED;
            best_count = n;
        }
    }
    // Without a match *count keeps the caller's value.
    if (best_count == 0) return nullptr;
    std::memcpy(result, best, sizeof result);
    *count = best_count;
    return result;
}

bool inside_registry(const char *name) {
    if (!name || !*name || *name == '/') return false;
    for (const char *at = name;;) {
        const char *slash = std::strchr(at, '/');
        const size_t len = slash ? static_cast<size_t>(slash - at) : std::strlen(at);
        // Only a component of exactly two dots is refused; "a..b" passes.
        if (len == 2 && at[0] == '.' && at[1] == '.') return false;
        if (!slash) return true;
        at = slash + 1;
    }
}

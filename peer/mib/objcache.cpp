// The receiver's image cache: images and missing files by path, dropped by
// the inotify events of the group directories and of the registry root.
#include "peer/mib/objcache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "common/obj.h"
#include "common/paths.h"

namespace {

// A group directory: any change of an entry, and the directory's own
// removal, renaming or change of mode. Writers create a hidden file and
// rename it over the object's (moved to); in-place writes and truncations
// come as modify.
constexpr uint32_t DIR_EVENTS = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The registry root: a group directory made, removed, renamed, replaced or
// changed in mode, and the root's own removal or renaming.
constexpr uint32_t ROOT_EVENTS =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What an entry costs besides its path and image (the map's node and
// bookkeeping), so that remembered missing files count too.
constexpr size_t ENTRY_CHARGE = 64;

struct free_image {
    void operator()(mib_obj *o) const { std::free(o); }
};
using image_ptr = std::unique_ptr<mib_obj, free_image>;

struct entry {
    image_ptr image;  // null: the file is not there
    size_t charge;
};

struct cache_state {
    int fd = -1;
    // The thread the queue signals (OBJ_CACHE_SIGNAL) as events come; 0:
    // none, and every lookup reads the queue.
    pid_t signalled = 0;
    std::string root;  // the registry root the watches were made for
    int root_wd = -1;
    std::unordered_map<int, std::string> dir_of_wd;
    std::unordered_map<std::string, int> wd_of_dir;
    std::unordered_map<std::string, entry> entries;
    size_t bytes = 0;
    size_t limit = OBJ_CACHE_LIMIT;
    obj_cache_counts counts{};
};
cache_state cache;
// The file cache_read_ahead reads next.
std::string expected;

// Set by the queue's signal: events came since the queue was last read.
// The signal is taken in the thread it is aimed at before that thread's
// next system call returns, so a request received after a file changed
// always finds this set, and the queue is read only then.
std::atomic<bool> events_came{true};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_events(int) { events_came.store(true, std::memory_order_relaxed); }

pid_t this_thread() {
    thread_local const pid_t tid = gettid();
    return tid;
}

// Aims the queue's signal at the calling thread. Until that holds, and in
// a thread it is not aimed at, every lookup reads the queue.
void signal_this_thread() {
    static const bool handled = [] {
        struct sigaction sa {};
        sa.sa_handler = on_events;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        return sigaction(OBJ_CACHE_SIGNAL, &sa, nullptr) == 0;
    }();
    cache.signalled = 0;
    if (!handled || cache.fd < 0) return;
    f_owner_ex owner{F_OWNER_TID, this_thread()};
    const int flags = fcntl(cache.fd, F_GETFL);
    if (fcntl(cache.fd, F_SETSIG, 0) != 0 || fcntl(cache.fd, F_SETOWN_EX, &owner) != 0 || flags < 0 ||
        fcntl(cache.fd, F_SETFL, flags | O_ASYNC) != 0)
        return;
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, OBJ_CACHE_SIGNAL);
    pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
    cache.signalled = owner.pid;
}

// Forgets every image and watch; the next lookup starts again.
void drop_all() {
    if (cache.fd >= 0) close(cache.fd);
    cache.fd = -1;
    cache.signalled = 0;
    cache.root.clear();
    cache.root_wd = -1;
    cache.dir_of_wd.clear();
    cache.wd_of_dir.clear();
    cache.entries.clear();
    cache.bytes = 0;
}

void drop_entry(const std::string &path) {
    auto it = cache.entries.find(path);
    if (it == cache.entries.end()) return;
    cache.bytes -= it->second.charge;
    cache.entries.erase(it);
}

// Forgets the images of a group directory and its watch.
void drop_dir(const std::string &dir) {
    auto w = cache.wd_of_dir.find(dir);
    if (w == cache.wd_of_dir.end()) return;  // never watched: nothing kept
    inotify_rm_watch(cache.fd, w->second);
    cache.dir_of_wd.erase(w->second);
    cache.wd_of_dir.erase(w);
    const std::string prefix = dir + "/";
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
        if (it->first.compare(0, prefix.size(), prefix) == 0) {
            cache.bytes -= it->second.charge;
            it = cache.entries.erase(it);
        } else {
            ++it;
        }
    }
}

// One event; false when it dropped everything (the rest of the queue went with it).
bool take_event(const inotify_event &e) {
    if (e.mask & IN_Q_OVERFLOW) {
        ++cache.counts.drops;
        drop_all();
        return false;
    }
    const bool named = e.len > 0 && e.name[0] != '\0';
    if (e.wd == cache.root_wd) {
        if (!named) {
            ++cache.counts.drops;
            drop_all();
            return false;
        }
        drop_dir(cache.root + "/" + e.name);
        return true;
    }
    auto d = cache.dir_of_wd.find(e.wd);
    if (d == cache.dir_of_wd.end()) return true;  // a watch already given up
    if (!named) {
        const std::string dir = d->second;
        drop_dir(dir);
        return true;
    }
    // One buffer for the paths of all events: a backlog is drained without
    // an allocation per event.
    static std::string path;
    path.assign(d->second).append("/").append(e.name);
    drop_entry(path);
    return true;
}

// Reads every event queued so far, without blocking; nothing to read
// while the queue's signal has not come.
void drain() {
    if (cache.fd < 0) return;
    if (cache.signalled != this_thread()) signal_this_thread();
    else if (!events_came.load(std::memory_order_relaxed)) return;
    // Cleared before the reading: events queued meanwhile raise it again.
    events_came.store(false, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    alignas(inotify_event) char buf[16384];
    while (cache.fd >= 0) {
        ssize_t n = read(cache.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            // The queue cannot be read: nothing kept can be trusted.
            ++cache.counts.drops;
            drop_all();
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            at += static_cast<ssize_t>(sizeof *e + e->len);
            if (!take_event(*e)) return;
        }
    }
}

// Whether the group directory `dir` below `root` is watched, watching it
// (and the root) now when it is not.
bool watching(const std::string &dir, const std::string &root) {
    if (cache.fd >= 0 && cache.root != root) drop_all();
    if (cache.fd < 0) {
        cache.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (cache.fd < 0) return false;
        cache.root = root;
        signal_this_thread();
    }
    if (cache.root_wd < 0) {
        cache.root_wd = inotify_add_watch(cache.fd, root.c_str(), ROOT_EVENTS);
        if (cache.root_wd < 0) return false;
    }
    if (cache.wd_of_dir.count(dir)) return true;
    int wd = inotify_add_watch(cache.fd, dir.c_str(), DIR_EVENTS);
    if (wd < 0) return false;
    // The same directory under another name (a link): its events would
    // name the other path, so neither is kept under this one.
    if (wd == cache.root_wd || cache.dir_of_wd.count(wd)) return false;
    cache.dir_of_wd.emplace(wd, dir);
    cache.wd_of_dir.emplace(dir, wd);
    return true;
}

// The group directory of `path` when it lies directly below `root`
// ("root/group/file"), else empty.
std::string group_dir(const std::string &path, const std::string &root) {
    const size_t slash = path.rfind('/');
    if (root.empty() || slash == std::string::npos || path.size() <= root.size() + 1 ||
        path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return {};
    if (slash <= root.size() + 1 || path.find('/', root.size() + 1) != slash || slash + 1 == path.size()) return {};
    return path.substr(0, slash);
}

// Reads the file of a watched directory and keeps its image (or that it is
// missing) within the limit. The watch is in place before the file is
// read: a change from now on drops what is kept.
const mib_obj *read_and_keep(const std::string &path, mib_obj **owned) {
    errno = 0;
    mib_obj *img = read_obj(path.c_str());
    const bool missing = !img && errno == ENOENT;
    if (!img && !missing) return nullptr;  // damaged or not a file: read again next time
    const size_t charge = ENTRY_CHARGE + path.size() + (img ? img->size : 0);
    if (cache.bytes + charge > cache.limit) return *owned = img;
    cache.entries.emplace(path, entry{image_ptr(img), charge});
    cache.bytes += charge;
    return img;
}

mib_obj *copy_of(const mib_obj *img) {
    if (!img) return nullptr;
    auto *c = static_cast<mib_obj *>(std::malloc(img->size));
    if (c) std::memcpy(c, img, img->size);
    return c;
}

}  // namespace

cache_signal_held::cache_signal_held() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, OBJ_CACHE_SIGNAL);
    pthread_sigmask(SIG_BLOCK, &s, &old_);
}

cache_signal_held::~cache_signal_held() {
    const int err = errno;  // what the wait left, for its caller
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    errno = err;
}

const mib_obj *cached_obj(const std::string &path, mib_obj **owned) {
    *owned = nullptr;
    drain();
    // Only a file of a watched directory is kept, and it stays watched for
    // as long as its image is kept (also after the root changed).
    auto it = cache.entries.find(path);
    if (it != cache.entries.end()) {
        ++cache.counts.hits;
        return it->second.image.get();
    }
    const std::string root = registry_root();
    const std::string dir = group_dir(path, root);
    if (dir.empty() || !watching(dir, root)) {
        ++cache.counts.uncached;
        return *owned = read_obj(path.c_str());
    }
    ++cache.counts.reads;
    return read_and_keep(path, owned);
}

void cache_expect(std::string path) { expected = std::move(path); }

bool cache_read_ahead() {
    if (expected.empty()) return false;
    std::string path;
    path.swap(expected);
    drain();
    const std::string root = registry_root();
    const std::string dir = group_dir(path, root);
    if (dir.empty() || !watching(dir, root) || cache.entries.count(path)) return false;
    ++cache.counts.read_ahead;
    mib_obj *owned = nullptr;
    read_and_keep(path, &owned);
    std::free(owned);
    return true;
}

mib_obj *cached_read_obj(const std::string &path) {
    mib_obj *owned = nullptr;
    const mib_obj *img = cached_obj(path, &owned);
    if (owned || !img) return owned;
    if (mib_obj *c = copy_of(img)) return c;
    // Out of memory for the copy: the file answers as it did before.
    return read_obj(path.c_str());
}

obj_cache_counts obj_cache_stats() {
    obj_cache_counts c = cache.counts;
    c.bytes = cache.bytes;
    c.entries = cache.entries.size();
    return c;
}

void obj_cache_reset(size_t limit) {
    drop_all();
    expected.clear();
    cache.counts = {};
    cache.limit = limit;
}

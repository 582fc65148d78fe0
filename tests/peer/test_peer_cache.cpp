// The Peer Manager's image cache, called in this process on registry files
// in a private root: whatever happens to a file, its directory or the
// registry root, the next lookup gives what reading the file gives; files
// that did not change come from memory; the limit holds; an event queue
// that overflowed drops everything.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/obj.h"
#include "peer/mib/objcache.h"
#include "peer/wait_timer.h"
#include "registry_files.h"
#include "tmp_root.h"

namespace {

namespace fs = std::filesystem;

const std::string KIND = KINDS.first_table;
const std::string OTHER_KIND = KINDS.later_table;  // in another group directory

std::string name_of(int index) { return instance_name(KIND, {index}); }

// An image as the tests compare it: its bytes, or nothing.
std::optional<std::string> bytes_of(mib_obj *img) {
    if (!img) return std::nullopt;
    std::string b(reinterpret_cast<const char *>(img), img->size);
    std::free(img);
    return b;
}
std::optional<std::string> cached(const std::string &name) { return bytes_of(cached_read_obj(registry_file(name))); }
std::optional<std::string> on_disk(const std::string &name) { return bytes_of(read_obj(registry_file(name).c_str())); }

// The owner word of what the cache gives (0: nothing).
int owner_in_cache(const std::string &name) {
    mib_obj *img = cached_read_obj(registry_file(name));
    int owner = img ? img->mbox : 0;
    std::free(img);
    return owner;
}

// The file written with `owner` as its owner word: the stub's values, one
// rename over the old file, as agents write.
bool write_owned(const std::string &name, int owner) {
    const mib_cat_kind &k = kind_of(name.substr(0, name.find('.')));
    return write_items_obj(name, k.items, k.index_len > 0, owner);
}

class PeerCache : public TmpRoot {
protected:
    void SetUp() override {
        TmpRoot::SetUp();
        obj_cache_reset();
        fs::create_directories(fs::path(registry_file(KIND)).parent_path());
    }
    void TearDown() override {
        obj_cache_reset();
        TmpRoot::TearDown();
    }
};

// Every kind of change to a file, to its group directory or to the
// registry root is seen by the next lookup, after the old state was
// served from memory.
TEST_F(PeerCache, EveryChangeIsSeenByTheNextLookup) {
    const std::string dir = fs::path(registry_file(KIND)).parent_path();
    // The group directory made again (where it is gone) with a new file.
    auto written_again = [&] {
        fs::create_directories(dir);
        write_owned(name_of(1), 2);
    };
    struct change_case {
        const char *what;
        bool there_before;                              // name_of(1) written with owner 1 first
        std::function<void(const std::string &)> change;  // on the file's path
        int owner_after;                                // 0: no image
    };
    const change_case cases[] = {
        {"rewritten by rename", true, [](const std::string &) { write_owned(name_of(1), 2); }, 2},
        {"rewritten in place", true,
         [](const std::string &p) {
             const int32_t owner = 2;
             int fd = open(p.c_str(), O_WRONLY);
             ASSERT_EQ(pwrite(fd, &owner, sizeof owner, 0), static_cast<ssize_t>(sizeof owner));
             close(fd);
         },
         2},
        {"cut short", true, [](const std::string &p) { fs::resize_file(p, 100); }, 0},
        {"removed", true, [](const std::string &p) { fs::remove(p); }, 0},
        {"renamed away", true, [](const std::string &p) { fs::rename(p, p + "x"); }, 0},
        {"created where there was none", false, [](const std::string &) { write_owned(name_of(1), 2); }, 2},
        {"moved in from another directory", false,
         [](const std::string &p) {
             write_owned(instance_name(OTHER_KIND, {1}), 2);
             fs::rename(registry_file(instance_name(OTHER_KIND, {1})), p);
         },
         2},
        {"replaced by a FIFO", true,
         [](const std::string &p) {
             fs::remove(p);
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         },
         0},
        {"replaced by a link to a good file", true,
         [](const std::string &p) {
             write_owned(name_of(2), 2);
             fs::remove(p);
             fs::create_symlink(registry_file(name_of(2)), p);
         },
         0},
        {"its directory removed and made again", true,
         [&](const std::string &) {
             fs::remove_all(dir);
             written_again();
         },
         2},
        {"its directory renamed away and another put in its place", true,
         [&](const std::string &) {
             fs::rename(dir, dir + ".old");
             written_again();
         },
         2},
        {"its directory replaced by a link to another", true,
         [&](const std::string &) {
             fs::rename(dir, dir + ".old");
             fs::create_directories(dir + ".new");
             fs::create_directory_symlink(dir + ".new", dir);
             write_owned(name_of(1), 2);
         },
         2},
        {"its directory, a link, pointed at another", true,
         [&](const std::string &) {
             // Made a link before the first lookup below: see the loop.
             fs::create_directories(dir + ".new");
             fs::create_directory_symlink(dir + ".new", dir + ".link");
             fs::rename(dir + ".link", dir);
             write_owned(name_of(1), 2);
         },
         2},
        {"its directory, a link, and the directory it names renamed away and made again", true,
         [&](const std::string &) {
             fs::rename(dir + ".first", dir + ".gone");
             fs::create_directories(dir + ".first");
             write_owned(name_of(1), 2);
         },
         2},
        {"the registry root renamed away and made again", true,
         [&](const std::string &) {
             fs::rename(registry_root(), registry_root() + ".old");
             written_again();
         },
         2},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.what);
        obj_cache_reset();
        fs::remove_all(registry_root());
        fs::remove_all(registry_root() + ".old");
        if (std::string(c.what).find("a link,") != std::string::npos) {
            fs::create_directories(dir + ".first");
            fs::create_directory_symlink(dir + ".first", dir);
        }
        fs::create_directories(dir);
        if (c.there_before) {
            ASSERT_TRUE(write_owned(name_of(1), 1));
        }
        // Seen once from the file, then from memory.
        const int before = c.there_before ? 1 : 0;
        EXPECT_EQ(owner_in_cache(name_of(1)), before);
        const uint64_t hits = obj_cache_stats().hits;
        EXPECT_EQ(owner_in_cache(name_of(1)), before);
        EXPECT_EQ(obj_cache_stats().hits, hits + 1);

        c.change(registry_file(name_of(1)));
        EXPECT_EQ(owner_in_cache(name_of(1)), c.owner_after);
        EXPECT_EQ(cached(name_of(1)), on_disk(name_of(1)));
        // And again, from memory or not, the same.
        EXPECT_EQ(cached(name_of(1)), on_disk(name_of(1)));
    }
    fs::remove_all(registry_root() + ".old");
}

// Images come byte for byte as read_obj gives them; files nobody touched
// come from memory, and a write drops only the file written.
TEST_F(PeerCache, UnchangedFilesComeFromMemory) {
    constexpr int N = 20;
    for (int i = 1; i <= N; ++i) ASSERT_TRUE(write_owned(name_of(i), 100 + i));
    for (int i = 1; i <= N; ++i) EXPECT_EQ(cached(name_of(i)), on_disk(name_of(i)));
    obj_cache_counts first = obj_cache_stats();
    EXPECT_EQ(first.reads, uint64_t{N});
    EXPECT_EQ(first.entries, size_t{N});

    ASSERT_TRUE(write_owned(name_of(7), 7));
    for (int i = 1; i <= N; ++i) EXPECT_EQ(owner_in_cache(name_of(i)), i == 7 ? 7 : 100 + i);
    obj_cache_counts second = obj_cache_stats();
    EXPECT_EQ(second.reads, first.reads + 1);
    EXPECT_EQ(second.hits, first.hits + N - 1);
    EXPECT_EQ(second.uncached, 0u);
    EXPECT_EQ(second.drops, 0u);
}

// Beyond its limit the cache keeps nothing more and reads the files; what
// it does not keep is as fresh as what it keeps.
TEST_F(PeerCache, BeyondItsLimitFilesAreReadEachTime) {
    ASSERT_TRUE(write_owned(name_of(1), 1));
    const size_t one = cached(name_of(1))->size();
    obj_cache_reset(3 * (one + 200));  // room for three images and their charges
    constexpr int N = 10;
    for (int i = 1; i <= N; ++i) ASSERT_TRUE(write_owned(name_of(i), i));
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i <= N; ++i) EXPECT_EQ(owner_in_cache(name_of(i)), i);
    obj_cache_counts c = obj_cache_stats();
    EXPECT_EQ(c.entries, 3u);
    EXPECT_LE(c.bytes, 3 * (one + 200));
    EXPECT_EQ(c.hits, 3u);
    EXPECT_EQ(c.reads, uint64_t{2 * N - 3});

    // A file not kept, and a file kept, rewritten; a kept one removed
    // makes room again.
    ASSERT_TRUE(write_owned(name_of(9), 90));
    ASSERT_TRUE(write_owned(name_of(1), 10));
    EXPECT_EQ(owner_in_cache(name_of(9)), 90);
    EXPECT_EQ(owner_in_cache(name_of(1)), 10);
    fs::remove(registry_file(name_of(2)));
    EXPECT_EQ(owner_in_cache(name_of(2)), 0);
    EXPECT_EQ(owner_in_cache(name_of(3)), 3);
    EXPECT_LE(obj_cache_stats().bytes, 3 * (one + 200));
}

// When more changes come than the kernel queues, the events lost with them
// cannot say what changed: everything kept is dropped.
TEST_F(PeerCache, AnOverflowedEventQueueDropsEverything) {
    long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 0 || queued > 200000) {
        GTEST_SKIP() << "max_queued_events " << queued;
    }
    ASSERT_TRUE(write_owned(name_of(1), 1));
    ASSERT_TRUE(write_owned(name_of(2), 1));
    EXPECT_EQ(owner_in_cache(name_of(1)), 1);
    EXPECT_EQ(owner_in_cache(name_of(2)), 1);

    // The modes of two hidden files changed in turn (the kernel merges an
    // event equal to the one before), as many times as the queue holds;
    // the rewrite after them has no event of its own.
    const std::string dir = fs::path(registry_file(KIND)).parent_path();
    const std::string hidden[] = {dir + "/.busy0", dir + "/.busy1"};
    for (const std::string &h : hidden) std::ofstream(h) << "x";
    for (long i = 0; i <= queued; ++i) ASSERT_EQ(chmod(hidden[i % 2].c_str(), 0600), 0);
    ASSERT_TRUE(write_owned(name_of(1), 2));

    EXPECT_EQ(owner_in_cache(name_of(1)), 2);
    EXPECT_EQ(owner_in_cache(name_of(2)), 1);
    EXPECT_EQ(obj_cache_stats().drops, 1u);
    // Watched again from there on.
    EXPECT_EQ(owner_in_cache(name_of(2)), 1);
    ASSERT_TRUE(write_owned(name_of(2), 3));
    EXPECT_EQ(owner_in_cache(name_of(2)), 3);
}

// Files the cache cannot watch are read each time: outside the registry,
// deeper than a group directory, or in a directory not there yet (watched
// once it is).
TEST_F(PeerCache, FilesItCannotWatchAreReadEachTime) {
    ASSERT_TRUE(write_owned(name_of(1), 1));
    const std::string deeper = KIND.substr(0, KIND.find('/')) + "/sub/file.1";
    fs::create_directories(fs::path(registry_file(deeper)).parent_path());
    fs::copy_file(registry_file(name_of(1)), registry_file(deeper));
    const std::string later = instance_name(OTHER_KIND, {1});

    EXPECT_EQ(owner_in_cache(later), 0);
    mib_obj *img = cached_read_obj(registry_file(deeper));
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->mbox, 1);
    std::free(img);
    EXPECT_EQ(cached_read_obj(root + "/outside"), nullptr);
    EXPECT_EQ(obj_cache_stats().uncached, 3u);

    ASSERT_TRUE(write_owned(later, 5));
    EXPECT_EQ(owner_in_cache(later), 5);
    EXPECT_EQ(owner_in_cache(later), 5);
    obj_cache_counts c = obj_cache_stats();
    EXPECT_EQ(c.uncached, 3u);
    EXPECT_EQ(c.hits, 1u);
    ASSERT_TRUE(write_owned(later, 6));
    EXPECT_EQ(owner_in_cache(later), 6);
}


// The queue's signal is aimed at the thread that looks up. Changes made by
// another thread or process are seen, and so are those made after the
// thread it was aimed at has gone.
TEST_F(PeerCache, ChangesFromElsewhereAreSeenWhicheverThreadLooksUp) {
    ASSERT_TRUE(write_owned(name_of(1), 1));
    std::thread([] { EXPECT_EQ(owner_in_cache(name_of(1)), 1); }).join();
    ASSERT_TRUE(write_owned(name_of(1), 2));
    EXPECT_EQ(owner_in_cache(name_of(1)), 2) << "changed after the thread that looked up had gone";
    EXPECT_EQ(owner_in_cache(name_of(1)), 2);

    std::thread([] { EXPECT_TRUE(write_owned(name_of(1), 3)); }).join();
    EXPECT_EQ(owner_in_cache(name_of(1)), 3) << "changed by another thread";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(write_owned(name_of(1), 4) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(owner_in_cache(name_of(1)), 4) << "changed by another process";
}

// A receive bound by a wait_timer ends with its message or its time: a
// file changed meanwhile does not cut it short (its signal is taken once
// the wait is over, and the change is seen).
TEST_F(PeerCache, AFileChangedDuringABoundWaitDoesNotEndIt) {
    ASSERT_TRUE(write_owned(name_of(1), 1));
    EXPECT_EQ(owner_in_cache(name_of(1)), 1);
    const int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_GE(queue, 0);
    struct one_byte {
        long mtype;
        char text[1];
    };
    std::thread writer([queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(write_owned(name_of(1), 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        one_byte m{1, {'x'}};
        EXPECT_EQ(msgsnd(queue, &m, 1, 0), 0);
    });
    one_byte got{};
    ssize_t n = -1;
    int err = 0;
    {
        wait_timer bound(5);
        n = msgrcv(queue, &got, 1, 0, 0);
        err = errno;
    }
    writer.join();
    msgctl(queue, IPC_RMID, nullptr);
    EXPECT_EQ(n, 1) << std::strerror(err);
    EXPECT_EQ(owner_in_cache(name_of(1)), 2);
}
}  // namespace

// The file named as the next one a walk asks for is read once the reply is
// out, and from then on served like any kept image: from memory while it
// is unchanged, never once it changed; a file that is not there is kept as
// missing until it is made.
TEST_F(PeerCache, TheFileExpectedNextIsReadAheadAndNeverServedStale) {
    EXPECT_FALSE(cache_read_ahead()) << "nothing expected";
    ASSERT_TRUE(write_owned(name_of(1), 1));
    ASSERT_TRUE(write_owned(name_of(2), 1));

    cache_expect(registry_file(name_of(2)));
    EXPECT_TRUE(cache_read_ahead());
    EXPECT_FALSE(cache_read_ahead()) << "read once";
    obj_cache_counts c = obj_cache_stats();
    EXPECT_EQ(c.read_ahead, 1u);
    EXPECT_EQ(c.reads, 0u);
    EXPECT_EQ(cached(name_of(2)), on_disk(name_of(2)));
    EXPECT_EQ(obj_cache_stats().hits, c.hits + 1) << "the request finds it in memory";

    cache_expect(registry_file(name_of(2)));
    EXPECT_FALSE(cache_read_ahead()) << "already kept: nothing read";

    cache_expect(registry_file(name_of(1)));
    ASSERT_TRUE(cache_read_ahead());
    ASSERT_TRUE(write_owned(name_of(1), 2));
    EXPECT_EQ(owner_in_cache(name_of(1)), 2) << "changed after it was read ahead";

    cache_expect(registry_file(name_of(3)));
    ASSERT_TRUE(cache_read_ahead());
    EXPECT_EQ(cached(name_of(3)), std::nullopt);
    ASSERT_TRUE(write_owned(name_of(3), 3));
    EXPECT_EQ(owner_in_cache(name_of(3)), 3) << "made after it was read ahead as missing";
}

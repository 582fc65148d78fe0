// The object images the receiver thread serves from, kept in memory
// between requests. An inotify watch on each registry group directory read
// (and on the registry root) drops an image as soon as its file is
// written, created, removed, renamed or changed in mode. The queue raises
// OBJ_CACHE_SIGNAL in the thread that looks up; a lookup after the signal
// came reads the events, without blocking, before it answers, so it never
// gives an image older than the files, and one with no change since reads
// nothing. No thread: an idle Peer Manager reads nothing. Runs in the
// receiver thread only. What inotify does not
// report is not seen: a write through a hard link in another directory, or
// through a shared mapping (agents write neither way).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "obj_image.h"

// Taken with SA_RESTART. A wait that is not restarted after a signal (a
// message queue's receive, a sleep) blocks it meanwhile, and so does the
// receiver while it sleeps with no request: it is then taken when the wait
// ends, before the next lookup.
constexpr int OBJ_CACHE_SIGNAL = SIGIO;

// Blocks OBJ_CACHE_SIGNAL in the calling thread while it lives.
class cache_signal_held {
public:
    cache_signal_held();
    ~cache_signal_held();
    cache_signal_held(const cache_signal_held &) = delete;
    cache_signal_held &operator=(const cache_signal_held &) = delete;

private:
    sigset_t old_{};
};

// What read_obj(path) would give now: a new image (free() it), or null.
// From memory when the file is unchanged since it was last read; a missing
// file is remembered as missing. Files outside a watched group directory
// (the directory does not exist, is not directly below the registry root,
// or no watch can be had) are read each time.
mib_obj *cached_read_obj(const std::string &path);

// The same image without a copy: the one kept in memory (valid until the
// next call into the cache), or, when it is not kept, one read now and
// handed over in `*owned` (free() it; null otherwise). Null when
// cached_read_obj would give null.
const mib_obj *cached_obj(const std::string &path, mib_obj **owned);

// Names the file a walk is likely to ask for next (the instance after the
// one a GETNEXT just answered); the last one named is the one read.
void cache_expect(std::string path);
// Reads the file last named by cache_expect into memory when it is not kept
// yet, by the same rules as a lookup: the receiver calls it once its reply
// is out, so that the file work is done before the next request comes
// rather than on its way. True when a file was read.
bool cache_read_ahead();

// What the cache did since the process started (or the last reset).
struct obj_cache_counts {
    uint64_t hits;      // lookups answered from memory, missing files included
    uint64_t reads;     // lookups that read the file
    uint64_t read_ahead;  // files read ahead of the request for them
    uint64_t uncached;  // lookups of files the cache could not watch
    uint64_t drops;     // whole-cache drops (the event queue overflowed, the root changed)
    size_t bytes;       // held now, out of the limit
    size_t entries;
};
obj_cache_counts obj_cache_stats();

// The most bytes the cache holds (each image's size, plus its path and a
// fixed charge per entry); files read beyond it are not kept.
constexpr size_t OBJ_CACHE_LIMIT = 32u << 20;

// For tests: empties the cache, closes its watches and sets its limit.
void obj_cache_reset(size_t limit = OBJ_CACHE_LIMIT);

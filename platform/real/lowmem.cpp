/*
 * Maps anonymous memory below 4 GiB, keeps a copy of the caller's bytes in it, and unmaps it when
 * the low_buf goes. A table of live buffers, shared by all threads under one mutex, lets
 * lowmem_resolve turn a 32-bit address back into a pointer. Where MAP_32BIT is not defined, no
 * buffer is made and ok() stays false.
 */
#include "platform/lowmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

namespace {
std::mutex live_lock;
std::map<uintptr_t, size_t> live;  // start -> size of each live buffer
}

low_buf::low_buf(const void *src, size_t size) : size_(size) {
#ifdef MAP_32BIT
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 gives 8192. Size 0 still takes one
    // page, because mmap refuses a zero length.
    mapped_ = size == 0 ? page : (size + page - 1) / page * page;
    void *m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (m == MAP_FAILED) return;
    if (reinterpret_cast<uintptr_t>(m) + mapped_ > 0xFFFFFFFFu) {
        munmap(m, mapped_);
        return;
    }
    mem_ = m;
    if (src && size) std::memcpy(mem_, src, size);
    std::lock_guard<std::mutex> g(live_lock);
    // Records the requested size, not the mapped one, so lowmem_resolve rejects the padding after
    // it.
    live[reinterpret_cast<uintptr_t>(mem_)] = size_;
#else
    (void)src;
#endif
}

low_buf::~low_buf() {
    if (!mem_) return;
    {
        std::lock_guard<std::mutex> g(live_lock);
        // Must come before munmap: once unmapped, the address may go to another thread's buffer,
        // whose entry this would then erase.
        live.erase(reinterpret_cast<uintptr_t>(mem_));
    }
    munmap(mem_, mapped_);
}

uint32_t low_buf::addr() const { return uint32_t(reinterpret_cast<uintptr_t>(mem_)); }

void low_buf::copy_to(void *dst, size_t size) const {
    if (mem_ && dst && size) std::memcpy(dst, mem_, size < size_ ? size : size_);
}

void *lowmem_resolve(uint32_t addr, uint32_t len) {
    std::lock_guard<std::mutex> g(live_lock);
    // upper_bound finds the first buffer starting after addr, so the one before it is the only
    // candidate. With buffers at 0x1000 and 0x3000, address 0x1010 steps back to 0x1000.
    auto it = live.upper_bound(addr);
    if (it == live.begin()) return nullptr;
    --it;
    // 64-bit sums keep addr + len from wrapping past 4 GiB and seeming to fit.
    const uint64_t start = it->first, end = start + it->second;
    if (addr < start || uint64_t(addr) + len > end) return nullptr;
    return reinterpret_cast<void *>(uintptr_t(addr));
}

// Buffers below 4 GiB, so that a 32-bit driver record can carry their
// addresses. A low_buf holds a copy of a caller's buffer for one call.
#pragma once

#include <cstddef>
#include <cstdint>

class low_buf {
public:
    // A zeroed low buffer of `size` bytes holding a copy of `src` (when not
    // null). ok() is false when no low memory could be had.
    low_buf(const void *src, size_t size);
    ~low_buf();
    low_buf(const low_buf &) = delete;
    low_buf &operator=(const low_buf &) = delete;
    bool ok() const { return mem_ != nullptr; }
    uint32_t addr() const;
    void *data() { return mem_; }
    // Copies the buffer's first `size` bytes back to `dst`.
    void copy_to(void *dst, size_t size) const;

private:
    void *mem_ = nullptr;
    size_t size_ = 0;
    size_t mapped_ = 0;
};

// The memory of a live low_buf that holds [addr, addr + len), else null.
// The simulated drivers find the caller's buffers with it.
void *lowmem_resolve(uint32_t addr, uint32_t len);

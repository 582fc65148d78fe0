// An owned descriptor from plat_open: closed with plat_close when the
// holder goes, is reset or is assigned another one.
#pragma once

#include <utility>

#include "platform/platform.h"

class plat_fd {
public:
    plat_fd() = default;
    // Takes `fd` (-1: nothing).
    explicit plat_fd(int fd) : fd_(fd) {}
    plat_fd(plat_fd &&o) noexcept : fd_(o.release()) {}
    plat_fd &operator=(plat_fd &&o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    plat_fd(const plat_fd &) = delete;
    plat_fd &operator=(const plat_fd &) = delete;
    ~plat_fd() { reset(); }

    // The descriptor, -1 when none is held. It converts to the descriptor
    // so that the driver calls taking an int take the holder as it is.
    int get() const { return fd_; }
    operator int() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes the held descriptor and takes `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0 && fd_ != fd) plat_close(fd_);
        fd_ = fd;
    }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

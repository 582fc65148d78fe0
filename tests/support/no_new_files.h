// A process that can open no file for a while: its descriptor limit set to
// its lowest free descriptor. Root's writes pass every permission and mode,
// but not this limit, so it makes a write fail for root as well.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

class no_new_files {
public:
    // `pid` 0: this process.
    explicit no_new_files(pid_t pid = 0) : pid_(pid) {
        if (prlimit(pid_, RLIMIT_NOFILE, nullptr, &saved_) != 0) return;
        rlimit tight = saved_;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free());
        set_ = prlimit(pid_, RLIMIT_NOFILE, &tight, nullptr) == 0;
    }
    ~no_new_files() {
        if (set_) prlimit(pid_, RLIMIT_NOFILE, &saved_, nullptr);
    }
    no_new_files(const no_new_files &) = delete;
    no_new_files &operator=(const no_new_files &) = delete;
    bool set() const { return set_; }

private:
    int lowest_free() const {
        if (pid_ == 0) {
            const int fd = dup(0);
            close(fd);
            return fd;
        }
        std::set<int> open;
        for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
            open.insert(std::stoi(e.path().filename().string()));
        int fd = 0;
        while (open.count(fd)) ++fd;
        return fd;
    }

    pid_t pid_;
    rlimit saved_{};
    bool set_ = false;
};

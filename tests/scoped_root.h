// A private root directory: VLX_ROOT points at it while the
// object lives, and it is removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class scoped_root {
public:
    scoped_root() {
        char tmpl[] = "/tmp/vlxtest.XXXXXX";
        const char *made = mkdtemp(tmpl);
        dir_ = made ? made : "";
        const char *old = std::getenv("VLX_ROOT");
        had_old_ = old != nullptr;
        if (old) old_ = old;
        setenv("VLX_ROOT", dir_.c_str(), 1);
    }
    ~scoped_root() {
        if (had_old_) setenv("VLX_ROOT", old_.c_str(), 1);
        else unsetenv("VLX_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    scoped_root(const scoped_root &) = delete;
    scoped_root &operator=(const scoped_root &) = delete;

    const std::string &dir() const { return dir_; }
    // `abs` (an absolute path) under the root.
    std::string path(const std::string &abs) const { return dir_ + abs; }
    // Writes `text` into the file `abs` under the root, making its directories.
    std::string write(const std::string &abs, const std::string &text) const {
        std::string p = path(abs);
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p) << text;
        return p;
    }
    void make_dir(const std::string &abs) const { std::filesystem::create_directories(path(abs)); }

private:
    std::string dir_;
    std::string old_;
    bool had_old_ = false;
};

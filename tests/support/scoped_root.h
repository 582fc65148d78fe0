// A private root directory: VLX_ROOT points at it while the object lives
// (the value it had before is put back), and it is removed afterwards. The
// one root helper of the tests: the fixtures below build on it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class scoped_root {
public:
    // The directory is `prefix` and six characters of mkdtemp's.
    explicit scoped_root(const std::string &prefix = "/tmp/vlxtest") {
        std::string tmpl = prefix + ".XXXXXX";
        // Without a directory VLX_ROOT would name the real root.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
        dir_ = tmpl;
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

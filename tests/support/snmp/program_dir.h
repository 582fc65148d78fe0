// A directory under /tmp that belongs to one test program and is removed
// with the program's static objects at exit. Keep it in a function-local
// static: an exit handler registered while such a static is being made would
// run after the static itself had gone.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace snmptest {

class program_dir {
public:
    // Makes /tmp/<prefix>.XXXXXX and, inside it, the directory `inner`.
    program_dir(const char *prefix, const char *inner) {
        std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
        if (mkdtemp(tmpl.data())) {
            path_ = tmpl;
            std::error_code ec;
            std::filesystem::create_directories(path_ + "/" + inner, ec);
        }
    }
    ~program_dir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    program_dir(const program_dir &) = delete;
    program_dir &operator=(const program_dir &) = delete;

    // The directory, or "/tmp" when it could not be made (never removed).
    const std::string &path() const { return path_.empty() ? fallback_ : path_; }

private:
    std::string path_;
    std::string fallback_ = "/tmp";
};

}  // namespace snmptest

// The scenario file, read again whenever it changes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "common/log.h"
#include "hex.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

struct loaded_scenario {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    // -1 means that no file is currently seen at the path; refresh uses it to stay quiet about a
    // file it already found missing.
    off_t size = -1;
    timespec mtime{};
    // Never null, so document() and section() can use it before any file was read.
    std::shared_ptr<const json> doc = std::make_shared<const json>(json::object());
    unsigned long generation = 0;
    bool warned = false;
};

// Guards scenario_file and loaded. same_file and refresh expect it to be held, and it is not
// recursive, so neither may call the public functions that take it.
std::mutex lock;
std::string scenario_file;   // chosen with the backend
loaded_scenario loaded;

bool same_file(const struct stat &st) {
    return st.st_dev == loaded.dev && st.st_ino == loaded.ino && st.st_size == loaded.size &&
           st.st_mtim.tv_sec == loaded.mtime.tv_sec && st.st_mtim.tv_nsec == loaded.mtime.tv_nsec;
}

// Reads the file again when it is not the one last read. A file that does
// not parse leaves the last good scenario in force.
void refresh() {
    const std::string &path = scenario_file;
    struct stat st{};
    bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
    if (path == loaded.path && exists && same_file(st)) return;
    if (path == loaded.path && !exists && loaded.size == -1) return;
    if (path != loaded.path) {
        // Another path starts from an empty scenario. The generation moves on at once, so caches
        // of the old file are dropped even if the new one cannot be read.
        loaded = loaded_scenario{path, 0, 0, -1, {}, std::make_shared<const json>(json::object()), loaded.generation + 1, false};
    }
    if (!exists) {
        if (!loaded.warned) log_printf(stderr, "simulated platform: cannot read scenario %s\n", path.c_str());
        loaded.warned = true;
        // The last document stays in force while the file is gone. Size -1 also makes same_file
        // fail when it returns, which forces a new reading.
        loaded.size = -1;
        return;
    }
    // The stamp is kept before parsing, so a broken file is reported once and not parsed again
    // until it changes.
    loaded.dev = st.st_dev;
    loaded.ino = st.st_ino;
    loaded.size = st.st_size;
    loaded.mtime = st.st_mtim;
    std::ifstream in(path);
    // With exceptions off, a syntax error gives a discarded value, which the next test catches.
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        log_printf(stderr, "simulated platform: scenario %s is not a JSON object; keeping the last one\n",
                   path.c_str());
        return;
    }
    loaded.doc = std::make_shared<const json>(std::move(doc));
    loaded.generation++;
    loaded.warned = false;
}

}  // namespace

// Only stores the path; the file is read at the next document(), section() or generation().
void use_scenario(const std::string &path) {
    std::lock_guard<std::mutex> g(lock);
    scenario_file = path;
}

std::string scenario_path() {
    std::lock_guard<std::mutex> g(lock);
    return scenario_file;
}

void forget_scenario() {
    std::lock_guard<std::mutex> g(lock);
    scenario_file.clear();
    // The generation continues instead of restarting at 0, where it could equal a number some
    // cache still holds.
    loaded = loaded_scenario{"", 0, 0, -1, {}, std::make_shared<const json>(json::object()), loaded.generation + 1, false};
}

// Returns a copy. Two calls in a row may come from different readings if the file changes between
// them.
json section(const char *key) {
    const std::shared_ptr<const json> doc = document();
    auto it = doc->find(key);
    return it == doc->end() ? json() : *it;
}

std::shared_ptr<const json> document() {
    std::lock_guard<std::mutex> g(lock);
    refresh();
    return loaded.doc;
}

unsigned long generation() {
    std::lock_guard<std::mutex> g(lock);
    refresh();
    return loaded.generation;
}

// The pointer leads into *j, so the document must be held while it is used. A null j gives null,
// which lets calls be nested without checks.
const json *member(const json *j, const char *key) {
    if (!j || !j->is_object()) return nullptr;
    auto it = j->find(key);
    return it == j->end() ? nullptr : &*it;
}

json field(const json &j, const char *key) {
    if (!j.is_object()) return json();
    auto it = j.find(key);
    return it == j.end() ? json() : *it;
}

// Negative numbers wrap: -1 becomes 0xFFFFFFFFFFFFFFFF. Fractions, null and other types give dflt.
uint64_t num(const json &j, uint64_t dflt) {
    if (j.is_number_integer()) return uint64_t(j.get<int64_t>());
    if (j.is_number_unsigned()) return j.get<uint64_t>();
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        char *end = nullptr;
        errno = 0;
        // Base 0 takes "0x1F" as 31 and "010" as octal 8. The whole text must be a number, so
        // "12kB" gives dflt, as does a value beyond the signed 64-bit range.
        long long v = std::strtoll(s.c_str(), &end, 0);
        if (!s.empty() && end && *end == '\0' && errno == 0) return uint64_t(v);
    }
    return dflt;
}

std::vector<uint8_t> from_hex(const std::string &hex) {
    std::vector<uint8_t> out;
    // The pending high digit, or -1. Skipped characters do not reset it, so "1 2" gives 0x12; a
    // last digit without a partner is dropped. A "0x" prefix is not recognised: its 0 counts as a
    // digit.
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;  // blanks and separators
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

std::string to_hex(const uint8_t *p, size_t n) { return hex_text(p, n, false); }

// A plain string gives its characters, not hex: "12" is 0x31 0x32. In an object "hex" goes before
// "text". Array numbers keep their low 8 bits, so 300 becomes 0x2C, and anything else gives no
// bytes.
std::vector<uint8_t> bytes(const json &j) {
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        return {s.begin(), s.end()};
    }
    if (j.is_object()) {
        if (j.contains("hex") && j["hex"].is_string()) return from_hex(j["hex"].get<std::string>());
        if (j.contains("text") && j["text"].is_string()) return bytes(j["text"]);
    }
    std::vector<uint8_t> out;
    if (j.is_array())
        for (const auto &v : j) out.push_back(uint8_t(num(v)));
    return out;
}

}  // namespace vlxsim

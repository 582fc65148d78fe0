/*
 * Counts polls and, when the count is full, deletes the files noted by the previous round before
 * noting the present ones, so a file must be found by one round to be removed by the next.
 */
#include "agents/fibre/trapfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "agents/fibre/state.h"
#include "common/registry.h"

namespace {

// The regular files of `dir` whose names begin with "trap", in name order,
// at most TRAP_FILE_MAX of them.
std::vector<std::string> list_trap_files(const std::string &dir) {
    std::vector<std::string> names;
    DIR *handle = nullptr;
    char name[256];
    while (read_dir_next(dir.c_str(), name, sizeof name, &handle) == 0) {
        if (std::string_view(name).rfind("trap", 0) != 0) continue;
        const std::string path = dir + "/" + name;
        // lstat does not follow links, so a symbolic link with a matching name is not noted.
        struct stat st{};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(path);
    }
    std::sort(names.begin(), names.end());
    // Sorting comes first so that the cut does not depend on directory order. Names compare as
    // text, "trap.10" before "trap.2", and files beyond the limit wait for a later round.
    if (names.size() > TRAP_FILE_MAX) names.resize(TRAP_FILE_MAX);
    return names;
}

void round(const std::string &dir) {
    std::vector<std::string> &noted = fca().trap_files.noted;
    for (const auto &path : noted) unlink(path.c_str());
    // "trap.0" is always there, so a round always finds a file.
    const std::string marker = dir + "/trap.0";
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) close(fd);
    noted = list_trap_files(dir);
}

}  // namespace

void trap_files_poll_done(const std::string &dir) {
    int &count = fca().trap_files.poll_count;
    if (++count < TRAP_FILE_ROUND) return;
    count = 0;
    round(dir);
}

void trap_files_forget() { fca().trap_files.noted.clear(); }
const std::vector<std::string> &trap_files_noted() { return fca().trap_files.noted; }
int trap_files_poll_count() { return fca().trap_files.poll_count; }

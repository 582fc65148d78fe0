// Mail through a shell mail command run as root.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fileio.h"
#include "common/log.h"
#include "common/mail.h"
#include "common/paths.h"
#include "common/shell.h"

namespace {

constexpr size_t MAIL_OUTPUT_SIZE = 80;

// 16 hex digits from the kernel's random source.
std::string random_suffix() {
    unsigned char bytes[8];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR) return {};
    }
    char hex[2 * sizeof bytes + 1];
    for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    return hex;
}

// Creates the mail file new and exclusively, owner read-write only, under
// a name nobody can guess beforehand. Gives the descriptor or -1.
int create_mail_file(std::string &path) {
    std::string base = vlx_path("/tmp/mail." + std::to_string(getpid()) + ".");
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string suffix = random_suffix();
        if (suffix.empty()) break;
        path = base + suffix;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    if (path.empty()) path = base;
    return -1;
}

}  // namespace

int send_mail(const char *mail_cmd, const char *text) {
    std::string path;
    int fd = create_mail_file(path);
    if (fd < 0) {
        log_printf(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", "open", path.c_str());
        return -1;
    }
    const char *body = text ? text : "";
    if (!write_full(fd, body, std::strlen(body))) {
        close(fd);
        log_printf(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", "write", path.c_str());
        unlink(path.c_str());
        return -1;
    }
    close(fd);

    // The mail command is the caller's shell text; the file name is quoted,
    // and su gets the line as one argument, without another shell around it.
    std::string line = std::string(mail_cmd ? mail_cmd : "") + " < " + shell_quote(path);
    const char *argv[] = {"/bin/su", "root", "-c", line.c_str(), nullptr};
    char discard[MAIL_OUTPUT_SIZE];
    if (run_argv(argv, discard, sizeof discard) != 0)
        log_printf(stderr, "%s: Can't send UNIX mail message: %s  (PEER3021)\n", "send_mail",
                   mail_cmd ? mail_cmd : "");
    unlink(path.c_str());
    return 0;
}

char *make_mail_text(const char *text) {
    size_t len = text ? std::strlen(text) : 0;
    char *copy = static_cast<char *>(std::malloc(len + 2));
    if (!copy) return nullptr;
    if (len) std::memcpy(copy, text, len);
    copy[len] = '\n';
    copy[len + 1] = '\0';
    return copy;
}

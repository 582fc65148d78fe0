// An agent program started under a test's private root, its output in a
// file of that root; killed when the test ends without stopping it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scoped_root.h"

// An agent program under the test's root, its output in a file.
class agent_program {
public:
    agent_program(const scoped_root &root, const char *path, const std::vector<std::string> &args)
        : log_(root.dir() + "/" + args[0] + ".log") {
        pid_ = fork();
        if (pid_ != 0) return;
        int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    ~agent_program() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    agent_program(const agent_program &) = delete;
    agent_program &operator=(const agent_program &) = delete;
    // SIGTERM and the exit status (-1 when it did not end normally).
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() const {
        std::ifstream in(log_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

// The drive array agent measured alone: the benchmark runs itself again as
// a fresh program that holds no scenario of the drives, its controllers'
// replies replayed from the file the first run recorded, and that reports
// its memory and its passes back through a pipe.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

// What the fresh program reports.
struct alone_report {
    long start_kb = -1;     // VmRSS at its start: the program and its libraries
    long peak_kb = -1;      // its peak RSS (getrusage)
    long hwm_kb = -1;       // its peak RSS as /proc/self/status has it (VmHWM)
    long replies_kb = -1;   // what the loaded replies take
    int first_files[4] = {};
    double steady_ms = 0, moved_ms = 0;   // CPU of a pass, on average
    int steady_files = 0, moved_files = 0;
    long missing_calls = 0;               // calls without a recorded reply
    std::vector<std::string> missing;     // those calls, once each
};

// The fresh program, forked before the benchmark holds anything: exec keeps
// the forked image's high-water mark in ru_maxrss, so a fork made later
// would report the first run's memory as the agent's. It waits for run().
class alone_child {
public:
    // Forks the waiting child, which will run with these drives and passes.
    bool start(int drives, int passes);
    // Lets the child exec with the replies file and reads its report: true,
    // or false with `error` saying why.
    bool run(const std::string &replies, alone_report *out, std::string *error);
    ~alone_child();

private:
    // A pipe's end, closed when it goes.
    struct owned_fd {
        int fd = -1;
        owned_fd() = default;
        owned_fd(const owned_fd &) = delete;
        owned_fd &operator=(const owned_fd &) = delete;
        ~owned_fd() { reset(); }
        void reset(int to = -1) {
            if (fd >= 0) close(fd);
            fd = to;
        }
    };
    // Lets a waiting child go (it exits) and collects it: its wait status.
    int reap();
    pid_t pid_ = -1;
    owned_fd go_;       // the child waits on its other end for the replies file
    owned_fd report_;   // the child's report comes through it
};

// The hidden option the fresh program is run with.
constexpr const char *AGENT_ONLY_OPTION = "--agent-only";
// The fresh program: `argv` after the option is the replies file, then
// "--report-fd N", "--drives N" and "--passes N". Its exit status.
int agent_only_main(int argc, char **argv);

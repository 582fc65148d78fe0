/*
 * Runs the benchmark's agent a second time in a process of its own and brings its figures back as
 * text. The parent forks a child that blocks on one pipe; sending it the path of the replies file
 * makes it exec the same binary, which ends up in agent_only_main. There the controllers' calls
 * are answered from the loaded replies, the passes are timed, and a line-per-figure report goes
 * back through a second pipe. start must come before run, and the child is collected in run or,
 * failing that, in the destructor.
 */
#include "array_alone.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "agents/array/state.h"
#include "array_pass.h"
#include "array_replies.h"
#include "le_bytes.h"

namespace fs = std::filesystem;

namespace {

// The fresh program's controllers: the recorded replies, the steady or the
// moved set, and the calls they did not hold.
struct replay_state {
    loaded_replies replies;
    bool moved = false;
    std::set<reply_key> missing;
    long missing_calls = 0;
};
// One instance for the process: the ioctl hook has no context argument, so agent_only_main reaches
// the same state through this function to load the replies and switch sets.
replay_state &replay() {
    static replay_state s;
    return s;
}

std::string key_text(const reply_key &k) {
    if (k.kind == REPLY_PCI_INFO) return k.node + " PCI information";
    return k.node + " command " + std::to_string(k.code) + " unit " + std::to_string(k.unit) + " block " +
           std::to_string(k.block);
}

// The PCI-information call and the pass-through commands are answered from
// the replies only (a call not there fails with EIO and is counted); the
// others, as the simulation answers them from the bare scenario.
int replayed_ioctl(vlxsim::sim_node &node, unsigned long request, unsigned long arg) {
    if (request != ARX_GET_PCI_INFO && request != ARX_PASSTHROUGH) return vlxsim::arx_ioctl(node, request, arg);
    auto *rec = reinterpret_cast<uint8_t *>(arg);
    if (!rec) return vlxsim::fail(EFAULT);
    reply_key key{node.path, REPLY_PCI_INFO};
    size_t length = ARX_PCI_INFO_SIZE;
    uint8_t *into = rec;
    // The flag bits are masked off the unit byte because the replies are keyed by the bare unit;
    // with them left in, the lookup would miss. The reply goes after the command header in the
    // caller's record, not at its start.
    if (request == ARX_PASSTHROUGH) {
        key = {node.path, REPLY_COMMAND, rec[0], uint8_t(rec[2] & ~ARX_UNIT_FLAG), le32(rec + 4)};
        length = cmd_reply_length(rec[0]);
        into = rec + ARX_PASS_DATA;
    }
    replay_state &st = replay();
    loaded_replies::reply r{};
    // A reply of another length than the command calls for counts as missing, which also keeps the
    // copy below within the expected size.
    if (!st.replies.find(key, st.moved, &r) || (!r.failed && r.length != length)) {
        st.missing.insert(key);
        ++st.missing_calls;
        return vlxsim::fail(EIO);
    }
    // A failure that was recorded is replayed as a failure and does not count as missing.
    if (r.failed) return vlxsim::fail(EIO);
    std::memcpy(into, r.bytes, length);
    return 0;
}

// The last argument is never taken as a name, since it has no value after it. Text that is not a
// number yields 0, which the caller's lower bounds reject for drives and passes.
bool option(int argc, char **argv, const char *name, long *out) {
    for (int i = 0; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) {
            *out = std::strtol(argv[i + 1], nullptr, 10);
            return true;
        }
    return false;
}

// Reads the lines agent_only_main prints, so the two must change together: "steady 12.500 3" gives
// steady_ms 12.5 and steady_files 3. Unknown keys are skipped.
bool parse_report(const std::string &text, alone_report *out) {
    std::istringstream in(text);
    std::string line;
    bool complete = false;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string key;
        l >> key;
        if (key == "start_kb") l >> out->start_kb;
        else if (key == "peak_kb") l >> out->peak_kb;
        else if (key == "hwm_kb") l >> out->hwm_kb;
        else if (key == "replies_kb") l >> out->replies_kb;
        else if (key == "first_files") for (int &f : out->first_files) l >> f;
        else if (key == "steady") l >> out->steady_ms >> out->steady_files;
        else if (key == "moved") l >> out->moved_ms >> out->moved_files;
        else if (key == "missing_calls") l >> out->missing_calls;
        else if (key == "missing") out->missing.push_back(line.substr(std::min(line.size(), key.size() + 1)));
        else if (key == "end") complete = true;
        // Catches a known key with too few or malformed numbers, and an empty line.
        if (l.fail()) return false;
    }
    // A report cut short lacks its "end" line and is refused, even if every line that arrived was
    // readable.
    return complete;
}

}  // namespace

bool alone_child::start(int drives, int passes) {
    int go[2], report[2];
    if (pipe2(go, O_CLOEXEC) != 0) return false;
    go_.reset(go[1]);
    // The child's ends are held locally, so the parent's copies close on return. Otherwise the
    // parent would keep the report pipe open for writing and never read its end.
    owned_fd wait_end;
    wait_end.reset(go[0]);
    // Made without O_CLOEXEC, unlike the first pipe, because this descriptor has to survive the
    // exec and is passed on by number.
    if (pipe(report) != 0) return false;
    report_.reset(report[0]);
    owned_fd report_end;
    report_end.reset(report[1]);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // The child must drop its own copy of the writing end, or its read below would never see
        // end of file when the parent gives up.
        go_.reset();
        report_.reset();
        std::string replies;
        char c;
        while (read(wait_end.fd, &c, 1) == 1 && c != '\n') replies += c;
        if (replies.empty()) _exit(0);   // no run after all
        const std::string fd = std::to_string(report_end.fd), d = std::to_string(drives), p = std::to_string(passes);
        const char *argv[] = {"array_bench", AGENT_ONLY_OPTION, replies.c_str(), "--report-fd", fd.c_str(),
                              "--drives", d.c_str(), "--passes", p.c_str(), nullptr};
        execv("/proc/self/exe", const_cast<char *const *>(argv));
        // Reached only if the exec failed; _exit skips destructors and the flushing of stdio
        // buffers copied from the parent.
        _exit(127);
    }
    return true;
}

// Closing the pipe comes first: a child still waiting then reads end of file and exits, where
// waitpid would otherwise block for good. A second call finds no pid and returns -1, which does
// not read as a normal exit.
int alone_child::reap() {
    go_.reset();
    int status = -1;
    if (pid_ > 0)
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    pid_ = -1;
    return status;
}

alone_child::~alone_child() { reap(); }

bool alone_child::run(const std::string &replies, alone_report *out, std::string *error) {
    if (pid_ <= 0) {
        *error = "the child could not be started";
        return false;
    }
    // If the child has already died, the write then fails with EPIPE instead of killing the
    // benchmark.
    signal(SIGPIPE, SIG_IGN);
    const std::string go = replies + "\n";
    const bool sent = write(go_.fd, go.data(), go.size()) == ssize_t(go.size());
    go_.reset();
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(report_.fd, buf, sizeof buf)) != 0;) {
        if (n > 0) text.append(buf, size_t(n));
        else if (errno != EINTR) break;
    }
    report_.reset();
    // Collected only after the report is read to its end, since a child blocked on a full pipe
    // would never exit.
    const int status = reap();
    if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        *error = "the fresh program failed (exit status " + std::to_string(code) + ")";
        return false;
    }
    if (!parse_report(text, out)) {
        *error = "its report was incomplete";
        return false;
    }
    return true;
}

int agent_only_main(int argc, char **argv) {
    // Taken before the replies are loaded, so that their memory is not counted in the starting
    // figure.
    const long start_kb = status_kb("VmRSS");
    long report_fd = -1, drives = 0, passes = 0;
    if (argc < 3 || !option(argc, argv, "--report-fd", &report_fd) || !option(argc, argv, "--drives", &drives) ||
        !option(argc, argv, "--passes", &passes) || report_fd < 0 || drives < 1 || passes < 1) {
        std::fprintf(stderr, "array_bench: %s needs a replies file, --report-fd, --drives and --passes\n",
                     AGENT_ONLY_OPTION);
        return 2;
    }
    std::FILE *report = fdopen(int(report_fd), "w");
    if (!report) {
        std::fprintf(stderr, "array_bench: no report descriptor: %s\n", std::strerror(errno));
        return 1;
    }
    replay_state &st = replay();
    std::string error;
    if (!st.replies.load(argv[2], &error)) {
        std::fprintf(stderr, "array_bench: %s\n", error.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/array_bench_alone.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::fprintf(stderr, "array_bench: no temporary directory: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string root = tmpl;
    start_agent(root, bare_scenario(int(drives)), replayed_ioctl);
    // The agent's messages (a few go to stdout) stay out of the figures.
    std::fflush(stdout);
    std::fflush(stderr);
    // Keeps the real stderr while the stream points at the log in the temporary directory.
    const int err = dup(2);
    std::freopen((root + "/agent.log").c_str(), "w", stderr);
    std::freopen((root + "/agent.out").c_str(), "w", stdout);

    // As the first run does: polls 1 to 4 in the steady state, then passes
    // where nothing changed and passes where the counters moved. The moved
    // pass swaps the set, so a pass that follows it sees no change.
    int first_files[4];
    for (int &f : first_files) f = one_pass().files;
    double steady = 0, moved = 0;
    int steady_files = 0, moved_files = 0;
    for (long i = 0; i < passes; ++i) {
        const pass_result s = one_pass();
        steady += s.cpu_ms;
        steady_files = s.files;
        // The flip stays in force for the next steady pass; with 3 passes the moved set is on,
        // off, then on.
        st.moved = !st.moved;
        const pass_result m = one_pass();
        moved += m.cpu_ms;
        moved_files = m.files;
    }
    const long peak_kb = peak_rss_kb(), hwm_kb = status_kb("VmHWM");

    // Buffered messages have to reach the log before descriptor 2 is pointed back at the real
    // stderr.
    std::fflush(stderr);
    dup2(err, 2);
    close(err);
    std::fprintf(report, "start_kb %ld\npeak_kb %ld\nhwm_kb %ld\nreplies_kb %zu\n", start_kb, peak_kb, hwm_kb,
                 st.replies.bytes() / 1024);
    std::fprintf(report, "first_files %d %d %d %d\n", first_files[0], first_files[1], first_files[2], first_files[3]);
    // Times are averaged over the passes, while the file counts are those of the last pass.
    std::fprintf(report, "steady %.3f %d\nmoved %.3f %d\n", steady / double(passes), steady_files,
                 moved / double(passes), moved_files);
    std::fprintf(report, "missing_calls %ld\n", st.missing_calls);
    for (const reply_key &k : st.missing) std::fprintf(report, "missing %s\n", key_text(k).c_str());
    std::fprintf(report, "end\n");
    // The report is buffered, so a failed write may show only at the close; it becomes exit status
    // 1, which run reports as a failure.
    const bool reported = std::fclose(report) == 0;
    fs::remove_all(root);
    return reported ? 0 : 1;
}

/*
 * Runs a test agent as a child process and talks to it over message queues, with the test as the
 * peer. SetUp makes the root and queue, a start call forks the agent into the shared pid field,
 * and the remaining calls exchange messages, signal the child or read files it shares with the
 * test. Waiting is done by polling against a steady-clock deadline, so a silent agent yields a
 * failure value instead of a hang. An agent must be started before calls that send to it, signal
 * it or wait for its exit.
 */
#include "agent_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/obj.h"
#include "fake_mail.h"
#include "set_payload.h"
#include "text_file.h"

namespace {

using clock_type = std::chrono::steady_clock;

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

}  // namespace

void AgentHarness::SetUp() {
    QueueRoot::SetUp();
    install_fake_mail(root);
    create_queue();
    // The process's own pid is its mailbox number, and request() listens on that same number for
    // replies.
    my_mbox = getpid();
}

void AgentHarness::TearDown() {
    // The guard matters because kill() with -1 would signal every process this one may signal.
    if (agent > 0) {
        kill(agent, SIGKILL);
        waitpid(agent, nullptr, 0);
        agent = -1;
    }
    QueueRoot::TearDown();
}

#ifdef STUB_AGENT
void AgentHarness::start_agent(const std::vector<std::string> &options, const std::string &name) {
    std::vector<std::string> args{name};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("-c");
    args.push_back(root + "/commands");
    start_program(STUB_AGENT, args);
}
#endif

void AgentHarness::start_program(const std::string &path, const std::vector<std::string> &args) {
    std::string log = root + "/agent.log";
    agent = fork();
    ASSERT_GE(agent, 0);
    if (agent == 0) {
        // Append mode keeps the output of earlier starts under the same root.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv;
        for (auto arg : args) argv.push_back(strdup(arg.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process; a failed
        // exec shows up as status 127 in wait_exit().
        _exit(127);
    }
}

peer_msg AgentHarness::receive(long mbox, int ms) {
    peer_msg m;
    auto end = clock_type::now() + std::chrono::milliseconds(ms);
    // The queue is tried at least once, even with ms at 0; an error ends the wait early and, like
    // a timeout, returns count 0.
    do {
        int n = ipc_receive(mbox, m.msg(), PEER_RECV_LIMIT, 1);
        if (n > 0) {
            m.count = n;
            return m;
        }
        if (n < 0) break;
        pause_briefly();
    } while (clock_type::now() < end);
    return m;
}

peer_msg AgentHarness::accept_connect(int code, int ms) {
    peer_msg m = receive(PEER_MAIN_MBOX, ms);
    // Without a message the code compared is 0, so a header that never arrived is not read.
    EXPECT_EQ(m.count > 0 ? m.cmd() : 0, C_CONNECT);
    if (m.count > 0 && m.cmd() == C_CONNECT) answer(m, code);
    return m;
}

void AgentHarness::answer(peer_msg &req, int code) {
    mail_msg r {};
    ASSERT_EQ(send_msg(req.msg()->mbox, code, &r, MAIL_HDR_SIZE, req.seq(), req.from()), 0);
}

int AgentHarness::send_agent(int cmd, const void *payload, int len, int s, int count) {
    int total = count ? count : MAIL_HDR_SIZE + len;
    // Sized for the larger of the two lengths, so a count shorter than the payload still leaves
    // room for the copy below, and a longer one sends zeros after it.
    std::vector<unsigned char> buf(std::max(total, MAIL_HDR_SIZE + len), 0);
    if (len) std::memcpy(buf.data() + MAIL_HDR_SIZE, payload, len);
    return send_msg(qid, cmd, reinterpret_cast<mail_msg *>(buf.data()), total, s, agent);
}

int AgentHarness::request(int cmd, const void *payload, int len) {
    // With seq starting at 1000, the first request carries 1001; replies bearing another number
    // are dropped, and each drop begins a fresh receive timeout.
    int s = ++seq;
    if (send_agent(cmd, payload, len, s) != 0) return 0;
    for (;;) {
        peer_msg r = receive(getpid());
        if (r.count == 0) return 0;
        if (r.seq() == s) return r.cmd();
    }
}

int AgentHarness::set(const std::string &obj, int item, int phase, const void *value, int len) {
    std::vector<unsigned char> p = set_payload(agent, obj.c_str(), item, phase, value, len);
    return request(C_SET, p.data(), static_cast<int>(p.size()));
}

void AgentHarness::command(const std::string &lines) {
    std::string tmp = root + "/commands.new";
    std::ofstream(tmp) << lines;
    // The temporary stream has already closed the file, so the rename puts complete text in place
    // before the signal is sent.
    std::filesystem::rename(tmp, root + "/commands");
    kill(agent, SIGUSR1);
}

int AgentHarness::wait_exit(int ms) {
    auto end = clock_type::now() + std::chrono::milliseconds(ms);
    do {
        int status = 0;
        pid_t r = waitpid(agent, &status, WNOHANG);
        if (r == agent) {
            // The child is reaped here, so forgetting its pid keeps TearDown from signalling a
            // number the system may reuse. After a timeout the pid stays set.
            agent = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        pause_briefly();
    } while (clock_type::now() < end);
    return -1;
}

std::string AgentHarness::agent_log() { return read_text_file(root + "/agent.log"); }

bool AgentHarness::wait_log(const std::string &needle, int ms) {
    auto end = clock_type::now() + std::chrono::milliseconds(ms);
    do {
        if (agent_log().find(needle) != std::string::npos) return true;
        pause_briefly();
    } while (clock_type::now() < end);
    return false;
}

std::string AgentHarness::obj_path(const std::string &name) { return registry_root() + "/" + name; }

int32_t AgentHarness::file_int(const std::string &name, int item) {
    mib_obj *img = read_obj(obj_path(name).c_str());
    if (!img) return -1;
    int32_t v = -1;
    // The cast also rejects negative indexes: -1 becomes 4294967295, which fails the comparison
    // and leaves the result at -1.
    if (static_cast<uint32_t>(item) < img->item_count) std::memcpy(&v, item_value(obj_items(img) + item), 4);
    std::free(img);
    return v;
}

std::string AgentHarness::file_text(const std::string &name, int item) {
    mib_obj *img = read_obj(obj_path(name).c_str());
    if (!img) return "?";
    std::string v = "?";
    if (static_cast<uint32_t>(item) < img->item_count) {
        const mib_item *it = obj_items(img) + item;
        const char *p = static_cast<const char *>(item_value(it));
        // The length is capped at max_size, so text filling its item without a NUL is not read
        // past the end.
        v.assign(p, strnlen(p, it->max_size));
    }
    std::free(img);
    return v;
}

// The simulated platform behind the seam: descriptors of simulated nodes,
// the ports' privilege, commands answered from the scenario, sleeps that
// take no time.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "common/log.h"
#include "common/paths.h"
#include "platform/backend.h"
#include "platform/sim/sim.h"

namespace vlxsim {
namespace {

// A command's answer as run_command gives it: its output cut to size - 1
// bytes, 0 when it could be started.
int answer_into(const command_reply &a, char *out, size_t size) {
    // The command's own exit status is not passed on here: a command that ran and failed still
    // gives 0 with its output.
    if (!a.started) return -1;
    // With size 0, out is not touched at all, which also keeps size - 1 from wrapping round.
    // Otherwise the result is ended by a null byte: 20 bytes of output into a size of 8 copy 7 and
    // put the null at out[7].
    if (size > 0) {
        size_t n = a.output.size() < size - 1 ? a.output.size() : size - 1;
        std::memcpy(out, a.output.data(), n);
        out[n] = '\0';
    }
    return 0;
}

// Keeps a table of simulated nodes keyed by real descriptor numbers, so a call on a number outside
// the table can go to the system instead (lseek, read, close). Port privilege, pipe statuses and
// the time slept are shared by all threads under lock_. Node handlers, faults and command answers
// come from the scenario functions; this class adds the order of checks and the errno that callers
// see.
class sim_plat_backend final : public plat_backend {
public:
    int open(const char *path, int flags) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        sim_node n;
        n.path = path;
        n.flags = flags;
        if (!find_node(n.path, &n)) {
            // Other device nodes do not exist here; plain files come from
            // under the root directory.
            if (in_dev(n.path)) return fail(ENOENT);
            return ::open(vlx_path(n.path).c_str(), flags);
        }
        // The node is known but marked absent, so it fails as a missing device would, before any
        // delay or fault is applied.
        if (node_absent(n.path)) return fail(ENOENT);
        slow_call(n.path, "open", -1);
        sim_fault f;
        if (fault_hits(n.path, "open", -1, &f)) return fail(f.err);
        // A real descriptor on /dev/null reserves the number, so the kernel cannot give it to
        // another file while the node is open, and close can release it normally.
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        nodes_[fd] = std::move(n);
        return fd;
    }

    // The directories of "/dev" hold the simulated nodes that open finds;
    // other directories are the files under the root directory.
    int list_dir(const char *dir, std::vector<std::string> *names) override {
        std::string d = dir;
        while (d.size() > 1 && d.back() == '/') d.pop_back();
        // The slash is added so that "/dev" itself counts as inside; in_dev matches only what
        // follows "/dev/".
        if (!in_dev(d + "/")) return list_real_dir(vlx_path(d), names);
        std::lock_guard<std::recursive_mutex> g(lock_);
        const std::string prefix = d + "/";
        std::set<std::string> found;
        for (const std::string &node : present_nodes()) {
            if (node.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string rest = node.substr(prefix.size());
            // Keeps only the first component below the directory, and the set drops repeats: with
            // nodes /dev/a/b and /dev/a/c, listing "/dev" gives "a" once. Names come out sorted.
            found.insert(rest.substr(0, rest.find('/')));
        }
        if (found.empty()) return fail(ENOENT);
        names->assign(found.begin(), found.end());
        return 0;
    }

    bool owns(int fd) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return nodes_.count(fd) != 0;
    }

    int close(int fd) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The entry goes before the number is freed, both under the lock, so a new file that gets
        // the same number is never taken for the old node. For a real file the erase finds
        // nothing.
        nodes_.erase(fd);
        return ::close(fd);
    }

    int ioctl(int fd, unsigned long request, unsigned long arg) override {
        std::unique_lock<std::recursive_mutex> g(lock_);
        sim_node *n = node(fd);
        if (!n) return -1;
        slow_call(n->path, "ioctl", long(request));
        sim_fault f;
        // A fault is looked up before the handler runs, so a hit leaves the node untouched. It
        // returns the fault's own result, which need not be -1.
        if (fault_hits(n->path, "ioctl", long(request), &f)) {
            errno = f.err;
            return f.result;
        }
        if (!n->ioctl) return fail(ENOTTY);
        // A request that does not wait runs under the lock on the stored node, so changes its
        // handler makes to the node are kept.
        if (!request_waits(*n, request)) return n->ioctl(*n, request, arg);
        // A waiting request works on a copy with the lock released, so other threads can use the
        // backend meanwhile, even to close this descriptor. Changes the handler makes to the copy
        // itself are dropped.
        sim_node waiting = *n;
        g.unlock();
        return waiting.ioctl(waiting, request, arg);
    }

    off_t lseek(int fd, off_t offset, int whence) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        sim_node *n = node(fd);
        if (!n) return ::lseek(fd, offset, whence);
        // SEEK_END has no meaning for a node without a size; it becomes -1 and is refused with
        // EINVAL, as is a position before 0. The old position then stays.
        off_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? n->pos + offset : -1;
        if (to < 0) return fail(EINVAL);
        n->pos = to;
        return to;
    }

    ssize_t read(int fd, void *buf, size_t count) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        sim_node *n = node(fd);
        if (!n) return ::read(fd, buf, count);
        slow_call(n->path, "read", -1);
        sim_fault f;
        if (fault_hits(n->path, "read", -1, &f)) {
            errno = f.err;
            return f.result;
        }
        if (!n->read) return fail(EINVAL);
        ssize_t got = n->read(*n, buf, count);
        // The handler sees the position before this read; it moves only by bytes delivered, so an
        // error or end of file leaves it in place.
        if (got > 0) n->pos += got;
        return got;
    }

    int iopl(int level) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (level < 0 || level > 3) return fail(EINVAL);
        sim_fault f;
        if (fault_hits("ports", "iopl", -1, &f)) return fail(f.err ? f.err : EPERM);
        // Levels 1 and 2 are stored but open no port; check_port asks for exactly 3.
        iopl_ = level;
        return 0;
    }

    int ioperm(unsigned long from, unsigned long num, int on) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The second test catches a sum that wraps. The end is exclusive: from 0xFFFF with num 1
        // gives 0x10000 and passes, num 2 does not. The loop below relies on this to stay inside
        // perm_.
        if (from + num > 0x10000 || from + num < from) return fail(EINVAL);
        sim_fault f;
        if (fault_hits("ports", "ioperm", long(from), &f)) return fail(f.err ? f.err : EPERM);
        for (unsigned long p = from; p < from + num; ++p) perm_[p] = on != 0;
        return 0;
    }

    uint8_t inb(uint16_t port) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        check_port(port);
        return port_in(port);
    }

    void outb(uint8_t value, uint16_t port) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        check_port(port);
        port_out(port, value);
    }

    int command(const char *cmd, char *out, size_t size) override {
        return answer_into(command_answer(cmd, "command"), out, size);
    }

    int run(const char *const argv[], char *out, size_t size) override {
        std::string text = argv[0];
        // Arguments are joined by single spaces up to the null entry, so the scenario matches a
        // line such as "/bin/uname -X". argv[0] must not be null.
        for (int i = 1; argv[i]; ++i) text += std::string(" ") + argv[i];
        return answer_into(command_answer(text, "run"), out, size);
    }

    FILE *popen(const char *cmd) override {
        command_reply a = command_answer(cmd, "pipe");
        if (!a.started) return nullptr;
        int fd = memfd_create("vlxsim-command", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        // The whole answer is written ahead and the position put back to 0, so the reader starts
        // at its first byte and meets end of file after its last.
        if (write(fd, a.output.data(), a.output.size()) != ssize_t(a.output.size()) || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return nullptr;
        }
        FILE *fp = fdopen(fd, "r");
        if (!fp) {
            ::close(fd);
            return nullptr;
        }
        std::lock_guard<std::recursive_mutex> g(lock_);
        // The exit status waits here for pclose; the entry also marks the stream as this backend's
        // own. From fdopen on, the descriptor belongs to fp.
        pipes_[fp] = a.status;
        return fp;
    }

    bool owns(FILE *fp) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return pipes_.count(fp) != 0;
    }

    int pclose(FILE *fp) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = pipes_.find(fp);
        if (it == pipes_.end()) return fail(ECHILD);
        int status = it->second;
        pipes_.erase(it);
        fclose(fp);
        // Puts the exit code where wait statuses carry it: 3 becomes 0x300, from which WEXITSTATUS
        // gives 3.
        return (status & 0xFF) << 8;
    }

    void sleep(unsigned seconds) override {
        {
            std::lock_guard<std::recursive_mutex> g(lock_);
            slept_ += seconds;
        }
        journal({{"kind", "sleep"}, {"seconds", seconds}});
    }

    time_t time() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        const json clock = section("clock");
        // With "now" set the clock stands still except for sleeps: now 1000 and a sleep of 30 give
        // 1030. Without it the real clock runs and the sleeps are added on top.
        time_t base = clock.is_object() && clock.contains("now") ? time_t(num(clock["now"])) : ::time(nullptr);
        return base + time_t(slept_);
    }

    uid_t getuid() override { return uid_t(num(field(section("user"), "uid"))); }
    uid_t geteuid() override {
        const json user = section("user");
        return uid_t(num(field(user, user.contains("euid") ? "euid" : "uid")));
    }

    int bios32_find(uint32_t dir_entry, uint32_t service, pcibios_service *out) override {
        uint32_t s[3] = {};
        int al = vlxsim::bios32_find(dir_entry, service, s);
        if (al == BIOS32_FOUND) *out = pcibios_service{s[0], s[1], s[2]};
        return al;
    }

    int pcibios_call(const pcibios_service &svc, pcibios_regs *r, void *route, uint16_t *route_size) override {
        const uint32_t s[3] = {svc.base, svc.length, svc.offset};
        // edi comes before esi in this array; the copy back below must keep the same order. The
        // registers are copied back whatever ah says.
        uint32_t regs[6] = {r->eax, r->ebx, r->ecx, r->edx, r->edi, r->esi};
        int ah = vlxsim::pcibios_call(s, regs, &r->es, route, route_size);
        r->eax = regs[0]; r->ebx = regs[1]; r->ecx = regs[2];
        r->edx = regs[3]; r->edi = regs[4]; r->esi = regs[5];
        return ah;
    }

    pcibios_stop pcibios_reach(pcibios_access *out) override { return pcibios_reach_steps(*this, out); }

    // What a restart of the platform forgets; open nodes stay.
    void restart() {
        std::lock_guard<std::recursive_mutex> g(lock_);
        iopl_ = 0;
        perm_.reset();
        slept_ = 0;
    }

private:
    static bool in_dev(const std::string &path) { return path.rfind("/dev/", 0) == 0; }

    // The caller must hold lock_ while it uses the pointer; it stays valid until that descriptor
    // is erased, since map entries do not move.
    sim_node *node(int fd) {
        auto it = nodes_.find(fd);
        if (it == nodes_.end()) {
            errno = EBADF;
            return nullptr;
        }
        return &it->second;
    }

    // A port access without privilege faults, as the processor makes it.
    void check_port(uint16_t port) {
        if (iopl_ == 3 || perm_[port]) return;
        log_printf(stderr, "simulated platform: port 0x%x accessed without I/O privilege\n", port);
        raise(SIGSEGV);
    }

    // Recursive, so that a handler called under it can call back into this class on the same
    // thread without a deadlock.
    std::recursive_mutex lock_;
    std::map<int, sim_node> nodes_;
    std::map<FILE *, int> pipes_;
    int iopl_ = 0;
    std::bitset<0x10000> perm_;
    unsigned long slept_ = 0;
};

// Null until sim_backend has run, so the functions below can look for a backend without creating
// one.
std::atomic<sim_plat_backend *> made{nullptr};

}  // namespace
}  // namespace vlxsim

plat_backend &sim_backend(const char *path) {
    // Never destroyed: descriptor holders of static duration close their
    // nodes through it at exit.
    static vlxsim::sim_plat_backend *b = new vlxsim::sim_plat_backend;
    // Runs on each call, not just the first: a later call with another path changes the scenario
    // but returns the same object, with its open nodes.
    vlxsim::use_scenario(path);
    vlxsim::made = b;
    return *b;
}

plat_backend *sim_backend_if_made() { return vlxsim::made.load(); }

void sim_backend_reset() {
    // With no backend made yet there is nothing to restart, but the scenario, fault counts and
    // requests are still forgotten.
    if (vlxsim::sim_plat_backend *b = vlxsim::made.load()) b->restart();
    vlxsim::forget_scenario();
    vlxsim::forget_fault_hits();
    vlxsim::forget_requests();
}

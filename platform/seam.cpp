// Chooses the backend once, at the first call, and forwards to it.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/backend.h"
#include "platform/platform.h"

namespace {
std::mutex choice_lock;
// Null until a call needs a backend. Written only under choice_lock but also read without it,
// hence the release store paired with an acquire load.
std::atomic<plat_backend *> chosen{nullptr};

plat_backend &backend() {
    if (plat_backend *b = chosen.load(std::memory_order_acquire)) return *b;
    std::lock_guard<std::mutex> g(choice_lock);
    // Checked again under the lock, because another thread may have chosen while this one waited.
    // Relaxed is enough here, as the mutex already orders the access.
    plat_backend *b = chosen.load(std::memory_order_relaxed);
    if (!b) {
        const char *scenario = std::getenv(PLAT_SCENARIO_ENV);
        // An unset variable and an empty one both select the real backend.
        b = scenario && *scenario ? &sim_backend(scenario) : &real_backend();
        chosen.store(b, std::memory_order_release);
    }
    return *b;
}

// A descriptor or stream belongs to the backend that made it, whatever the
// environment says when it is closed.
plat_backend &owner_of(int fd) {
    // A null result, or a descriptor the simulator does not own, sends the call to the real
    // backend. The lookup does not go through backend(), so it never makes the choice.
    plat_backend *sim = sim_backend_if_made();
    return sim && sim->owns(fd) ? *sim : real_backend();
}
plat_backend &owner_of(FILE *fp) {
    plat_backend *sim = sim_backend_if_made();
    return sim && sim->owns(fp) ? *sim : real_backend();
}
}  // namespace

// Asking makes the choice if none was made yet, so the environment is read here too.
bool plat_simulated() { return &backend() != &real_backend(); }

// Forgets the choice, so the next call through backend() reads the environment again.
void plat_reset() {
    std::lock_guard<std::mutex> g(choice_lock);
    chosen.store(nullptr, std::memory_order_release);
    if (sim_backend_if_made()) sim_backend_reset();
}

int plat_open(const char *path, int flags) { return backend().open(path, flags); }
int plat_close(int fd) { return owner_of(fd).close(fd); }
int plat_list_dir(const char *dir, std::vector<std::string> *names) { return backend().list_dir(dir, names); }
int plat_ioctl(int fd, unsigned long request, unsigned long arg) { return owner_of(fd).ioctl(fd, request, arg); }
off_t plat_lseek(int fd, off_t offset, int whence) { return owner_of(fd).lseek(fd, offset, whence); }
ssize_t plat_read(int fd, void *buf, size_t count) { return owner_of(fd).read(fd, buf, count); }

int plat_iopl(int level) { return backend().iopl(level); }
int plat_ioperm(unsigned long from, unsigned long num, int on) { return backend().ioperm(from, num, on); }
uint8_t plat_inb(uint16_t port) { return backend().inb(port); }
void plat_outb(uint8_t value, uint16_t port) { backend().outb(value, port); }

int plat_command(const char *cmd, char *out, size_t size) { return backend().command(cmd, out, size); }
int plat_run(const char *const argv[], char *out, size_t size) {
    // Only an absolute program path is accepted: "/bin/ls" passes, while "ls", an empty name or an
    // empty argv fails with EINVAL before a backend is chosen.
    if (!argv || !argv[0] || argv[0][0] != '/') {
        errno = EINVAL;
        return -1;
    }
    return backend().run(argv, out, size);
}
FILE *plat_popen(const char *cmd) { return backend().popen(cmd); }
int plat_pclose(FILE *fp) { return owner_of(fp).pclose(fp); }
uid_t plat_getuid() { return backend().getuid(); }
uid_t plat_geteuid() { return backend().geteuid(); }

void plat_sleep(unsigned seconds) { backend().sleep(seconds); }
time_t plat_time() { return backend().time(); }

int bios32_service_find(uint32_t dir_entry, uint32_t service, pcibios_service *svc) {
    return backend().bios32_find(dir_entry, service, svc);
}

pcibios_stop pcibios_reach(pcibios_access *out) {
    *out = pcibios_access{};
    return backend().pcibios_reach(out);
}

int pcibios_installed(const pcibios_service &svc, pcibios_regs *regs) {
    *regs = pcibios_regs{};
    // Must follow the clear above, which would wipe it. The caller's regs then hold whatever the
    // backend returns.
    regs->eax = PCIBIOS_INSTALLED;
    return backend().pcibios_call(svc, regs, nullptr, nullptr);
}

namespace {
// One configuration read; the value comes back in ECX.
int config_read(const pcibios_service &svc, uint16_t fn, uint8_t bus, uint8_t devfn, uint16_t reg, uint32_t *ecx) {
    pcibios_regs r{};
    r.eax = fn;
    // The bus goes in BH and devfn in BL: bus 2 with devfn 0x18 gives 0x0218.
    r.ebx = uint32_t(bus) << 8 | devfn;
    r.edi = reg;
    int ah = backend().pcibios_call(svc, &r, nullptr, nullptr);
    *ecx = r.ecx;
    return ah;
}
}  // namespace

int pcibios_read_config_word(const pcibios_service &svc, uint8_t bus, uint8_t devfn, uint16_t reg,
                             uint16_t *value) {
    // Needs no initial value, since config_read stores it whatever the status. The caller must
    // therefore check the returned status before using the value, which is cut to its low 16 bits:
    // 0x12345678 gives 0x5678.
    uint32_t ecx;
    int ah = config_read(svc, PCIBIOS_READ_CONFIG_WORD, bus, devfn, reg, &ecx);
    *value = uint16_t(ecx);
    return ah;
}

int pcibios_read_config_dword(const pcibios_service &svc, uint8_t bus, uint8_t devfn, uint16_t reg,
                              uint32_t *value) {
    return config_read(svc, PCIBIOS_READ_CONFIG_DWORD, bus, devfn, reg, value);
}

// buf and size go straight to the backend and the local registers are dropped, so the caller sees
// only the returned status and what the backend left in those two.
int pcibios_irq_routing(const pcibios_service &svc, uint16_t es, void *buf, uint16_t *size) {
    pcibios_regs r{};
    r.eax = PCIBIOS_IRQ_ROUTING;
    r.es = es;
    return backend().pcibios_call(svc, &r, buf, size);
}

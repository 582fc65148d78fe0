// A self-contained mutation fuzzer with a fixed seed: the same run every
// time, so a short run belongs in the tests and a long one finds what the
// short one does not. Each input is a few mutations of a seed or of an
// earlier input. A crash writes the input that caused it to a file and
// ends the run with status 70.
//
//   PROGRAM [--runs N] [--seed S]
//
// prints the inputs tried (and how many got past the first check into the
// code behind it), the crashes and the peak resident set size.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"

namespace {

// The input being tried, for the crash handler.
fuzz_input current;
char crash_file[64];

void on_crash(int sig) {
    int fd = open(crash_file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ssize_t ignored = write(fd, current.data(), current.size());
        (void)ignored;
        close(fd);
    }
    const char msg[] = "crash: the input is in the file named by the run's first line\n";
    ssize_t ignored = write(2, msg, sizeof msg - 1);
    (void)ignored;
    signal(sig, SIG_DFL);
    _exit(70);
}

struct rng {
    uint64_t s;
    uint64_t next() {  // xorshift64*
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 2685821657736338717ull;
    }
    size_t below(size_t n) { return n ? static_cast<size_t>(next() % n) : 0; }
};

// Values that sit on the edges of the fields the parsers read.
constexpr uint32_t EDGES[] = {0, 1, 2, 3, 0x7F, 0x80, 0xFF, 20, 21, 30, 31, 39, 40, 64, 65, 255, 256, 257, 404,
                              2048, 4096, 4097, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

void mutate(fuzz_input &in, rng &r, size_t max_len) {
    // Most mutations keep the size: a record's size is the first thing its
    // parser checks, and most inputs should get past it.
    const size_t op = r.below(16);
    switch (op < 12 ? op % 5 == 4 ? 7 : op % 5 : 4 + op % 3) {
    case 0:  // flip a bit
        if (!in.empty()) in[r.below(in.size())] ^= static_cast<uint8_t>(1u << r.below(8));
        break;
    case 1:  // a random byte
        if (!in.empty()) in[r.below(in.size())] = static_cast<uint8_t>(r.next());
        break;
    case 2:    // an edge value as a little-endian word, half-word or byte
    case 3: {
        if (in.empty()) break;
        uint32_t v = EDGES[r.below(std::size(EDGES))];
        size_t width = size_t{1} << r.below(3);
        size_t at = r.below(in.size());
        for (size_t i = 0; i < width && at + i < in.size(); ++i) in[at + i] = static_cast<uint8_t>(v >> (8 * i));
        break;
    }
    case 4:  // insert random bytes
        if (in.size() < max_len) {
            size_t n = 1 + r.below(16);
            size_t at = r.below(in.size() + 1);
            for (size_t i = 0; i < n; ++i) in.insert(in.begin() + static_cast<long>(at), static_cast<uint8_t>(r.next()));
        }
        break;
    case 5:  // erase a run
        if (!in.empty()) {
            size_t at = r.below(in.size());
            size_t n = 1 + r.below(std::min<size_t>(in.size() - at, 64));
            in.erase(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n));
        }
        break;
    case 6:  // cut short
        if (!in.empty()) in.resize(r.below(in.size()));
        break;
    default:  // copy a block over another place
        if (in.size() > 8) {
            size_t n = 1 + r.below(std::min<size_t>(in.size() / 2, 64));
            size_t from = r.below(in.size() - n), to = r.below(in.size() - n);
            std::memmove(in.data() + to, in.data() + from, n);
        }
        break;
    }
    if (in.size() > max_len) in.resize(max_len);
}

}  // namespace

int main(int argc, char **argv) {
    uint64_t runs = 20000, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0) seed = std::strtoull(argv[i + 1], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--seed S]\n", argv[0]);
            return 2;
        }
    }
    const char *name = std::strrchr(argv[0], '/');
    name = name ? name + 1 : argv[0];
    std::snprintf(crash_file, sizeof crash_file, "crash-%s-%llu", name, static_cast<unsigned long long>(seed));
    std::printf("%s: seed %llu, %llu inputs; a crashing input goes to %s\n", name,
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(runs), crash_file);
    std::fflush(stdout);

    fuzz_setup();
    const std::vector<fuzz_input> seeds = fuzz_seeds();
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, on_crash);

    // What the code under test writes would drown the report.
    int saved_out = dup(1), saved_err = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);

    rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    const size_t POOL = seeds.size() + 64;
    std::vector<fuzz_input> pool = seeds;
    const auto start = std::chrono::steady_clock::now();
    uint64_t tried = 0, reached = 0;
    for (; tried < runs; ++tried) {
        current = r.below(2) ? seeds[r.below(seeds.size())] : pool[r.below(pool.size())];
        for (size_t m = 1 + r.below(8); m > 0; --m) mutate(current, r, fuzz_max_len());
        reached += fuzz_one(current.data(), current.size());
        // Mutants become starting points too, so changes pile up.
        if (pool.size() < POOL) pool.push_back(current);
        else if (r.below(4) == 0) pool[seeds.size() + r.below(POOL - seeds.size())] = current;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%s: %llu inputs tried (%llu past the first check), 0 crashes, peak RSS %ld kB, %.1f s\n", name,
                static_cast<unsigned long long>(tried), static_cast<unsigned long long>(reached), ru.ru_maxrss,
                seconds);
    return 0;
}

#include "ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback.h"

namespace testports {

namespace {

// Ports handed out by free_port_base() are bound by their users only later,
// so test programs running side by side could pick the same ones. Each
// program claims its ports under names in the abstract socket namespace,
// held until it exits.
bool claim(uint16_t port) {
    int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string name = "vlxtest-udp-port-" + std::to_string(port);
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(s, reinterpret_cast<sockaddr *>(&a), len) != 0) {
        close(s);
        return false;
    }
    static std::vector<int> held;  // for the life of the program
    held.push_back(s);
    return true;
}

}  // namespace

int bound_udp_socket(uint16_t port) {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in a = loopback_address(port);
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    return s;
}

uint16_t free_udp_port() {
    int s = bound_udp_socket(0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

uint16_t free_port_base(std::initializer_list<int> offsets) {
    std::mt19937 rng(static_cast<unsigned>(getpid()) * 2654435761u ^
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Below the kernel's ephemeral ports and clear of the fixed ports tests
    // hold with fixed_port_hold (25375 and 26000 and up).
    std::uniform_int_distribution<int> pick(20000, 24900);
    for (int attempt = 0; attempt < 500; ++attempt) {
        uint16_t base = static_cast<uint16_t>(pick(rng));
        std::vector<int> held;
        bool all = true;
        for (int off : offsets) {
            int s = bound_udp_socket(static_cast<uint16_t>(base + off));
            if (s < 0) {
                all = false;
                break;
            }
            held.push_back(s);
        }
        for (int s : held) close(s);
        if (!all) continue;
        for (int off : offsets) all = all && claim(static_cast<uint16_t>(base + off));
        if (all) return base;
    }
    throw std::runtime_error("no free block of ports");
}

fixed_port_hold::fixed_port_hold(uint16_t port) {
    std::string path = "/tmp/vlxtest-fixed-port-" + std::to_string(port) + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

fixed_port_hold::~fixed_port_hold() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace testports

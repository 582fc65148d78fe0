// Loopback UDP ports for tests that run side by side: free ones, claimed for
// the life of the test program, and fixed ones held one program at a time.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace testports {

// A socket bound to 127.0.0.1:port (0: any free port), or -1.
int bound_udp_socket(uint16_t port);

// A UDP port on 127.0.0.1 that was free when asked.
uint16_t free_udp_port();

// A base port such that base + each offset is free on 127.0.0.1, taken from
// below the kernel's range of ephemeral ports and claimed for the life of
// this program, so no other test program picks it.
uint16_t free_port_base(std::initializer_list<int> offsets);

// Holds a fixed port (one a test must use as it stands) for as long as the
// object lives: test programs asking for the same port wait for each other.
class fixed_port_hold {
public:
    explicit fixed_port_hold(uint16_t port);
    ~fixed_port_hold();
    fixed_port_hold(const fixed_port_hold &) = delete;
    fixed_port_hold &operator=(const fixed_port_hold &) = delete;

private:
    int fd_;
};

}  // namespace testports

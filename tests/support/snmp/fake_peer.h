// A stand-in Peer Manager for the module's tests: one UDP socket on
// 127.0.0.1, registrations of its groups, and answers to requests from a small
// table of objects, the way the Peer Manager answers (Counter, INTEGER, OCTET
// STRING and OBJECT IDENTIFIER values; the error reply when there is none,
// and the wrongType one for a SET whose value is not of the object's type).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ext_datagram.h"

namespace snmptest {

using Oid = std::vector<uint32_t>;

class FakePeer {
public:
    struct Object {
        uint32_t value_type = EXT_VAL_INTEGER;
        int32_t integer = 0;
        std::string data;  // octets, or the OID's words
        bool writable = false;
        Oid named_as;  // a damaged object: the OID its GETNEXT answer names
    };
    static Object integer(int32_t v, bool writable = false);
    static Object counter(uint32_t v, bool writable = false);
    static Object octets(const std::string &v, bool writable = false);
    static Object object_id(const Oid &v, bool writable = false);

    // A datagram the peer received.
    struct Seen {
        uint8_t code = 0;
        uint16_t from_port = 0;
        uint32_t kind = 0;
        Oid oid;
        int32_t integer = 0;
        std::string data;
        uint32_t data_len = 0;
        uint32_t value_type = 0;  // of a SET: the type the manager sent
    };

    // Binds 127.0.0.1:`port`; registrations name this port and `groups`.
    FakePeer(uint16_t base_port, uint16_t port, std::vector<uint32_t> groups, uint32_t pid = 4242,
             const std::string &name = "Storage_Peer");
    ~FakePeer();
    FakePeer(const FakePeer &) = delete;
    FakePeer &operator=(const FakePeer &) = delete;

    uint16_t port() const { return port_; }

    void register_groups();
    void unregister_group(uint32_t group);
    void set_pid(uint32_t pid);
    // Sends `d` (404 bytes, or `len` of them) to the module from this socket.
    void send(const ext_datagram &d, size_t len = sizeof(ext_datagram));

    void put(const Oid &oid, const Object &obj);
    Object get(const Oid &oid);

    // Holding: requests are recorded but not answered until release().
    void hold(bool on);
    // Answers the held requests in their order (`count` of them; -1: all).
    void release(int count = -1);

    std::vector<Seen> seen();
    std::vector<Seen> requests();  // the EXT_REQUEST datagrams only
    void clear_seen();
    // Waits until `ready` holds for what was seen; false after `timeout_ms`.
    bool wait_for(const std::function<bool(const std::vector<Seen> &)> &ready, int timeout_ms = 5000);

    // The reply the peer would send for a request (exposed for tests that
    // craft their own).
    ext_datagram answer(const Seen &req);

private:
    void run();
    void on_datagram(const ext_datagram &d, uint16_t from_port);
    ext_datagram registration(uint32_t group) const;
    void send_to_module(const ext_datagram &d, size_t len);

    uint16_t base_;
    uint16_t port_;
    std::vector<uint32_t> groups_;
    std::atomic<uint32_t> pid_;
    std::string name_;
    int sock_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<Oid, Object> objects_;
    std::vector<Seen> seen_;
    std::vector<Seen> held_;
    bool holding_ = false;
    std::thread thread_;
};

// The reply datagram of an answer, for tests that send replies themselves.
ext_datagram reply_datagram(const Oid &oid, uint32_t value_type, int32_t integer, const std::string &data);

}  // namespace snmptest

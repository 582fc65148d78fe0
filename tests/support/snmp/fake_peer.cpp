/*
 * Plays a peer on one UDP socket: a background thread polls it, records each full-sized datagram
 * and answers requests from a table of objects, while the test's thread fills the table, sends
 * registrations and inspects what arrived. The table, the record and the queue of held requests
 * are shared under mu_, and cv_ wakes a waiting test after each arrival. A request is either
 * answered at once by the background thread or queued until release() answers it on the caller's
 * thread; both ways go through answer(). Replies go to the base port, not to the port a request
 * came from.
 */
#include "snmp/fake_peer.h"

#include "loopback.h"
#include "extension/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace snmptest {

namespace {

// The OID's arcs as raw 32-bit words in this machine's byte order, four bytes each: {1, 3} gives 8
// bytes. The empty case is kept away from memcpy, since an empty vector's data() may be null.
std::string words(const Oid &oid) {
    std::string s(4 * oid.size(), '\0');
    if (!oid.empty()) std::memcpy(s.data(), oid.data(), s.size());
    return s;
}

}  // namespace

// An OID or data beyond the datagram's capacity is cut without notice. data_len counts bytes, not
// arcs, so an OBJECT IDENTIFIER value of two arcs has 8; for the integer types `data` is ignored
// and the length is 4.
ext_datagram reply_datagram(const Oid &oid, uint32_t value_type, int32_t integer, const std::string &data) {
    ext_datagram d = ext::blank_datagram(EXT_REPLY);
    size_t n = std::min<size_t>(oid.size(), EXT_MAX_OID);
    std::copy_n(oid.begin(), n, d.v.oid);
    d.v.oid_len = static_cast<uint32_t>(n);
    d.v.value_type = value_type;
    if (value_type == EXT_VAL_INTEGER || value_type == EXT_VAL_COUNTER) {
        d.v.integer = integer;
        d.v.data_len = 4;
    } else if (value_type != EXT_VAL_ERROR) {
        size_t len = std::min<size_t>(data.size(), EXT_MAX_DATA);
        std::memcpy(d.v.data, data.data(), len);
        d.v.data_len = static_cast<uint32_t>(len);
    } else {
        d.v.integer = integer;  // why a SET failed
    }
    return d;
}

FakePeer::Object FakePeer::integer(int32_t v, bool writable) { return {EXT_VAL_INTEGER, v, "", writable, {}}; }
// The counter keeps its 32 bits in the signed field: 4294967295 is stored as -1 and goes out with
// the same bits.
FakePeer::Object FakePeer::counter(uint32_t v, bool writable) {
    return {EXT_VAL_COUNTER, static_cast<int32_t>(v), "", writable, {}};
}
FakePeer::Object FakePeer::octets(const std::string &v, bool writable) {
    return {EXT_VAL_OCTETS, 0, v, writable, {}};
}
FakePeer::Object FakePeer::object_id(const Oid &v, bool writable) {
    return {EXT_VAL_OID, 0, words(v), writable, {}};
}

FakePeer::FakePeer(uint16_t base_port, uint16_t port, std::vector<uint32_t> groups, uint32_t pid,
                   const std::string &name)
    : base_(base_port), port_(port), groups_(std::move(groups)), pid_(pid), name_(name) {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback_address(port_);
    if (bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        // The destructor does not run when the constructor throws, so the socket is closed here.
        close(sock_);
        throw std::runtime_error("fake peer cannot bind port " + std::to_string(port_));
    }
    // Started last, once the socket is bound and every other member is ready, because run() uses
    // them at once.
    thread_ = std::thread([this] { run(); });
}

FakePeer::~FakePeer() {
    stop_ = true;
    // Joined before the close, so that run() never polls a closed descriptor; it notices stop_
    // within about 20 ms when idle.
    thread_.join();
    close(sock_);
}

void FakePeer::send_to_module(const ext_datagram &d, size_t len) {
    sockaddr_in to = loopback_address(base_);
    sendto(sock_, &d, len, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

void FakePeer::send(const ext_datagram &d, size_t len) { send_to_module(d, len); }

ext_datagram FakePeer::registration(uint32_t group) const {
    ext_datagram d = ext::blank_datagram(EXT_REGISTER);
    std::strncpy(d.reg.name, name_.c_str(), sizeof d.reg.name - 1);
    d.reg.port = port_;
    d.reg.group = group;
    d.reg.pid = pid_;
    return d;
}

void FakePeer::register_groups() {
    for (uint32_t g : groups_) send_to_module(registration(g), sizeof(ext_datagram));
}

void FakePeer::unregister_group(uint32_t group) {
    ext_datagram d = ext::blank_datagram(EXT_UNREGISTER);
    // An unregistration carries its group in v.kind, whereas a registration has reg.group.
    d.v.kind = group;
    send_to_module(d, sizeof d);
}

void FakePeer::set_pid(uint32_t pid) { pid_ = pid; }

void FakePeer::put(const Oid &oid, const Object &obj) {
    std::lock_guard<std::mutex> lock(mu_);
    objects_[oid] = obj;
}

FakePeer::Object FakePeer::get(const Oid &oid) {
    std::lock_guard<std::mutex> lock(mu_);
    // Returns a copy, with the value of the latest SET; an OID that was never put throws
    // std::out_of_range.
    return objects_.at(oid);
}

void FakePeer::hold(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    // Turning holding off affects later requests only; those already queued still wait for
    // release().
    holding_ = on;
}

void FakePeer::release(int count) {
    std::vector<Seen> now;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // With three held, a count of 2 answers the first two and leaves one, 5 answers all three,
        // and so does any negative count.
        size_t n = count < 0 ? held_.size() : std::min<size_t>(held_.size(), static_cast<size_t>(count));
        now.assign(held_.begin(), held_.begin() + static_cast<long>(n));
        held_.erase(held_.begin(), held_.begin() + static_cast<long>(n));
    }
    // Sent after the lock is dropped, since answer() takes mu_ itself and the mutex is not
    // recursive.
    for (const auto &req : now) {
        ext_datagram d = answer(req);
        send_to_module(d, sizeof d);
    }
}

std::vector<FakePeer::Seen> FakePeer::seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
}

std::vector<FakePeer::Seen> FakePeer::requests() {
    std::vector<Seen> out;
    for (const auto &s : seen())
        if (s.code == EXT_REQUEST) out.push_back(s);
    return out;
}

void FakePeer::clear_seen() {
    std::lock_guard<std::mutex> lock(mu_);
    seen_.clear();
}

bool FakePeer::wait_for(const std::function<bool(const std::vector<Seen> &)> &ready, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    // `ready` runs with mu_ held, so it must judge by its argument alone; calling seen() or
    // another locking method from it would deadlock.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ready(seen_); });
}

ext_datagram FakePeer::answer(const Seen &req) {
    std::lock_guard<std::mutex> lock(mu_);
    const ext_datagram error = reply_datagram({}, EXT_VAL_ERROR, 0, "");
    switch (req.kind) {
    case EXT_KIND_GET: {
        auto it = objects_.find(req.oid);
        if (it == objects_.end()) return error;
        return reply_datagram(req.oid, it->second.value_type, it->second.integer, it->second.data);
    }
    case EXT_KIND_GETNEXT: {
        // Vectors compare arc by arc, which is OID order, so upper_bound finds the first object
        // strictly after the requested OID, whether or not that OID exists itself.
        auto it = objects_.upper_bound(req.oid);
        if (it == objects_.end()) return error;
        // As the Peer Manager: an answer in another group than a request
        // inside a group is no answer.
        if (req.oid.size() > 8 && it->first[7] != req.oid[7]) return error;
        const Oid &named = it->second.named_as.empty() ? it->first : it->second.named_as;
        return reply_datagram(named, it->second.value_type, it->second.integer, it->second.data);
    }
    case EXT_KIND_SET: {
        auto it = objects_.find(req.oid);
        if (it == objects_.end() || !it->second.writable) return error;
        Object &o = it->second;
        if (req.value_type != o.value_type) return reply_datagram({}, EXT_VAL_ERROR, EXT_SET_WRONG_TYPE, "");
        if (o.value_type == EXT_VAL_INTEGER || o.value_type == EXT_VAL_COUNTER) o.integer = req.integer;
        else o.data = req.data.substr(0, req.data_len);
        ext_datagram echo = reply_datagram(req.oid, o.value_type, req.integer, req.data.substr(0, req.data_len));
        // The echo repeats the length the request claimed, replacing the one reply_datagram worked
        // out, such as the fixed 4 of an integer.
        echo.v.data_len = req.data_len;
        return echo;
    }
    default:  // the discard request and unknown kinds: INTEGER 0
        return reply_datagram(req.oid, EXT_VAL_INTEGER, 0, "");
    }
}

void FakePeer::on_datagram(const ext_datagram &d, uint16_t from_port) {
    Seen s;
    s.code = d.code;
    s.from_port = from_port;
    bool reregister = false, answer_now = false;
    if (d.code == EXT_REQUEST) {
        s.kind = d.v.kind;
        s.oid.assign(d.v.oid, d.v.oid + std::min<uint32_t>(d.v.oid_len, EXT_MAX_OID));
        s.integer = d.v.integer;
        // The whole data area is kept, with data_len as received and not clamped, so a test can
        // see bytes beyond the stated length; answer() applies the length when it stores a SET.
        s.data.assign(reinterpret_cast<const char *>(d.v.data), EXT_MAX_DATA);
        s.data_len = d.v.data_len;
        s.value_type = d.v.value_type;
    }
    {
        // Recording and the choice between holding and answering share one lock, so hold() takes
        // effect between two datagrams. The sending waits until the lock is released because
        // answer() locks again.
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(s);
        if (d.code == EXT_REREGISTER) reregister = true;
        if (d.code == EXT_REQUEST) {
            if (holding_) held_.push_back(s);
            else answer_now = true;
        }
    }
    // Waiters wake before the reply goes out, so a request that has been seen may not have been
    // answered yet.
    cv_.notify_all();
    if (reregister) {
        // As the Peer Manager: every group unregistered, then registered.
        for (uint32_t g : groups_) unregister_group(g);
        register_groups();
    }
    if (answer_now) {
        ext_datagram r = answer(s);
        send_to_module(r, sizeof r);
    }
}

void FakePeer::run() {
    while (!stop_) {
        pollfd p{sock_, POLLIN, 0};
        // The short time-out lets the loop look at stop_ regularly even when nothing arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        unsigned char buf[EXT_RECV_BUFFER];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(sock_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // Shorter datagrams are dropped without being recorded; of longer ones only the first
        // sizeof(ext_datagram) bytes are used.
        if (n < static_cast<ssize_t>(sizeof(ext_datagram))) continue;
        ext_datagram d;
        std::memcpy(&d, buf, sizeof d);
        on_datagram(d, ntohs(from.sin_port));
    }
}

}  // namespace snmptest

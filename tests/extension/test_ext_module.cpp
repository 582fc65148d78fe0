// Our module in the machine's snmpd, against stand-in Peer Managers: what a
// manager sees through the daemon, and which datagrams reach the peer.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "loopback.h"
#include "extension/wire.h"
#include "snmp/client.h"
#include "snmp/fake_peer.h"
#include "snmp/snmpd.h"
#include "scoped_root.h"
#include "wait_bounds.h"
#include "wait_stats.h"

using namespace snmptest;
using namespace std::chrono_literals;

namespace {

Oid ent(std::initializer_list<uint32_t> rest) {
    Oid o = {1, 3, 6, 1, 4, 1, 32473};
    o.insert(o.end(), rest);
    return o;
}

const Oid SYS_UPTIME = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const Oid SYS_DESCR = {1, 3, 6, 1, 2, 1, 1, 1, 0};

// A datagram socket of our own on a loopback address.
struct Socket {
    int fd = -1;
    uint16_t port = 0;
    explicit Socket(const char *address, uint16_t want_port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(want_port);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Socket() { close(fd); }
    void send_to(uint16_t to_port, const ext_datagram &d, size_t len = sizeof(ext_datagram)) {
        sockaddr_in to = loopback_address(to_port);
        sendto(fd, &d, len, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
};

ext_datagram registration(uint16_t port, uint32_t group, uint32_t pid = 77) {
    ext_datagram d = ext::blank_datagram(EXT_REGISTER);
    std::strcpy(d.reg.name, "Storage_Peer");
    d.reg.port = port;
    d.reg.group = group;
    d.reg.pid = pid;
    return d;
}

std::vector<uint32_t> kinds(const std::vector<FakePeer::Seen> &seen) {
    std::vector<uint32_t> k;
    for (const auto &s : seen) {
        if (s.code == EXT_REQUEST) k.push_back(s.kind);
    }
    return k;
}

size_t request_count(const std::vector<FakePeer::Seen> &seen) { return kinds(seen).size(); }

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A storage-like peer serving groups 3 and 5 at base + 3 and a server-like
// peer serving group 1 at base + 1, both running before snmpd starts.
class ExtModule : public ::testing::Test {
protected:
    scoped_root root;
    uint16_t base = free_port_base({0, 1, 3});
    std::unique_ptr<FakePeer> storage;
    std::unique_ptr<FakePeer> server;
    std::unique_ptr<Snmpd> snmpd;
    std::string debug_tokens;  // of the daemon started by start()

    void SetUp() override {
        storage = std::make_unique<FakePeer>(base, base + 3, std::vector<uint32_t>{3, 5}, 3003);
        server = std::make_unique<FakePeer>(base, base + 1, std::vector<uint32_t>{1}, 1001, "Server_Peer");
        storage->put(ent({3, 1, 1, 0}), FakePeer::counter(7, true));
        storage->put(ent({3, 1, 2, 0}), FakePeer::integer(-5, true));
        storage->put(ent({3, 2, 1, 4, 1}), FakePeer::octets("first", true));
        storage->put(ent({3, 2, 1, 4, 2}), FakePeer::octets(std::string("\0\x01\xff", 3)));
        storage->put(ent({3, 2, 1, 5, 1}), FakePeer::object_id(ent({3, 9}), true));
        storage->put(ent({5, 1, 1, 0}), FakePeer::integer(2));
        storage->put(ent({5, 2, 1, 1}), FakePeer::octets(""));
        server->put(ent({1, 1, 1, 0}), FakePeer::integer(10));
    }

    void start(std::vector<std::string> conf = {"vlxExtRequestTimeout 1", "vlxExtSetTimeout 1.5"}) {
        SnmpdOptions o;
        o.vlx_root = root.dir();
        o.base_port = base;
        o.conf_lines = std::move(conf);
        o.debug_tokens = debug_tokens;
        snmpd = std::make_unique<Snmpd>(o);
        // The peers register when the module calls them at its start.
        wait_served(ent({3, 1, 1, 0}));
        wait_served(ent({5, 1, 1, 0}));
        wait_served(ent({1, 1, 1, 0}));
        storage->clear_seen();
        server->clear_seen();
    }

    std::unique_ptr<Client> client(const std::string &community = "public", int timeout_ms = 5000) {
        return std::make_unique<Client>(snmpd->address(), community, timeout_ms, 0);
    }

    void wait_served(const Oid &oid, bool served = true) {
        ASSERT_TRUE(snmpd->wait_served(oid, served))
            << dotted(oid) << (served ? " never served" : " still served") << "\n" << snmpd->log();
    }
};

TEST_F(ExtModule, CallsRunningPeersToRegisterAtStart) {
    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    snmpd = std::make_unique<Snmpd>(o);
    // Each family's Peer Manager port gets the call, from the base port (the
    // only port the Peer Managers take datagrams from); each peer registers
    // its groups in answer.
    for (FakePeer *p : {storage.get(), server.get()}) {
        SCOPED_TRACE(p->port());
        auto calls = [](const std::vector<FakePeer::Seen> &seen) {
            std::vector<uint16_t> from;
            for (const auto &s : seen)
                if (s.code == EXT_REREGISTER) from.push_back(s.from_port);
            return from;
        };
        ASSERT_TRUE(p->wait_for([&](const auto &seen) { return !calls(seen).empty(); }));
        EXPECT_EQ(calls(p->seen()), std::vector<uint16_t>{base});
    }
    wait_served(ent({3, 1, 1, 0}));
    wait_served(ent({5, 1, 1, 0}));
    wait_served(ent({1, 1, 1, 0}));
}

TEST_F(ExtModule, TakenBasePortLeavesTheDaemonRunningWithoutIt) {
    Socket squatter("127.0.0.1", base);
    SnmpdOptions o;
    o.vlx_root = root.dir();
    o.base_port = base;
    snmpd = std::make_unique<Snmpd>(o);  // answers sysUpTime.0
    EXPECT_NE(snmpd->log().find("cannot bind 127.0.0.1:" + std::to_string(base)), std::string::npos)
        << snmpd->log();
    EXPECT_EQ(client()->get({ent({3, 1, 1, 0})}).vars.at(0).type, SNMP_NOSUCHOBJECT);
    EXPECT_TRUE(storage->seen().empty());
}

TEST_F(ExtModule, GetGivesTheValueAndTypeThePeerAnswers) {
    start();
    auto c = client();
    struct Case {
        Oid oid;
        int type;
        long number;
        std::string octets;
        Oid objid;
    };
    const Case cases[] = {
        {ent({3, 1, 1, 0}), ASN_COUNTER, 7, "", {}},
        {ent({3, 1, 2, 0}), ASN_INTEGER, -5, "", {}},
        {ent({3, 2, 1, 4, 1}), ASN_OCTET_STR, 0, "first", {}},
        {ent({3, 2, 1, 4, 2}), ASN_OCTET_STR, 0, std::string("\0\x01\xff", 3), {}},
        {ent({5, 2, 1, 1}), ASN_OCTET_STR, 0, "", {}},
        {ent({3, 2, 1, 5, 1}), ASN_OBJECT_ID, 0, "", ent({3, 9})},
        {ent({1, 1, 1, 0}), ASN_INTEGER, 10, "", {}},  // the other peer
        {ent({3, 1, 9, 0}), SNMP_NOSUCHINSTANCE, 0, "", {}},  // the peer's error reply
        {ent({7, 1, 1, 0}), SNMP_NOSUCHOBJECT, 0, "", {}},    // no peer serves group 7
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(dotted(k.oid));
        Response r = c->get({k.oid});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, 0);
        ASSERT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(r.vars[0].oid, k.oid);
        EXPECT_EQ(r.vars[0].type, k.type);
        EXPECT_EQ(r.vars[0].number, k.number);
        EXPECT_EQ(r.vars[0].octets, k.octets);
        EXPECT_EQ(r.vars[0].objid, k.objid);
    }
    // Each GET in a served group reached its own peer as one request.
    auto got = storage->requests();
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[0].kind, EXT_KIND_GET);
    EXPECT_EQ(got[0].oid, ent({3, 1, 1, 0}));
    EXPECT_EQ(server->requests().size(), 1u);

    // Several variables in one request, ours and the daemon's own.
    Response mixed = c->get({ent({3, 1, 2, 0}), SYS_UPTIME, ent({1, 1, 1, 0})});
    ASSERT_TRUE(mixed.answered);
    ASSERT_EQ(mixed.vars.size(), 3u);
    EXPECT_EQ(mixed.vars[0].number, -5);
    EXPECT_EQ(mixed.vars[1].type, ASN_TIMETICKS);
    EXPECT_EQ(mixed.vars[2].number, 10);
}

TEST_F(ExtModule, ObjectIdentifiersLongerThanADatagramHolds) {
    start();
    auto c = client();
    Oid deep = ent({3, 2});
    deep.resize(35, 1);
    Response r = c->get({deep});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.vars.at(0).type, SNMP_NOSUCHINSTANCE);
    EXPECT_TRUE(storage->requests().empty());  // nothing can answer it

    // GETNEXT asks from its first 30 sub-identifiers; the answer lies after.
    Response n = c->getnext({deep});
    ASSERT_TRUE(n.answered);
    EXPECT_EQ(n.vars.at(0).oid, ent({3, 2, 1, 4, 1}));
    auto got = storage->requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].oid.size(), 30u);
}

TEST_F(ExtModule, WalksCrossGroupsAndPeersInOrder) {
    start();
    const std::vector<Oid> ours = {
        ent({1, 1, 1, 0}),       ent({3, 1, 1, 0}), ent({3, 1, 2, 0}), ent({3, 2, 1, 4, 1}),
        ent({3, 2, 1, 4, 2}),    ent({3, 2, 1, 5, 1}), ent({5, 1, 1, 0}), ent({5, 2, 1, 1}),
    };
    auto c = client();
    std::vector<Oid> walked;
    for (const auto &v : c->walk(ent({}))) walked.push_back(v.oid);
    EXPECT_EQ(walked, ours);

    // The machine's tools see the same, with the types of the values.
    for (const char *tool : {"snmpwalk", "snmpbulkwalk"}) {
        SCOPED_TRACE(tool);
        ToolRun run = run_tool({tool, "-v2c", "-c", "public", "-On", "-r0", "-t5", snmpd->address(), dotted(ent({}))});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.lines.size(), ours.size()) << run.out;
        for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(run.lines[i].oid, dotted(ours[i]));
        EXPECT_EQ(run.lines[0].type, "INTEGER");
        EXPECT_EQ(run.lines[1].type, "Counter32");
        EXPECT_EQ(run.lines[3].value, "\"first\"");
        EXPECT_EQ(run.lines[5].type, "OID");
        EXPECT_EQ(run.lines[5].value, "." + dotted(ent({3, 9})));
    }

    struct Step {
        const char *what;
        Oid from;
        Oid want;
    };
    const Step steps[] = {
        {"from before every subtree", {1, 3, 6, 1, 4, 1, 32472, 99}, ent({1, 1, 1, 0})},
        {"from the enterprise itself", ent({}), ent({1, 1, 1, 0})},
        {"from a group's root", ent({3}), ent({3, 1, 1, 0})},
        {"past a group's last object", ent({3, 2, 1, 5, 1}), ent({5, 1, 1, 0})},
        {"between two groups", ent({4, 9}), ent({5, 1, 1, 0})},
        {"past one peer's groups into the other's", ent({1, 1, 1, 0}), ent({3, 1, 1, 0})},
    };
    for (const auto &s : steps) {
        Response r = c->getnext({s.from});
        ASSERT_TRUE(r.answered) << s.what;
        EXPECT_EQ(r.vars.at(0).oid, s.want) << s.what;
    }
    // Past the last of ours the daemon goes on with its own objects.
    Response after = c->getnext({ent({5, 2, 1, 1})});
    ASSERT_TRUE(after.answered);
    ASSERT_EQ(after.errstat, 0);
    EXPECT_GT(after.vars.at(0).oid, ent({5, 2, 1, 1}));
    const auto enterprise = ent({});
    const auto &next = after.vars.at(0).oid;
    EXPECT_FALSE(next.size() >= enterprise.size() && std::equal(enterprise.begin(), enterprise.end(), next.begin()));
}

TEST_F(ExtModule, GetBulkRepeatsThroughTheModule) {
    for (uint32_t i = 1; i <= 300; ++i) storage->put(ent({3, 3, 1, 2, i}), FakePeer::counter(i * 10));
    start();
    auto c = client();
    Response r = c->getbulk(1, 5, {SYS_DESCR, ent({3, 1})});
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vars.size(), 6u);
    EXPECT_EQ(r.vars[0].oid, (Oid{1, 3, 6, 1, 2, 1, 1, 2, 0}));  // the non-repeater, the daemon's own
    const Oid want[] = {ent({3, 1, 1, 0}), ent({3, 1, 2, 0}), ent({3, 2, 1, 4, 1}), ent({3, 2, 1, 4, 2}),
                        ent({3, 2, 1, 5, 1})};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.vars[i + 1].oid, want[i]);

    ToolRun run = run_tool({"snmpbulkwalk", "-v2c", "-c", "public", "-On", "-r0", "-t5", "-Cr25", snmpd->address(),
                            dotted(ent({3, 3}))});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 300u);
    for (uint32_t i = 1; i <= 300; ++i) {
        EXPECT_EQ(run.lines[i - 1].oid, dotted(ent({3, 3, 1, 2, i})));
        EXPECT_EQ(run.lines[i - 1].value, std::to_string(i * 10));
    }
}

TEST_F(ExtModule, SetMapsOntoTheDaemonsPhases) {
    start();
    auto c = client("private");
    std::string too_long(257, 'x');
    struct Case {
        const char *what;
        std::vector<Var> vars;
        long errstat;
        long errindex;
        std::vector<uint32_t> peer_sees;
        uint32_t sent_type = EXT_VAL_ERROR;  // the value type of the first SET the peer sees
    };
    const Case cases[] = {
        {"INTEGER", {Var::integer(ent({3, 1, 2, 0}), 42)}, SNMP_ERR_NOERROR, 0, {EXT_KIND_SET}, EXT_VAL_INTEGER},
        {"Gauge32: an unsigned value", {Var::gauge(ent({3, 1, 1, 0}), 12)}, SNMP_ERR_NOERROR, 0, {EXT_KIND_SET},
         EXT_VAL_COUNTER},
        {"Counter32", {Var::counter(ent({3, 1, 1, 0}), 4000000000UL)}, SNMP_ERR_NOERROR, 0, {EXT_KIND_SET},
         EXT_VAL_COUNTER},
        {"string", {Var::string(ent({3, 2, 1, 4, 1}), "new")}, SNMP_ERR_NOERROR, 0, {EXT_KIND_SET}, EXT_VAL_OCTETS},
        {"object identifier", {Var::object_id(ent({3, 2, 1, 5, 1}), ent({16, 1}))}, SNMP_ERR_NOERROR, 0,
         {EXT_KIND_SET}, EXT_VAL_OID},
        {"refused by the peer: undone", {Var::integer(ent({5, 1, 1, 0}), 3)}, SNMP_ERR_COMMITFAILED, 1,
         {EXT_KIND_SET, EXT_KIND_DISCARD}},
        {"the peer finds the value's type wrong: undone", {Var::string(ent({3, 1, 2, 0}), "7")}, SNMP_ERR_WRONGTYPE,
         1, {EXT_KIND_SET, EXT_KIND_DISCARD}, EXT_VAL_OCTETS},
        {"a type the datagram cannot carry", {Var::timeticks(ent({3, 1, 2, 0}), 5)}, SNMP_ERR_WRONGTYPE, 1,
         {EXT_KIND_DISCARD}},
        {"a string longer than the datagram holds", {Var::string(ent({3, 2, 1, 4, 1}), too_long)},
         SNMP_ERR_WRONGLENGTH, 1, {EXT_KIND_DISCARD}},
        {"the daemon refuses another variable", {Var::integer(ent({3, 1, 2, 0}), 9), Var::integer(SYS_UPTIME, 1)},
         SNMP_ERR_NOTWRITABLE, 2, {EXT_KIND_DISCARD}},
        {"the second of two refused", {Var::integer(ent({3, 1, 2, 0}), 8), Var::string(ent({3, 2, 1, 4, 2}), "z")},
         SNMP_ERR_COMMITFAILED, 2, {EXT_KIND_SET, EXT_KIND_SET, EXT_KIND_DISCARD}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        storage->clear_seen();
        Response r = c->set(k.vars);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, k.errstat);
        EXPECT_EQ(r.errindex, k.errindex);
        // The discard goes out without the daemon waiting for its echo.
        storage->wait_for([&](const auto &seen) { return request_count(seen) >= k.peer_sees.size(); }, 2000);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(kinds(storage->seen()), k.peer_sees);
        if (k.sent_type != EXT_VAL_ERROR) {
            const auto sent = storage->requests();
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent[0].value_type, k.sent_type);
        }
    }

    // What the accepted SETs carried, and what the peer holds now.
    EXPECT_EQ(storage->get(ent({3, 1, 2, 0})).integer, 8);  // the last case's first SET stays done
    EXPECT_EQ(static_cast<uint32_t>(storage->get(ent({3, 1, 1, 0})).integer), 4000000000u);
    EXPECT_EQ(storage->get(ent({3, 2, 1, 4, 1})).data, "new");
    Oid words(9);
    std::memcpy(words.data(), storage->get(ent({3, 2, 1, 5, 1})).data.data(), 4 * words.size());
    EXPECT_EQ(words, ent({16, 1}));

    storage->clear_seen();
    ASSERT_TRUE(c->set({Var::string(ent({3, 2, 1, 4, 1}), "abc")}).answered);
    auto sent = storage->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].oid, ent({3, 2, 1, 4, 1}));
    EXPECT_EQ(sent[0].data_len, 3u);
    EXPECT_EQ(sent[0].data.substr(0, 3), "abc");
    storage->clear_seen();
    ASSERT_TRUE(c->set({Var::integer(ent({3, 1, 2, 0}), -77)}).answered);
    sent = storage->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].integer, -77);
    EXPECT_EQ(sent[0].data_len, 4u);

    Response back = client()->get({ent({3, 1, 2, 0})});
    EXPECT_EQ(back.vars.at(0).number, -77);
}

TEST_F(ExtModule, SilentPeerTimesOutWhileTheDaemonAnswersItsOwn) {
    start();
    storage->hold(true);
    auto ours = client("public", 10000);
    int pending = ours->send_get({ent({3, 1, 1, 0})});
    ASSERT_TRUE(storage->wait_for([](const auto &seen) { return request_count(seen) == 1; }));

    // While our request waits on the peer the daemon answers its own objects.
    auto own = client("public", 500);
    for (int i = 0; i < 3; ++i) {
        Response up = own->get({SYS_UPTIME});
        ASSERT_TRUE(up.answered);
        EXPECT_EQ(up.vars.at(0).type, ASN_TIMETICKS);
    }
    Response early = ours->collect(pending, 0);
    EXPECT_FALSE(early.answered);

    // Then the module's own time-out ends ours with an error.
    Response timed_out = ours->collect(pending, 5000);
    ASSERT_TRUE(timed_out.answered);
    EXPECT_EQ(timed_out.errstat, SNMP_ERR_GENERR);

    // The peer's late answer to it is not taken for the next request, which
    // goes out only once that answer is in.
    int next = ours->send_get({ent({3, 1, 2, 0})});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(storage->requests().size(), 1u);
    storage->hold(false);
    storage->release();
    Response answered = ours->collect(next, 5000);
    ASSERT_TRUE(answered.answered);
    EXPECT_EQ(answered.errstat, 0);
    EXPECT_EQ(answered.vars.at(0).type, ASN_INTEGER);
    EXPECT_EQ(answered.vars.at(0).number, -5);
    EXPECT_EQ(storage->requests().size(), 2u);
}

TEST_F(ExtModule, SilentPeerFailsASet) {
    start();
    storage->hold(true);
    auto c = client("private", 10000);
    Response r = c->set({Var::integer(ent({3, 1, 2, 0}), 1)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, SNMP_ERR_GENERR);
    // The daemon undoes: the discard waits until the peer's late answer comes.
    storage->release();
    storage->hold(false);
    EXPECT_TRUE(storage->wait_for([](const auto &seen) { return kinds(seen) == std::vector<uint32_t>{EXT_KIND_SET, EXT_KIND_DISCARD}; }));
}

TEST_F(ExtModule, OneRequestInFlightPerPeer) {
    start();
    storage->hold(true);
    server->hold(true);
    auto c = client("public", 10000);
    int pending = c->send_get({ent({3, 1, 1, 0}), ent({5, 1, 1, 0}), ent({3, 1, 2, 0}), ent({1, 1, 1, 0})});
    // The other peer has its own turn.
    ASSERT_TRUE(server->wait_for([](const auto &seen) { return request_count(seen) == 1; }));
    for (size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(storage->wait_for([&](const auto &seen) { return request_count(seen) == n; })) << n;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(storage->requests().size(), n);
        storage->release(1);
    }
    server->release();
    Response r = c->collect(pending, 5000);
    ASSERT_TRUE(r.answered);
    ASSERT_EQ(r.vars.size(), 4u);
    EXPECT_EQ(r.vars[0].number, 7);
    EXPECT_EQ(r.vars[1].number, 2);
    EXPECT_EQ(r.vars[2].number, -5);
    EXPECT_EQ(r.vars[3].number, 10);
}

TEST_F(ExtModule, UnregisteredGroupIsNoLongerServed) {
    start();
    // An unregistration from anyone but the group's own peer changes nothing.
    Socket other("127.0.0.1");
    ext_datagram u = ext::blank_datagram(EXT_UNREGISTER);
    u.v.kind = 3;
    other.send_to(base, u);

    storage->unregister_group(5);
    wait_served(ent({5, 1, 1, 0}), false);
    auto c = client();
    EXPECT_EQ(c->get({ent({3, 1, 1, 0})}).vars.at(0).type, ASN_COUNTER);
    std::vector<Oid> walked;
    for (const auto &v : c->walk(ent({}))) walked.push_back(v.oid);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(walked.back(), ent({3, 2, 1, 5, 1}));

    storage->register_groups();
    wait_served(ent({5, 1, 1, 0}));
    EXPECT_EQ(c->get({ent({5, 1, 1, 0})}).vars.at(0).number, 2);
}

TEST_F(ExtModule, UnregistrationWhileARequestIsInFlight) {
    start();
    auto c = client("public", 10000);
    // The request in flight is answered; the subtree goes once the daemon is
    // done with it.
    for (bool next : {true, false}) {
        SCOPED_TRACE(next ? "GETNEXT" : "GET");
        storage->clear_seen();
        storage->hold(true);
        int pending = next ? c->send_getnext({ent({5, 1, 1, 0})}) : c->send_get({ent({5, 1, 1, 0})});
        ASSERT_TRUE(storage->wait_for([](const auto &seen) { return request_count(seen) == 1; }));
        storage->unregister_group(5);
        std::this_thread::sleep_for(100ms);
        storage->hold(false);
        storage->release();
        Response r = c->collect(pending, 5000);
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.errstat, 0);
        EXPECT_EQ(r.vars.at(0).oid, next ? ent({5, 2, 1, 1}) : ent({5, 1, 1, 0}));
        wait_served(ent({5, 1, 1, 0}), false);
        EXPECT_GT(c->getnext({ent({3, 2, 1, 5, 1})}).vars.at(0).oid, ent({5, 2, 1, 1}));
        storage->register_groups();
        wait_served(ent({5, 1, 1, 0}));
    }
    EXPECT_TRUE(snmpd->running());
}

TEST_F(ExtModule, IgnoresStrangersAndMalformedDatagrams) {
    start();
    // A registration from another loopback address, and one that names
    // another port than the one it comes from.
    Socket stranger("127.0.0.2");
    stranger.send_to(base, registration(stranger.port, 7));
    Socket liar("127.0.0.1");
    liar.send_to(base, registration(static_cast<uint16_t>(liar.port + 1), 8));
    std::this_thread::sleep_for(300ms);
    auto c = client();
    EXPECT_EQ(c->get({ent({7, 1, 0})}).vars.at(0).type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(c->get({ent({8, 1, 0})}).vars.at(0).type, SNMP_NOSUCHOBJECT);

    // While a request waits, replies that are malformed or come from elsewhere
    // are dropped; the peer's real answer still gets through.
    storage->hold(true);
    auto waiting = client("public", 10000);
    int pending = waiting->send_get({ent({3, 1, 2, 0})});
    ASSERT_TRUE(storage->wait_for([](const auto &seen) { return request_count(seen) == 1; }));
    ext_datagram wrong = reply_datagram(ent({3, 1, 2, 0}), EXT_VAL_INTEGER, 999, "");
    ext_datagram long_oid = wrong;
    long_oid.v.oid_len = 31;
    ext_datagram long_data = reply_datagram(ent({3, 1, 2, 0}), EXT_VAL_OCTETS, 0, "x");
    long_data.v.data_len = 257;
    storage->send(wrong, sizeof wrong - 1);
    storage->send(long_oid);
    storage->send(long_data);
    Socket spoof("127.0.0.2", storage->port());
    spoof.send_to(base, wrong);
    std::this_thread::sleep_for(200ms);
    storage->release();
    Response r = waiting->collect(pending, 5000);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.vars.at(0).number, -5);
}

TEST_F(ExtModule, ValuesSnmpCannotEncodeFailTheirObjectAlone) {
    // OBJECT IDENTIFIER values whose first two sub-identifiers have no
    // encoding (40 * first + second is one sub-identifier on the wire), and
    // values of fewer than two.
    const Oid bad_values[] = {{3, 1}, {7}, {0, 40}, {1, 40, 2}, {2, 4294967216u}, {1}, {}};
    start();
    auto c = client();
    for (const Oid &value : bad_values) {
        SCOPED_TRACE(dotted(value));
        storage->put(ent({3, 2, 1, 5, 2}), FakePeer::object_id(value));
        Response r = c->get({SYS_UPTIME, ent({3, 2, 1, 5, 2}), ent({3, 1, 1, 0})});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, 0) << "the daemon's reply was built";
        ASSERT_EQ(r.vars.size(), 3u);
        EXPECT_EQ(r.vars[0].type, ASN_TIMETICKS);
        EXPECT_EQ(r.vars[1].type, SNMP_NOSUCHINSTANCE);
        EXPECT_EQ(r.vars[2].number, 7);

        std::vector<Oid> walked;
        for (const auto &v : c->walk(ent({}))) walked.push_back(v.oid);
        ASSERT_FALSE(walked.empty());
        EXPECT_EQ(walked.back(), ent({5, 2, 1, 1})) << "the walk went on to the next group";
    }
    // The edges that do encode.
    for (const Oid &value : {Oid{2, 999}, Oid{1, 39}, Oid{0, 0}, Oid{2, 4294967215u, 4294967295u}}) {
        SCOPED_TRACE(dotted(value));
        storage->put(ent({3, 2, 1, 5, 2}), FakePeer::object_id(value));
        Response r = c->get({ent({3, 2, 1, 5, 2})});
        ASSERT_EQ(r.vars.size(), 1u);
        ASSERT_EQ(r.vars[0].type, ASN_OBJECT_ID);
        EXPECT_EQ(r.vars.at(0).objid, value);
    }
}

TEST_F(ExtModule, GetnextAnswerThatDoesNotAdvanceEndsItsSubtree) {
    start();
    auto c = client();
    // Answers for the object after 3.2.1.5.1 that name the request itself,
    // or an OID before it (a damaged object file).
    for (const Oid &named : {ent({3, 2, 1, 5, 1}), ent({3, 1, 1, 0})}) {
        SCOPED_TRACE(dotted(named));
        FakePeer::Object damaged = FakePeer::counter(5);
        damaged.named_as = named;
        storage->put(ent({3, 2, 1, 6, 1}), damaged);
        Response r = c->getnext({ent({3, 2, 1, 5, 1})});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, 0);
        EXPECT_EQ(r.vars.at(0).oid, ent({5, 1, 1, 0})) << "the next subtree's first object";

        std::vector<Oid> walked;
        for (const auto &v : c->walk(ent({}))) walked.push_back(v.oid);
        EXPECT_EQ(walked, (std::vector<Oid>{ent({1, 1, 1, 0}), ent({3, 1, 1, 0}), ent({3, 1, 2, 0}),
                                            ent({3, 2, 1, 4, 1}), ent({3, 2, 1, 4, 2}), ent({3, 2, 1, 5, 1}),
                                            ent({5, 1, 1, 0}), ent({5, 2, 1, 1})}));
    }
}

TEST_F(ExtModule, GroupsAreTakenOnlyFromTheirFamilysPort) {
    start();
    // Each from a port that names itself, as a Peer Manager's would.
    Socket stranger("127.0.0.1");
    enum From { STRANGER, SERVER_PORT, STORAGE_PORT };
    struct Case {
        const char *what;
        From from;
        uint32_t group;
    };
    const Case cases[] = {
        {"a server group from a stranger's port", STRANGER, 2},
        {"a storage group from a stranger's port", STRANGER, 7},
        {"a made-up group from the storage port", STORAGE_PORT, 40},
        {"a made-up group from a stranger's port", STRANGER, 4000},
        {"a storage group from the server port", SERVER_PORT, 8},
        {"a server group from the storage port", STORAGE_PORT, 6},
        {"the live group 3 from a stranger's port", STRANGER, 3},
        {"the live group 1 from the storage port", STORAGE_PORT, 1},
    };
    for (const Case &c : cases) {
        if (c.from == STRANGER) stranger.send_to(base, registration(stranger.port, c.group));
        else if (c.from == STORAGE_PORT) storage->send(registration(storage->port(), c.group));
        else server->send(registration(server->port(), c.group));
    }
    // The module reads its socket in order: once the server peer's later
    // registration of group 2 is served, all of the above were read.
    server->send(registration(server->port(), 2));
    wait_served(ent({2, 1, 1, 0}));

    auto c = client();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Response r = c->get({ent({k.group, 1, 1, 0})});
        ASSERT_TRUE(r.answered);
        if (k.group == 3) EXPECT_EQ(r.vars.at(0).number, 7) << "still answered by the storage peer";
        else if (k.group == 1) EXPECT_EQ(r.vars.at(0).number, 10) << "still answered by the server peer";
        else if (k.group == 2) EXPECT_EQ(r.vars.at(0).type, SNMP_NOSUCHINSTANCE) << "served by the server peer";
        else EXPECT_EQ(r.vars.at(0).type, SNMP_NOSUCHOBJECT) << "not served";
    }
    char buf[EXT_RECV_BUFFER];
    EXPECT_LT(recv(stranger.fd, buf, sizeof buf, MSG_DONTWAIT), 0) << "no request reached the stranger";
}

TEST_F(ExtModule, PeerRestartEndsItsRequestInFlight) {
    start({"vlxExtRequestTimeout 60"});
    storage->hold(true);
    auto c = client("public", 10000);
    int pending = c->send_get({ent({3, 1, 1, 0})});
    ASSERT_TRUE(storage->wait_for([](const auto &seen) { return request_count(seen) == 1; }));
    // A new process at the same port registers: the old request is lost.
    storage->set_pid(9999);
    storage->register_groups();
    Response r = c->collect(pending, 8000);
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, SNMP_ERR_GENERR);
    storage->hold(false);
    EXPECT_EQ(client()->get({ent({3, 1, 1, 0})}).vars.at(0).number, 7);
}

// With a wait long enough for the stand-in peer, GET, GETNEXT and GETBULK
// repetitions are answered within the handler; a held peer's request falls
// back to the delegated path, and the manager sees the same answers either
// way. (A loaded machine may still make the peer miss a wait now and then.)
TEST_F(ExtModule, QuickRepliesAreTakenWithinTheHandler) {
    for (uint32_t i = 1; i <= 20; ++i) storage->put(ent({3, 3, 1, 2, i}), FakePeer::counter(i));
    debug_tokens = "vlxext";
    start({"vlxExtRequestTimeout 5", "vlxExtReplyPoll 10000"});
    const std::string within = "answered within the handler";
    const std::string after_wait = "no reply within the handler's wait, delegated";
    const std::string without_wait = "delegated without a wait";
    auto counts = [&] {
        std::string log = snmpd->log();
        return std::array<size_t, 3>{count_of(log, within), count_of(log, after_wait), count_of(log, without_wait)};
    };
    const auto before = counts();
    auto c = client("public", 10000);

    Response get = c->get({ent({3, 1, 1, 0}), ent({3, 1, 2, 0}), ent({5, 1, 1, 0})});
    ASSERT_TRUE(get.answered);
    ASSERT_EQ(get.vars.size(), 3u);
    EXPECT_EQ(get.vars[0].type, ASN_COUNTER);
    EXPECT_EQ(get.vars[0].number, 7);
    EXPECT_EQ(get.vars[1].number, -5);
    EXPECT_EQ(get.vars[2].number, 2);

    std::vector<Var> walked = c->walk(ent({3, 3}));
    ASSERT_EQ(walked.size(), 20u);
    EXPECT_EQ(walked.back().oid, ent({3, 3, 1, 2, 20}));
    EXPECT_EQ(walked.back().number, 20);

    // Each repetition after the first was asked for as soon as the one
    // before was answered, and each went to the peer once.
    storage->clear_seen();
    const size_t early_before = count_of(snmpd->log(), "the request was sent as the daemon took it in");
    Response bulk = c->getbulk(0, 5, {ent({3, 3, 1, 2, 10})});
    ASSERT_TRUE(bulk.answered);
    ASSERT_EQ(bulk.vars.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(bulk.vars[i].oid, ent({3, 3, 1, 2, 11 + i}));
    std::vector<FakePeer::Seen> asked = storage->requests();
    ASSERT_EQ(asked.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(asked[i].oid, ent({3, 3, 1, 2, 10 + i}));
    EXPECT_EQ(count_of(snmpd->log(), "the repetition was asked for ahead"), 4u);
    EXPECT_EQ(count_of(snmpd->log(), "the request was sent as the daemon took it in") - early_before, 1u);

    // 3 GETs; 22 GETNEXTs of the walk (20 objects, then past the table in
    // group 3, then group 5's first object); 5 repetitions: each answered
    // one way or the other. How many within the handler depends on how
    // busy the machine is (a wait ends when the module is kept off the CPU),
    // so only that the path is taken is checked here; ext_bench measures it.
    auto after = counts();
    size_t in_handler = after[0] - before[0];
    EXPECT_EQ(in_handler + after[1] - before[1] + after[2] - before[2], 3u + 22u + 5u) << snmpd->log();
    EXPECT_GE(in_handler, 1u) << snmpd->log();

    storage->hold(true);
    int pending = c->send_get({ent({3, 1, 2, 0})});
    auto until = std::chrono::steady_clock::now() + 5s;
    auto delegated = [&] { auto n = counts(); return n[1] + n[2] > after[1] + after[2]; };
    while (!delegated() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(delegated()) << snmpd->log();
    storage->hold(false);
    storage->release();
    Response late = c->collect(pending, 5000);
    ASSERT_TRUE(late.answered);
    EXPECT_EQ(late.errstat, 0);
    EXPECT_EQ(late.vars.at(0).number, -5);
    EXPECT_EQ(c->get({ent({3, 1, 1, 0})}).vars.at(0).number, 7);
}

// A PDU of one varbind in a served subtree (GET, GETNEXT, GETBULK) goes to
// its peer as soon as snmpd has taken it in, and the handler takes that
// request over: the peer is asked once. Several varbinds, snmpd's own
// objects and SETs go the handler's way alone. A request sent so whose
// handler is never called (the view refuses the object) holds nothing up.
TEST_F(ExtModule, ALoneVarbindIsSentAsTheDaemonTakesItIn) {
    debug_tokens = "vlxext";
    start({"vlxExtRequestTimeout 5", "vlxExtReplyPoll 10000", "rocommunity narrow 127.0.0.1 .1.3.6.1.2.1"});
    const std::string early = "the request was sent as the daemon took it in";
    auto c = client("public", 10000);
    enum Kind { GET, GETNEXT, GETBULK, SET };
    const struct {
        const char *what;
        Kind kind;
        std::vector<Oid> oids;
        size_t asked;         // requests the peer saw
        size_t sent_early;    // of them sent as snmpd took the PDU in
        int32_t first_value;  // of the first varbind answered
    } cases[] = {
        {"lone GET", GET, {ent({3, 1, 2, 0})}, 1, 1, -5},
        {"lone GETNEXT", GETNEXT, {ent({3, 1, 1, 0})}, 1, 1, -5},
        {"GETBULK of one varbind, 3 repetitions", GETBULK, {ent({3, 1})}, 3, 1, 7},
        {"GET of two varbinds", GET, {ent({3, 1, 1, 0}), ent({3, 1, 2, 0})}, 2, 0, 7},
        {"SET", SET, {ent({3, 1, 2, 0})}, 1, 0, -5},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        // Sent early only where the handler would wait: a wait the back-off
        // passes up (after one kept off the CPU, on a busy machine) sends
        // nothing early either, so a few tries are allowed.
        size_t seen_early = 0;
        for (int attempt = 0; attempt < 20 && seen_early < k.sent_early + (k.sent_early == 0); ++attempt) {
            storage->clear_seen();
            const size_t early_before = count_of(snmpd->log(), early);
            Response r = k.kind == GET       ? c->get(k.oids)
                         : k.kind == GETNEXT ? c->getnext(k.oids)
                         : k.kind == GETBULK ? c->getbulk(0, 3, k.oids)
                                             : client("private")->set({Var::integer(k.oids[0], -5)});
            ASSERT_TRUE(r.answered);
            ASSERT_EQ(r.errstat, 0);
            ASSERT_FALSE(r.vars.empty());
            EXPECT_EQ(r.vars[0].number, k.first_value);
            EXPECT_EQ(request_count(storage->requests()), k.asked);
            const size_t sent = count_of(snmpd->log(), early) - early_before;
            EXPECT_LE(sent, k.sent_early) << snmpd->log();
            seen_early = std::max(seen_early, sent);
            if (k.sent_early == 0) break;
        }
        EXPECT_EQ(seen_early, k.sent_early);
    }

    storage->clear_seen();
    EXPECT_EQ(c->get({SYS_UPTIME}).vars.at(0).type, ASN_TIMETICKS);
    EXPECT_EQ(request_count(storage->requests()), 0u);

    // A community whose view leaves our subtree out: no handler is called,
    // and the request after it is answered as before.
    Response refused = client("narrow")->get({ent({3, 1, 1, 0})});
    ASSERT_TRUE(refused.answered);
    EXPECT_EQ(refused.vars.at(0).type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(c->get({ent({3, 1, 1, 0})}).vars.at(0).number, 7);
}

// Without the reply wait nothing is sent early: the handler's path is the
// one without waits.
TEST_F(ExtModule, NothingIsSentEarlyWithoutTheReplyWait) {
    debug_tokens = "vlxext";
    start({"vlxExtRequestTimeout 5", "vlxExtReplyPoll 0"});
    const size_t delegated_before = count_of(snmpd->log(), "delegated without a wait");
    auto c = client();
    EXPECT_EQ(c->get({ent({3, 1, 2, 0})}).vars.at(0).number, -5);
    EXPECT_EQ(c->getnext({ent({3, 1, 1, 0})}).vars.at(0).number, -5);
    EXPECT_EQ(count_of(snmpd->log(), "the request was sent as the daemon took it in"), 0u);
    EXPECT_EQ(count_of(snmpd->log(), "delegated without a wait") - delegated_before, 2u) << snmpd->log();
}

// A reply wait snmpd cannot honour without stalling is refused with a
// message, and the module goes on answering.
TEST_F(ExtModule, ReplyWaitSettingOutsideItsRangeIsRefused) {
    // (A token without a value is refused by snmpd itself.)
    const std::vector<std::string> bad = {"vlxExtReplyPoll 10001", "vlxExtReplyPoll -1", "vlxExtReplyPoll 1.5",
                                          "vlxExtReplyPoll 100 us"};
    std::vector<std::string> conf = bad;
    conf.push_back("vlxExtReplyPoll 10000");  // the largest accepted
    start(conf);
    const std::string log = snmpd->log();
    EXPECT_EQ(count_of(log, "expected a number of microseconds from 0 to 10000"), bad.size()) << log;
    EXPECT_EQ(client()->get({ent({3, 1, 1, 0})}).vars.at(0).number, 7);
}

// Any local process may ask the module for the counts of its waits; each
// GET and GETNEXT sent to a Peer Manager is counted once, with how its wait
// ended or why it was not waited for (with no wait set: none), and each
// reply the daemon's own loop read.
// Asks the module at `base` for its wait counts from `asker`.
void send_counts_query(const Socket &asker, uint16_t base) {
    const uint8_t query = WAIT_STATS_CODE;
    sockaddr_in to = loopback_address(base);
    sendto(asker.fd, &query, 1, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
}

// The module's answer to a query sent from `asker`, or nothing within `timeout_ms`.
std::optional<module_wait_stats> counts_answer(const Socket &asker, int timeout_ms) {
    pollfd p{asker.fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return std::nullopt;
    module_stats_datagram d{};
    EXPECT_EQ(recv(asker.fd, &d, sizeof d, MSG_DONTWAIT), static_cast<ssize_t>(sizeof d));
    EXPECT_EQ(d.code, WAIT_STATS_CODE);
    return d.counts;
}

TEST_F(ExtModule, CountsOfItsWaitsGoToWhoeverAsks) {
    start({"vlxExtRequestTimeout 5"});
    Socket asker("127.0.0.1");
    auto ask = [&] {
        send_counts_query(asker, base);
        auto counts = counts_answer(asker, 5000);
        EXPECT_TRUE(counts) << "no answer to the query";
        return counts.value_or(module_wait_stats{});
    };
    // The start's own GETs (waiting for the registrations) are counted too.
    const module_wait_stats before = ask();
    auto c = client();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(c->get({ent({3, 1, 1, 0})}).vars.at(0).number, 7);
    ASSERT_EQ(c->getnext({ent({3, 1, 1, 0})}).vars.at(0).number, -5);
    const module_wait_stats after = ask();

    EXPECT_EQ(after.forwarded - before.forwarded, 6u);
    auto accounted = [](const module_wait_stats &n) {
        return n.answered_in_wait + n.wait_ran_out + n.wait_other_first + n.backoff_skips + n.link_busy;
    };
    const uint64_t woken = after.replies_woken - before.replies_woken;
    if (wait_bounds::zero()) {
        EXPECT_EQ(accounted(after), 0u);
        EXPECT_EQ(woken, 6u);
    } else {
        EXPECT_EQ(accounted(after) - accounted(before), 6u);
        EXPECT_EQ(after.answered_in_wait - before.answered_in_wait + woken, 6u);
    }
    EXPECT_EQ(request_count(storage->requests()), 6u) << "the query reached a Peer Manager";
}

// A datagram that comes while the handler waits for a reply (here a query
// of the counts) ends the wait and is held, not lost: it is handled once
// the handler has returned although nothing more comes to the socket (the
// peer still holds its reply), and the reply waited for is taken after it.
TEST_F(ExtModule, ADatagramThatEndsAWaitIsHandledOnceTheHandlerReturns) {
    start({"vlxExtRequestTimeout 10", "vlxExtReplyPoll 10000"});
    Socket asker("127.0.0.1");
    auto c = client("public", 20000);
    // The query must come within the 10 ms wait; a loaded machine may make it
    // late, so a few tries are allowed.
    bool ended_a_wait = false;
    for (int attempt = 0; attempt < 20 && !ended_a_wait; ++attempt) {
        send_counts_query(asker, base);
        auto before = counts_answer(asker, 5000);
        ASSERT_TRUE(before);
        storage->clear_seen();
        storage->hold(true);
        int pending = c->send_get({ent({3, 1, 2, 0})});
        ASSERT_TRUE(storage->wait_for([](const auto &seen) { return request_count(seen) == 1; }));
        send_counts_query(asker, base);
        auto during = counts_answer(asker, 2000);
        ASSERT_TRUE(during) << "a query that came during a wait was not answered";
        ended_a_wait = during->wait_other_first > before->wait_other_first;
        storage->hold(false);
        storage->release();
        Response r = c->collect(pending, 5000);
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.errstat, 0);
        EXPECT_EQ(r.vars.at(0).number, -5);
    }
    EXPECT_TRUE(ended_a_wait) << "no query came within a wait";
}

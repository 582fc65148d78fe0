// The whole road from an SNMP manager to an agent's file and back: the
// machine's snmpd with our module on a private loopback port, this family's
// Peer Manager program and the stub agent, all under one private root.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "family.h"
#include "peer_harness.h"
#include "registry_files.h"
#include "snmp/client.h"
#include "snmp/snmpd.h"
#include "snmpd_chain.h"

namespace {

using snmptest::Client;
using snmptest::Response;
using snmptest::run_tool;
using snmptest::Snmpd;
using snmptest::SnmpdOptions;
using snmptest::ToolRun;
using snmptest::Var;
using Oid = snmptest::Oid;

const Oid SYS_UPTIME = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const std::string ENTERPRISE = "1.3.6.1.4.1.32473";

Oid oid_of(const std::string &dotted_oid) { return snmptest::parse_oid(dotted_oid); }

class FAMILY_SUITE(PeerWithSnmpd) : public SnmpdChainTest {
protected:
    std::unique_ptr<stub_agent> agent;

    // The chain, then the stub agent with objects of catalogue kinds (-k
    // arguments), connected and written.
    void start(const std::vector<std::string> &kinds) {
        start_chain();
        if (HasFatalFailure() || kinds.empty()) return;
        std::vector<std::string> options;
        for (const std::string &k : kinds) options.insert(options.end(), {"-k", k});
        agent = std::make_unique<stub_agent>(*root, "e2estubd", options);
        ASSERT_TRUE(peer->wait_err("e2estubd", 10s)) << "the agent connected: " << peer->err() << agent->log();
    }

    void TearDown() override {
        agent.reset();
        SnmpdChainTest::TearDown();
    }

    std::unique_ptr<Client> client(const std::string &community = "public", int timeout_ms = 5000) {
        return std::make_unique<Client>(snmpd->address(), community, timeout_ms, 0);
    }
};


// The value type follows the item type in the file: UNSIGNED as Counter32,
// SIGNED as INTEGER, STRING and RAW as OCTET STRING, OID as OBJECT
// IDENTIFIER; what a datagram cannot carry whole is no instance.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), GetGivesTheItemsValueWithItsType) {
    start({});
    struct type_case {
        const char *what;
        uint8_t type;
        uint16_t size;
        std::string stored;
        int asn_type;
        long number;
        std::string octets;
        Oid objid;
        const char *tool_type;
    };
    std::string oid65 = "1";
    for (int i = 1; i < 65; ++i) oid65 += ".1";
    const type_case cases[] = {
        {"UNSIGNED", UNSIGNED, 4, std::string("\x00\x28\x6b\xee", 4), ASN_COUNTER, 4000000000L, "", {}, "Counter32"},
        {"SIGNED", SIGNED, 4, std::string("\xf9\xff\xff\xff", 4), ASN_INTEGER, -7, "", {}, "INTEGER"},
        {"STRING", STRING, 16, "hello", ASN_OCTET_STR, 0, "hello", {}, "STRING"},
        {"RAW", RAW, 3, std::string("\x00\x01\xff", 3), ASN_OCTET_STR, 0, std::string("\x00\x01\xff", 3), {},
         "Hex-STRING"},
        {"OID", OID, 40, "enterprises.32473.6.1", ASN_OBJECT_ID, 0, "", oid_of("1.3.6.1.4.1.32473.6.1"), "OID"},
        {"STRING too long for a datagram", STRING, 300, std::string(257, 's'), SNMP_NOSUCHINSTANCE, 0, "", {},
         "No Such Instance currently exists at this OID"},
        {"OID too long for a datagram", OID, 400, oid65, SNMP_NOSUCHINSTANCE, 0, "", {},
         "No Such Instance currently exists at this OID"},
    };
    const std::string kind = KINDS.later_table;
    const mib_cat_kind &k = kind_of(kind);
    auto c = client();
    int index = 0;
    for (const type_case &t : cases) {
        SCOPED_TRACE(t.what);
        ++index;
        const auto rows = with_first_item(k, {nullptr, nullptr, t.type, t.size});
        ASSERT_TRUE(write_items_obj(instance_name(kind, {index}), rows, true, 4242, [&](mib_obj *o) {
            mib_item &it = obj_items(o)[0];
            std::memset(item_value(&it), 0, it.max_size);
            std::memcpy(item_value(&it), t.stored.data(), t.stored.size());
        }));
        const std::string oid = item_oid(kind, 0, {index});
        Response r = c->get({oid_of(oid)});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, 0);
        ASSERT_EQ(r.vars.size(), 1u);
        EXPECT_EQ(r.vars[0].oid, oid_of(oid));
        EXPECT_EQ(r.vars[0].type, t.asn_type);
        EXPECT_EQ(r.vars[0].number, t.number);
        EXPECT_EQ(r.vars[0].octets, t.octets);
        EXPECT_EQ(r.vars[0].objid, t.objid);
        ToolRun run = tool("snmpget", {oid});
        ASSERT_EQ(run.lines.size(), 1u) << run.out << run.err;
        EXPECT_EQ(run.lines[0].oid, oid);
        if (t.asn_type == SNMP_NOSUCHINSTANCE) {
            EXPECT_NE(run.out.find(t.tool_type), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.lines[0].type, t.tool_type) << run.out;
        }
    }
}

// Files an agent rewrites, removes, makes again or leaves damaged while the
// Peer Manager runs: each GET and GETNEXT after the change answers from the
// files as they are then, however often the old ones were asked for before.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), ChangedFilesAnswerAtOnce) {
    start({});
    const std::string kind = KINDS.later_table;
    const auto rows = with_first_item(kind_of(kind), {nullptr, nullptr, UNSIGNED, 4});
    auto write = [&](int index, uint32_t value) {
        return write_items_obj(instance_name(kind, {index}), rows, true, 4242, [&](mib_obj *o) {
            std::memcpy(item_value(&obj_items(o)[0]), &value, sizeof value);
        });
    };
    const std::string file2 = registry_file(instance_name(kind, {2}));
    auto c = client();
    // The answers to a GET of instance 2 and a GETNEXT after instance 1,
    // each asked three times.
    auto answers = [&](const Oid &get_oid, const Oid &next_from) {
        std::vector<Var> out;
        for (int i = 0; i < 3; ++i) {
            Response g = c->get({get_oid}), n = c->getnext({next_from});
            EXPECT_TRUE(g.answered && n.answered);
            if (g.vars.size() != 1 || n.vars.size() != 1) return std::vector<Var>{};
            out = {g.vars[0], n.vars[0]};
        }
        return out;
    };
    const Oid at1 = oid_of(item_oid(kind, 0, {1})), at2 = oid_of(item_oid(kind, 0, {2})),
              at3 = oid_of(item_oid(kind, 0, {3}));
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(write(i, 100 + static_cast<uint32_t>(i)));

    struct step {
        const char *what;
        std::function<void()> change;
        long get_value;  // -1: noSuchInstance
        Oid next_oid;
        long next_value;
    };
    const step steps[] = {
        {"as written", [] {}, 102, at2, 102},
        {"rewritten", [&] { ASSERT_TRUE(write(2, 202)); }, 202, at2, 202},
        {"removed", [&] { std::filesystem::remove(file2); }, -1, at3, 103},
        {"made again", [&] { ASSERT_TRUE(write(2, 302)); }, 302, at2, 302},
        {"cut short", [&] { std::filesystem::resize_file(file2, 100); }, -1, {}, 0},
        {"mended", [&] { ASSERT_TRUE(write(2, 402)); }, 402, at2, 402},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        std::vector<Var> got = answers(at2, at1);
        ASSERT_EQ(got.size(), 2u);
        if (s.get_value < 0) {
            EXPECT_EQ(got[0].type, SNMP_NOSUCHINSTANCE);
        } else {
            EXPECT_EQ(got[0].type, ASN_COUNTER);
            EXPECT_EQ(got[0].number, s.get_value);
        }
        // A damaged file's GETNEXT is left as it was: not this test's matter.
        if (s.next_oid.empty()) continue;
        EXPECT_EQ(got[1].oid, s.next_oid);
        EXPECT_EQ(got[1].number, s.next_value);
    }
}

// The revision and condition objects of groups whose agents wrote no file.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), MadeUpRevisionAndConditionObjects) {
    start({});
    auto c = client();
    for (const mib_group_row &g : mib_group_table) {
        SCOPED_TRACE(g.group);
        const int values[] = {g.rev_major, g.rev_minor, g.condition};
        for (int which = 1; which <= 3; ++which) {
            Response r = c->get({oid_of(made_up_oid(g.group, which))});
            ASSERT_TRUE(r.answered);
            ASSERT_EQ(r.vars.size(), 1u);
            if (g.group == 9) {
                EXPECT_EQ(r.vars[0].type, SNMP_NOSUCHINSTANCE);
            } else {
                EXPECT_EQ(r.vars[0].type, ASN_INTEGER);
                EXPECT_EQ(r.vars[0].number, values[which - 1]);
            }
        }
    }
    // With no file at all a walk meets only these, in group order.
    std::vector<std::string> want;
    for (const mib_group_row &g : mib_group_table)
        for (int which = 1; which <= 3 && g.group != 9; ++which) want.push_back(made_up_oid(g.group, which));
    ToolRun run = tool("snmpwalk", {ENTERPRISE});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> walked;
    for (const auto &l : run.lines) walked.push_back(l.oid);
    EXPECT_EQ(walked, want) << run.out;
}

// A walk of the enterprise visits every object the agent wrote, column by
// column across instances and definitions and groups in OID order, then
// the made-up objects that lie after the last of them.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), WalksVisitEveryObjectInOrder) {
    const std::vector<std::pair<std::string, std::vector<std::vector<int>>>> objects = {
        {KINDS.first_table, {{1}, {2}, {3}}},
        {KINDS.later_scalar, {{}}},
        {KINDS.later_table, {{1}, {2}}},
        {KINDS.later_table2, {{1, 1}, {1, 2}}},
    };
    start({std::string(KINDS.first_table) + ".1:3", KINDS.later_scalar, std::string(KINDS.later_table) + ".1:2",
           std::string(KINDS.later_table2) + ".1.1:2"});
    std::vector<std::string> want;
    for (const auto &[kind, instances] : objects) {
        const mib_cat_kind &k = kind_of(kind);
        for (const auto &index : instances) {
            ASSERT_TRUE(std::filesystem::exists(registry_file(instance_name(kind, index)))) << agent->log();
            for (size_t i = 0; i < k.items.size(); ++i)
                if (mib_cat_defined(k.items[i]) && mib_cat_paired(k.items[i]))
                    want.push_back(item_oid(kind, static_cast<int>(i), index));
        }
    }
    auto order = [](const std::string &a, const std::string &b) { return oid_of(a) < oid_of(b); };
    std::sort(want.begin(), want.end(), order);
    const int last_file_group = static_cast<int>(oid_of(want.back())[7]);
    for (const mib_group_row &g : mib_group_table)
        if (g.group > last_file_group && g.group != 9)
            for (int which = 1; which <= 3; ++which) want.push_back(made_up_oid(g.group, which));

    for (const char *name : {"snmpwalk", "snmpbulkwalk"}) {
        SCOPED_TRACE(name);
        ToolRun run = tool(name, {ENTERPRISE});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> walked;
        for (const auto &l : run.lines) walked.push_back(l.oid);
        EXPECT_EQ(walked, want);
        // The stub's values on the way: 1000 * first index + item position.
        const std::string second = item_oid(KINDS.first_table, 1, {2});
        auto at = std::find(walked.begin(), walked.end(), second);
        ASSERT_NE(at, walked.end());
        EXPECT_EQ(run.lines[static_cast<size_t>(at - walked.begin())].value, "2001");
    }
}

// A SET goes through both phases to the agent, which writes its file; a SET
// of an item the file marks read-only is refused and changes nothing.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), SetReachesTheAgentAndItsFile) {
    const std::string kind = SETTABLE.kind;
    start({kind});
    auto stored = [&](const char *item) { return item_in_file(kind, kind, item); };
    const std::string number_oid = item_oid(kind, item_position(kind, SETTABLE.number_item), {});

    auto c = client("private", 30000);
    Response r = c->set({Var::integer(oid_of(number_oid), 45)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, 0);
    ASSERT_EQ(r.vars.size(), 1u);
    EXPECT_EQ(r.vars[0].number, 45);
    EXPECT_EQ(stored(SETTABLE.number_item), int_bytes(45));

    ToolRun run = tool("snmpset", {number_oid, "i", "46"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 1u) << run.out;
    EXPECT_EQ(run.lines[0].value, "46");
    EXPECT_EQ(stored(SETTABLE.number_item), int_bytes(46));
    run = tool("snmpget", {number_oid});
    ASSERT_EQ(run.lines.size(), 1u) << run.out;
    EXPECT_EQ(run.lines[0].value, "46");

    if (*SETTABLE.text_item) {
        const int at = item_position(kind, SETTABLE.text_item);
        const std::string text_oid = item_oid(kind, at, {});
        r = c->set({Var::string(oid_of(text_oid), "a long pager text")});
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.errstat, 0);
        const size_t size = kind_of(kind).items[static_cast<size_t>(at)].size;
        std::string text = stored(SETTABLE.text_item);
        EXPECT_EQ(text.substr(0, text.find('\0')), std::string("a long pager text").substr(0, size - 1));
    }

    const std::string before = stored(SETTABLE.read_only_item);
    const std::string ro_oid = item_oid(kind, item_position(kind, SETTABLE.read_only_item), {});
    r = c->set({Var::integer(oid_of(ro_oid), 9)});
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.errstat, SNMP_ERR_COMMITFAILED);
    EXPECT_EQ(stored(SETTABLE.read_only_item), before);
    run = tool("snmpset", {ro_oid, "i", "9"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("commitFailed"), std::string::npos) << run.err;
}

// An agent gone without a word leaves its file naming it: the SET waits
// out the Peer Manager's 10 seconds, fails, and leaves nothing queued.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), SetToAnAgentThatHasExitedFails) {
    const std::string kind = SETTABLE.kind;
    start({kind});
    const pid_t gone = agent->pid();
    agent->signal(SIGKILL);
    while (agent->running()) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(registry_file(kind)));
    const std::string number_oid = item_oid(kind, item_position(kind, SETTABLE.number_item), {});

    auto c = client("private", 30000);
    const auto t0 = test_clock::now();
    Response r = c->set({Var::integer(oid_of(number_oid), 47)});
    const auto waited = test_clock::now() - t0;
    ASSERT_TRUE(r.answered);
    EXPECT_NE(r.errstat, 0);
    EXPECT_GE(waited, 10s) << "no answer within the Peer Manager's 10-second wait";
    EXPECT_FALSE(agents->recv(gone, 0ms)) << "the unread C_SET is still queued";
    // The Peer Manager serves on.
    Response after = client()->get({oid_of(number_oid)});
    ASSERT_TRUE(after.answered);
    EXPECT_EQ(after.vars.at(0).type, ASN_INTEGER);
}

// snmpd never waits on a Peer Manager: stopped, it holds only our requests.
TEST_F(FAMILY_SUITE(PeerWithSnmpd), DaemonsOwnObjectsAnswerWhileThePeerManagerIsStopped) {
    start({std::string(KINDS.first_table) + ".1"});
    const std::string ours = item_oid(KINDS.first_table, 0, {1});
    auto c = client("public", 10000);
    ASSERT_EQ(c->get({oid_of(ours)}).vars.at(0).number, 1000);

    peer->signal(SIGSTOP);
    int pending = c->send_get({oid_of(ours)});
    auto own = client("public", 2000);
    for (int i = 0; i < 3; ++i) {
        Response up = own->get({SYS_UPTIME});
        ASSERT_TRUE(up.answered) << "snmpd's own object while the Peer Manager is stopped";
        EXPECT_EQ(up.vars.at(0).type, ASN_TIMETICKS);
    }
    EXPECT_FALSE(c->collect(pending, 0).answered);
    peer->signal(SIGCONT);
    Response late = c->collect(pending, 10000);
    ASSERT_TRUE(late.answered);
    // Whether in time or after the module's own time-out, the next request
    // is ours to answer again.
    Response again = c->get({oid_of(ours)});
    ASSERT_TRUE(again.answered);
    EXPECT_EQ(again.vars.at(0).number, 1000);
}

}  // namespace

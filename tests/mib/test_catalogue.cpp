// The MIB catalogue as the agents use it: object kinds found by name, their
// items in file order, and the rows that the MIB and the agents' files hold
// differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mib/catalogue.h"

namespace {

// Group directories of each MIB group's object kinds.
const std::map<int, std::set<std::string>> GROUP_DIRS = {
    {1, {"stdeq"}}, {2, {"stdeq"}}, {6, {"health"}}, {9, {"crqb"}}, {3, {"arx"}},
    {5, {"scsi"}},  {7, {}},        {8, {"stsys", "fca"}}, {16, {"fca"}},
};

// A name is directory, slash, object and then one dotted number per index: "arx/phys_err.0.2.1" is
// the object phys_err with three index values. The directory alone does not tell the group, as
// fca/chassis belongs to group 8 and fca/misc to group 16.
TEST(Catalogue, KindsFoundByObjectName) {
    struct { const char *name; int group, index_len, items; const char *first; } cases[] = {
        {"health/corr_log.3", 6, 1, 6, "vrnHeCorrMemErrIndex"},
        {"health/asr", 6, 0, 19, "vrnHeAsrStatus"},
        {"health/temperature.1.4", 6, 2, 7, "vrnHeTemperatureChassis"},
        {"stdeq/sinfo", 2, 0, 31, "vrnSiReboot"},
        {"stdeq/sinfo1.1", 2, 1, 5, "vrnSiOsCommonModuleIndex"},
        {"stdeq/misc", 1, 0, 12, "vrnSeMibRevMajor"},
        {"stdeq/pcimem.0.3.0.1", 1, 4, 7, "vrnSePciMemoryBusNumberIndex"},
        {"crqb/niccfg.2", 9, 1, 14, "vrnSm2NicLocation"},
        {"crqb/ctlr", 9, 0, 26, "vrnSm2CntlrRomDate"},
        {"arx/phys_err.0.2.1", 3, 3, 15, "vrnDaPhyDrvErrCntlrIndex"},
        {"arx/phys.1.4", 3, 2, 54, "vrnDaPhyDrvCntlrIndex"},
        {"stsys/ss.0.1", 8, 2, 16, "vrnSsBoxCntlrIndex"},
        {"fca/chassis.7", 8, 1, 18, "vrnSsChassisIndex"},
        {"fca/misc", 16, 0, 4, "vrnFcaMibRevMajor"},
        {"fca/phy.7.3", 16, 2, 47, "vrnFcaPhyDrvBoxIndex"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const mib_cat_kind *k = mib_cat_kind_of(c.name);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(mib_cat_kind_group(*k), c.group);
        EXPECT_EQ(k->index_len, c.index_len);
        // Stops the row on a wrong count, so that the first item is not read from an empty list.
        ASSERT_EQ(static_cast<int>(k->items.size()), c.items);
        EXPECT_STREQ(k->items[0].name, c.first);
        EXPECT_EQ(k->marks & CAT_NO_WRITER, 0);
    }
    // Covers an unknown object, a name without a slash, an unknown directory, and an empty
    // directory or object part. Each must give a null pointer and not some near match.
    for (const char *unknown : {"health/nosuch", "health", "nosuch/misc", "", "/misc", "health/"})
        EXPECT_EQ(mib_cat_kind_of(unknown), nullptr) << unknown;
}

TEST(Catalogue, ItemPositionsFollowTheFileOrder) {
    const mib_cat_kind *asr = mib_cat_kind_find("health", "asr");
    ASSERT_NE(asr, nullptr);
    // Positions count from 0. The last two names are no items of this kind: a name must match
    // whole and in its exact case, otherwise the result is -1.
    struct { const char *name; int index; } cases[] = {
        {"vrnHeAsrStatus", 0}, {"vrnHeAsrReset", 5}, {"vrnHeAsrPagerNumber", 10},
        {"vrnHeAsrNetworkAccessStatus", 18}, {"vrnHeAsrPost", -1}, {"vrnheasrstatus", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(mib_cat_item_index(*asr, c.name), c.index) << c.name;
    // Position 10 is the pager number according to the table above. The whole record is checked
    // here: type, size, access and state.
    const mib_cat_item &pager = asr->items[10];
    EXPECT_EQ(pager.type, STRING);
    EXPECT_EQ(pager.size, 60);
    EXPECT_EQ(pager.access, RDWR);
    EXPECT_EQ(pager.state, ENABLED);
}

// What an item record and an object name can hold, and which directory each
// group's kinds live in.
TEST(Catalogue, KindsFitTheObjectImage) {
    for (const mib_cat_group *g : mib_catalogue) {
        std::set<std::string> item_names_of_kind;
        for (const mib_cat_kind &k : g->kinds) {
            std::string path = std::string(k.dir) + "/" + k.object;
            SCOPED_TRACE(path);
            // A group without an entry in GROUP_DIRS makes at() throw, so a new group has to be
            // entered there first. Group 7 has an empty set, which means that a kind added to it
            // fails here.
            EXPECT_EQ(GROUP_DIRS.at(g->group).count(k.dir), 1u) << "group " << g->group;
            // An index length of 0 belongs to an object that exists once, such as health/asr.
            EXPECT_GE(k.index_len, 0);
            EXPECT_LE(k.index_len, OBJ_MAX_INDEX);
            // Room for the index values of a typical file name behind the path.
            EXPECT_LT(path.size() + 4 * k.index_len, static_cast<std::size_t>(OBJ_NAME_LEN));
            ASSERT_FALSE(k.items.empty());
            std::set<std::string> names;
            for (const mib_cat_item &it : k.items) {
                SCOPED_TRACE(it.name);
                // insert() reports false for a name already in the set. The set is made anew for
                // each kind, so two kinds may use the same item name.
                EXPECT_TRUE(names.insert(it.name).second) << "item twice in one kind";
                EXPECT_LE(std::string(it.name).size(), static_cast<std::size_t>(ITEM_NAME_LEN));
                // These two checks rely on OID and RD being the highest values allowed for type
                // and access. A new enumerator behind them needs a new bound.
                EXPECT_LE(it.type, OID);
                EXPECT_LE(it.access, RD);
                // Integers take four bytes in the object image. For the other types the size only
                // has to be above zero.
                if (it.type == SIGNED || it.type == UNSIGNED) {
                    EXPECT_EQ(it.size, 4);
                } else {
                    EXPECT_GT(it.size, 0);
                }
                // The mark is for items that the MIB calls read-write while the agent's file does
                // not let them be set, so it contradicts RDWR access.
                if (it.marks & CAT_MIB_RW) {
                    EXPECT_NE(it.access, RDWR) << "marked although settable";
                }
            }
        }
    }
}

// Kinds written by the agents are found by their path alone; only the kinds
// that no program writes may share one.
TEST(Catalogue, WrittenKindsHaveTheirOwnPaths) {
    // Counts how many kinds with a writer share one path; kinds marked CAT_NO_WRITER are left out.
    std::map<std::string, int> seen;
    for (const mib_cat_group *g : mib_catalogue)
        for (const mib_cat_kind &k : g->kinds)
            if (!(k.marks & CAT_NO_WRITER)) seen[std::string(k.dir) + "/" + k.object]++;
    for (const auto &[path, n] : seen) EXPECT_EQ(n, 1) << path;
    // Both ways of finding a kind must give the same record: by directory and object, and by full
    // name. The added ".1" shows that index numbers are ignored, even for a kind that has no
    // index, as in "health/asr.1".
    for (const auto &[path, n] : seen) {
        auto slash = path.find('/');
        EXPECT_EQ(mib_cat_kind_find(path.substr(0, slash), path.substr(slash + 1)),
                  mib_cat_kind_of(path + ".1"))
            << path;
    }
}

// The rows where the MIB and the agents' files do not simply agree.
TEST(Catalogue, ExceptionsAreTheKnownOnes) {
    // Each set collects one sort of exception over the whole catalogue and is compared in full
    // below. Adding or removing a mark therefore means changing the matching list too.
    std::set<std::string> no_oid, not_served, shadowed, no_writer, mib_only_rw;
    for (const mib_cat_group *g : mib_catalogue)
        for (const mib_cat_kind &k : g->kinds) {
            if (k.marks & CAT_NO_WRITER) no_writer.insert(std::string(k.dir) + "/" + k.object);
            for (const mib_cat_item &it : k.items) {
                if (!it.oid) no_oid.insert(it.name);
                if (it.marks & CAT_NOT_SERVED) not_served.insert(it.name);
                // Path and item name are kept together here, so the list shows which kind holds
                // the shadowed item.
                if (it.marks & CAT_SHADOWED) shadowed.insert(std::string(k.dir) + "/" + k.object + " " + it.name);
                if (it.marks & CAT_MIB_RW) mib_only_rw.insert(it.name);
            }
        }
    // The one item with a null identifier. The identifier test further down has to skip it for
    // that reason.
    EXPECT_EQ(no_oid, (std::set<std::string>{"vrnFcaPhyDrvFailureCode"}));
    EXPECT_EQ(not_served, (std::set<std::string>{"vrnSiFlashRomSupport"}));
    EXPECT_EQ(shadowed, (std::set<std::string>{
                            "scsi/mod vrnScsiOsCommonModuleIndex", "scsi/mod vrnScsiOsCommonModuleName",
                            "scsi/mod vrnScsiOsCommonModuleVersion", "scsi/mod vrnScsiOsCommonModulePurpose",
                            "scsi/poll vrnScsiOsCommonPollFreq"}));
    // For these items the MIB access and the file access differ. vrnHeAsrTimeout is one of them,
    // and the keyword test below expects "read-write" for it.
    EXPECT_EQ(mib_only_rw, (std::set<std::string>{
                               "vrnHeAsrTimeout", "vrnHeMgmtDisplayText", "vrnHeTemperatureThreshold",
                               "vrnSiMemModuleSerialNo", "vrnDaLogDrvAutoRel", "vrnFcaOsCommonPollFreq"}));
    EXPECT_EQ(no_writer, (std::set<std::string>{
                             "arx/common", "stsys/mib", "scsi/mib", "scsi/foo", "scsi/mod", "scsi/poll",
                             "scsi/ha", "scsi/hd", "scsi/id", "scsi/cd", "scsi/cdlib", "scsi/tapephy",
                             "scsi/tapecounter", "scsi/tapelib"}));
}

TEST(Catalogue, KeywordsOfAnItem) {
    struct { const char *path, *item; const char *syntax, *access, *status; } cases[] = {
        {"health/asr", "vrnHeAsrStatus", "INTEGER", "read-write", "mandatory"},
        {"health/asr", "vrnHeAsrTimeout", "INTEGER", "read-write", "mandatory"},
        {"health/asr", "vrnHeAsrPagerNumber", "DisplayString", "read-write", "mandatory"},
        {"health/OsCommonModule.0", "vrnHeOsCommonModuleDate", "OctetString", "read-only", "deprecated"},
        {"stdeq/sinfo", "vrnSiReboot", "INTEGER", "read-write", "deprecated"},
        {"crqb/nicstat.2", "vrnSm2NicXmitBytes", "Counter", "read-only", "mandatory"},
        {"crqb/niccfg.2", "vrnSm2NicIpAddress", "IpAddress", "read-only", "mandatory"},
        {"arx/logpf.0.1.1", "vrnDaLogDrvPerfReads", "Gauge", "read-only", "mandatory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const mib_cat_kind *k = mib_cat_kind_of(c.path);
        ASSERT_NE(k, nullptr);
        int i = mib_cat_item_index(*k, c.item);
        // An unknown name gives -1, which must not be used as an index in the lines below.
        ASSERT_GE(i, 0);
        EXPECT_STREQ(mib_syntax_keyword(mib_cat_syntax(k->items[i])), c.syntax);
        EXPECT_STREQ(mib_access_keyword(mib_cat_access(k->items[i])), c.access);
        EXPECT_STREQ(mib_status_keyword(mib_cat_status(k->items[i])), c.status);
    }
    // Codes without a keyword give a null pointer, so a caller has to test the result before
    // printing it.
    EXPECT_EQ(mib_syntax_keyword(0), nullptr);
    EXPECT_EQ(mib_syntax_keyword(12), nullptr);
    EXPECT_EQ(mib_access_keyword(4), nullptr);
    EXPECT_EQ(mib_status_keyword(3), nullptr);
}

// Carrier values lie back to back in item order, so the data sizes of the
// trap carriers follow from their items.
TEST(Catalogue, TrapCarriers) {
    // The size is four bytes per integer plus 256 per string: trap 16020 has five integers and two
    // strings, 5 * 4 + 2 * 256 = 532. The object's number may differ from the trap's, since 16020
    // travels on trap16007.
    struct { int trap; const char *object; int index_len, items, data_size; } cases[] = {
        {6041, "trap_6041", 2, 3, 12},    {16020, "trap16007", 1, 7, 532}, {16017, "trap16004", 1, 8, 536},
        {16018, "trap16005", 1, 6, 528},  {16019, "trap16006", 1, 6, 528}, {16001, "trap16001", 1, 4, 268},
        {16002, "trap16002", 1, 5, 272},  {16016, "trap16003", 1, 9, 1044}, {8021, "trap8017", 1, 7, 1036},
        {8018, "trap8018", 1, 4, 268},    {8020, "trap8016", 1, 6, 780},   {8019, "trap8019", 1, 5, 272},
    };
    int carriers = 0;
    for (const mib_cat_group *g : mib_catalogue) carriers += static_cast<int>(g->carriers.size());
    // The table must cover the whole catalogue, so a new carrier without a row here is noticed.
    EXPECT_EQ(carriers, static_cast<int>(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trap);
        const mib_cat_carrier *k = mib_cat_carrier_find(c.trap);
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->object, c.object);
        EXPECT_EQ(k->index_len, c.index_len);
        EXPECT_EQ(static_cast<int>(k->items.size()), c.items);
        int size = 0;
        for (const mib_cat_item &it : k->items) {
            size += it.size;
            EXPECT_EQ(it.oid, nullptr) << it.name;
            // A carrier item is either a four-byte integer or a 256-byte string; another type
            // fails on the right-hand side of the condition.
            EXPECT_TRUE(it.type == SIGNED ? it.size == 4 : it.type == STRING && it.size == 256) << it.name;
        }
        EXPECT_EQ(size, c.data_size);
    }
    // Having no carrier is not the same as being unknown: 1001 is a listed trap in the next test.
    EXPECT_EQ(mib_cat_carrier_find(1001), nullptr) << "the processor trap rides on a cpu object";
}

// Each group lists the ids of its agents' traps in its own range. The
// traps whose texts the agents send unchanged have them here; the senders
// copy a text into 256 bytes, thermal with its shutdown line after it.
TEST(Catalogue, TrapIdsAndTexts) {
    // Both ends are included, so range(9003, 9010) gives eight ids.
    auto range = [](int from, int to) {
        std::vector<int> ids;
        for (int id = from; id <= to; ++id) ids.push_back(id);
        return ids;
    };
    // The first list is taken by value, so the append changes a copy and not the caller's list.
    auto join = [](std::vector<int> a, const std::vector<int> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<int> da = join({3008}, range(3012, 3019));
    // Leaves gaps on purpose for the comparison: 8014, 8016 and 8017 are not in the list.
    const std::vector<int> ss = join(join(range(8008, 8013), {8015}), range(8018, 8021));
    const std::vector<int> fca = join({16001, 16002}, range(16016, 16020));
    // The ids in "formatted" are traps whose text is not fixed, so the catalogue must hold a null
    // pointer for them. In group 16 only 16018 and 16019 have a fixed text.
    struct { int group; std::vector<int> ids, formatted; } cases[] = {
        {1, {1001}, {}},
        {3, da, da},
        {6, range(6016, 6046), {}},
        {8, ss, ss},
        {9, range(9003, 9010), {}},
        {16, fca, {16001, 16002, 16016, 16017, 16020}},
    };
    // The line is 29 characters long, so with the strict limit of 256 below a catalogue text may
    // have at most 226, which leaves a byte for the terminator.
    const std::size_t shutdown_line = std::strlen("The system will be shutdown.\n");
    // The two totals catch traps in a group that has no row in the table. The rows add up to 1 + 9
    // + 31 + 11 + 8 + 7 = 67.
    std::size_t listed = 0, expected = 0;
    for (const mib_cat_group *g : mib_catalogue) listed += g->traps.size();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.group);
        expected += c.ids.size();
        const mib_cat_group *g = mib_cat_group_find(c.group);
        ASSERT_NE(g, nullptr);
        std::vector<int> ids;
        for (const mib_cat_trap &t : g->traps) {
            ids.push_back(t.id);
            // Compares addresses: the search has to return this very record, so an id listed twice
            // would fail for one of the two.
            EXPECT_EQ(mib_cat_trap_find(t.id), &t);
            const bool formatted = std::find(c.formatted.begin(), c.formatted.end(), t.id) != c.formatted.end();
            if (formatted) {
                EXPECT_EQ(t.text, nullptr) << t.id;
                continue;
            }
            ASSERT_NE(t.text, nullptr) << t.id;
            EXPECT_EQ(mib_cat_trap_text(t.id), t.text);
            EXPECT_GT(std::strlen(t.text), 0u) << t.id;
            EXPECT_LT(std::strlen(t.text) + shutdown_line, 256u) << t.id;
        }
        // Compares the order as well as the ids, so a new trap has to be added at its place in the
        // group's list.
        EXPECT_EQ(ids, c.ids);
    }
    EXPECT_EQ(listed, expected);
    // One id just below a range and one inside a gap: the search matches exact ids only.
    EXPECT_EQ(mib_cat_trap_find(6015), nullptr);
    EXPECT_EQ(mib_cat_trap_find(8014), nullptr) << "no agent raises it";
    EXPECT_EQ(mib_cat_trap_text(8014), nullptr);
}

// The limits are 32 numbers and 32 bits per number: 4294967295 is accepted, one more gives -1. An
// empty part at the start, middle or end, or a stray letter, also refuses the whole text.
TEST(Catalogue, DottedIdentifiers) {
    struct { const char *text; int len; uint32_t last; } cases[] = {
        {"1.3.6", 3, 6},
        {"1.3.6.1.4.1.32473.6.2.5.21", 11, 21},
        {"4294967295", 1, 4294967295u},
        {"4294967296", -1, 0},
        {"", -1, 0},
        {"1..3", -1, 0},
        {"1.3.", -1, 0},
        {".1.3", -1, 0},
        {"1.3a", -1, 0},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31.32", 32, 32},
        {"1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17.18.19.20.21.22.23.24.25.26.27.28.29.30.31.32.33", -1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        mib_cat_oid o = mib_cat_parse_oid(c.text);
        EXPECT_EQ(o.len, c.len);
        // A refused text has length -1, which would give an index before the array.
        if (c.len > 0) {
            EXPECT_EQ(o.ids[c.len - 1], c.last);
        }
    }
    // Also proves that the parser can run at compile time. The seventh number is at position 6.
    static_assert(mib_cat_parse_oid("1.3.6.1.4.1.32473").ids[6] == 32473);
}

// Every identifier of the catalogue is dotted decimal under its group.
TEST(Catalogue, IdentifiersUnderTheirGroup) {
    auto check = [](int group, const char *name, const char *oid) {
        SCOPED_TRACE(name);
        mib_cat_oid o = mib_cat_parse_oid(oid);
        // Seven fixed numbers, the group and at least one more are needed:
        // 1.3.6.1.4.1.32473.6.2.5.21 has length 11 and its group 6 at position 7. The assertion
        // leaves only this lambda, so the remaining identifiers are still checked.
        ASSERT_GT(o.len, 8) << oid;
        const uint32_t head[] = {1, 3, 6, 1, 4, 1, 32473};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(o.ids[i], head[i]);
        EXPECT_EQ(o.ids[7], static_cast<uint32_t>(group));
    };
    for (const mib_cat_group *g : mib_catalogue) {
        for (const mib_cat_kind &k : g->kinds)
            for (const mib_cat_item &it : k.items)
                if (it.oid) check(g->group, it.name, it.oid);
        // Definitions in this list are checked without a null test, so each of them must carry an
        // identifier, unlike the items above.
        for (const mib_cat_def &d : g->unserved) check(g->group, d.name, d.oid);
    }
}

}  // namespace

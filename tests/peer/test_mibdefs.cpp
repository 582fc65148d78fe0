// The Peer Manager's MIB tables of one build family (this file is built once
// per family): their sizes by group and by index length, the keywords, the
// join into mibdefsarray, the lookups by name and the item number cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "family.h"
#include "mib/catalogue.h"
#include "peer/mib/mibdefs.h"

namespace {

// Compares the MIB tables compiled into the build with figures and name lists chosen by the same
// family macro, then checks what is derived from them. Tests on the MibDefs fixture build the
// global mibdefsarray with get_mib_defs and release it afterwards, while the plain table tests
// read the static rows without building. The growth tests pass synthetic tables and a counting
// allocator to build_mibdefs, so they can see each allocation size and make a chosen call fail.
// The cache tests run pairs_item_number on object images made in memory. Since the array and its
// count are globals, a test that builds them must also release them.
struct group_figures {
    int group;
    int defined, served, scalars, tables;
};

#if defined(VLX_FAMILY_STORAGE)
// Scalars and tables add up to served, not to defined: group 3 has 4 + 184 = 188 served out of 208
// defined. A change to the definition or pairs rows must be carried into these figures and the
// totals below.
const group_figures FIGURES[] = {
    {3, 208, 188, 4, 184}, {5, 169, 129, 4, 125}, {7, 15, 0, 0, 0},
    {8, 81, 68, 2, 66},    {16, 167, 122, 4, 118},
};
// Served is 507 and not 512 because five names have two pairs rows each, and the array takes one
// entry per definition.
constexpr int ALL_DEFINED = 640, ALL_SERVED = 507, ALL_PAIRS = 512;
// The counts add up to ALL_PAIRS: 15 + 76 + 287 + 80 + 54 = 512. The 15 rows of length 0 are one
// more than the 14 served scalars, because this map counts rows that lose to an earlier duplicate
// too.
const std::map<int, int> PAIRS_BY_INDEX_LEN = {{0, 15}, {1, 76}, {2, 287}, {3, 80}, {4, 54}};
const std::set<std::string> SYNTAXES = {"INTEGER", "Counter", "Gauge", "DisplayString", "OctetString"};
const std::set<std::string> READ_WRITE = {"vrnDaOsCommonPollFreq", "vrnDaLogDrvAutoRel",
                                          "vrnFcaOsCommonPollFreq", "vrnScsiOsCommonPollFreq"};
const char *const MODULE_GROUPS[] = {"vrnDa", "vrnScsi", "vrnFca"};
const std::set<std::string> DEPRECATED_EXTRA = {"vrnDaPhyDrvLocation", "vrnDaPhyDrvUserDesc",
                                                "vrnScsiPhyDrvLocation"};
// A group may hold names of several prefixes, and a name has to start with at least one of those
// listed for its group.
const std::map<int, std::vector<std::string>> NAME_PREFIXES = {
    {3, {"vrnDa"}}, {5, {"vrnScsi", "vrnCd", "vrnTape"}}, {7, {"vrnSb"}}, {8, {"vrnSs"}},
    {16, {"vrnFca", "vrnFc"}}};
#else
const group_figures FIGURES[] = {
    {1, 148, 133, 12, 121}, {2, 143, 55, 30, 25}, {6, 141, 130, 50, 80}, {9, 89, 89, 31, 58},
};
// Here the number of pairs rows equals the number of served entries, so no row is left over as a
// duplicate.
constexpr int ALL_DEFINED = 521, ALL_SERVED = 407, ALL_PAIRS = 407;
// The 123 rows of length 0 are the scalars of the four groups: 12 + 30 + 50 + 31.
const std::map<int, int> PAIRS_BY_INDEX_LEN = {{0, 123}, {1, 143}, {2, 85}, {3, 49}, {4, 7}};
const std::set<std::string> SYNTAXES = {"INTEGER", "Counter", "DisplayString", "OctetString", "IpAddress"};
const std::set<std::string> READ_WRITE = {
    "vrnSeOsCommonPollFreq", "vrnSiOsCommonPollFreq", "vrnSiFormFactor", "vrnSiMemModuleSerialNo",
    "vrnSiReboot", "vrnSiRebootFlags", "vrnSiRackServerShutdownRole", "vrnSiRackServerMasterName",
    "vrnSiFruDescr", "vrnSiFruAssetNo", "vrnSm2OsCommonPollFreq", "vrnSm2CntlrBatteryEnabled",
    "vrnSm2CntlrAlertStatus", "vrnSm2CntlrPendingAlerts", "vrnSm2CntlrColdReboot",
    "vrnSm2CntlrSystemId", "vrnSm2EventTotalEntries", "vrnHeOsCommonPollFreq",
    "vrnHeCriticalErrorStatus", "vrnHeCorrMemErrCount", "vrnHeAsrStatus", "vrnHeAsrTimeout",
    "vrnHeAsrReset", "vrnHeAsrReboot", "vrnHeAsrRebootCount", "vrnHeAsrPagerStatus",
    "vrnHeAsrPagerNumber", "vrnHeAsrCommPort", "vrnHeAsrPagerMessage", "vrnHeAsrDialInStatus",
    "vrnHeAsrDialOutStatus", "vrnHeAsrDialOutNumber", "vrnHeAsrNetworkAccessStatus",
    "vrnHeThermalDegradedAction", "vrnHeTemperatureThreshold", "vrnHePostMsgEv",
    "vrnHeEventLogEntrySeverity", "vrnHeMgmtDisplayText"};
const char *const MODULE_GROUPS[] = {"vrnSe", "vrnSi", "vrnHe", "vrnSm2"};
const std::set<std::string> DEPRECATED_EXTRA = {"vrnSiReboot"};
const std::map<int, std::vector<std::string>> NAME_PREFIXES = {
    {1, {"vrnSe"}}, {2, {"vrnSi"}}, {6, {"vrnHe"}}, {9, {"vrnSm2"}}};
#endif

// A negative length from the parser is raised to 0, so the result is then an empty vector and not
// an invalid range.
std::vector<uint32_t> ids_of(const char *dotted) {
    mib_cat_oid o = mib_cat_parse_oid(dotted);
    return std::vector<uint32_t>(o.ids, o.ids + std::max(o.len, 0));
}

// The enterprise prefix takes seven numbers, at positions 0 to 6, so the group is at position 7.
// An identifier too short to have one gives -1, which matches no group in FIGURES.
int group_of(const char *dotted) {
    std::vector<uint32_t> ids = ids_of(dotted);
    return ids.size() > 7 ? static_cast<int>(ids[7]) : -1;
}

// The table ends at a row whose name is null. The walk relies on that row and not on
// MIB_DEF_COUNT, which lets TotalsOfTheFamily check the two against each other.
std::vector<const mib_def_row *> def_rows() {
    std::vector<const mib_def_row *> v;
    for (const mib_def_row *d = mib_def_table; d->name; ++d) v.push_back(d);
    return v;
}

class MibDefs : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running on an unbuilt array; TearDown still
    // runs.
    void SetUp() override { ASSERT_EQ(get_mib_defs(), 0); }
    void TearDown() override { release_mibdefs(); }
};

TEST_F(MibDefs, TotalsOfTheFamily) {
    EXPECT_EQ(static_cast<int>(def_rows().size()), ALL_DEFINED);
    EXPECT_EQ(MIB_DEF_COUNT, ALL_DEFINED);
    EXPECT_EQ(PAIRS_COUNT, ALL_PAIRS);
    EXPECT_EQ(mibdefs_count, ALL_SERVED);
}

TEST_F(MibDefs, FiguresOfEveryGroup) {
    // Indexing the map creates a zeroed entry on first use, so the counters need no setup. The
    // group field inside these entries stays 0; the map key carries the number.
    std::map<int, group_figures> got;
    for (const mib_def_row *d : def_rows()) got[group_of(d->asn_dot)].defined++;
    for (int i = 0; i < mibdefs_count; ++i) {
        group_figures &g = got[group_of(mibdefsarray[i].asn_dot)];
        g.served++;
        (mibdefsarray[i].def.pairs_ptr->entry_type == SCALAR ? g.scalars : g.tables)++;
    }
    // This has to come before the loop below, because got[want.group] would add an entry for an
    // absent group and change the size.
    EXPECT_EQ(got.size(), std::size(FIGURES)) << "groups outside the family's table";
    for (const group_figures &want : FIGURES) {
        SCOPED_TRACE("group " + std::to_string(want.group));
        const group_figures &g = got[want.group];
        EXPECT_EQ(g.defined, want.defined);
        EXPECT_EQ(g.served, want.served);
        EXPECT_EQ(g.scalars, want.scalars);
        EXPECT_EQ(g.tables, want.tables);
    }
}

// An index length of 0 marks a scalar and any other length a table. Each row must start with item
// number -1, the value that makes pairs_item_number search by name; the cache tests use rows of
// their own, so they leave this table alone.
TEST(PairsTable, RowsByIndexLength) {
    std::map<int, int> got;
    for (int i = 0; i < PAIRS_COUNT; ++i) {
        const pairs_row &r = pairs_table[i];
        got[r.index_len]++;
        EXPECT_EQ(r.entry_type, r.index_len == 0 ? SCALAR : TABLE) << r.name;
        EXPECT_EQ(r.itemnum, -1) << r.name;
    }
    EXPECT_EQ(got, PAIRS_BY_INDEX_LEN);
}

// The sets must be equal, so the test fails on an unknown keyword and also on an expected one that
// no row uses any more.
TEST(DefinitionTable, KeywordsThatOccur) {
    std::set<std::string> syntaxes, accesses, statuses;
    for (const mib_def_row *d : def_rows()) {
        syntaxes.insert(d->syntax);
        accesses.insert(d->access);
        statuses.insert(d->status);
    }
    EXPECT_EQ(syntaxes, SYNTAXES);
    EXPECT_EQ(accesses, (std::set<std::string>{"read-only", "read-write"}));
    EXPECT_EQ(statuses, (std::set<std::string>{"mandatory", "deprecated"}));
}

TEST(DefinitionTable, ReadWriteRows) {
    std::set<std::string> got;
    for (const mib_def_row *d : def_rows())
        if (std::string(d->access) == "read-write") got.insert(d->name);
    EXPECT_EQ(got, READ_WRITE);
}

TEST_F(MibDefs, DeprecatedServedRows) {
    // Five module fields for each listed group plus the extras: 3 * 5 + 3 = 18 names for the
    // storage family and 4 * 5 + 1 = 21 for the other. Only served entries are compared, so a
    // deprecated definition without a pairs row does not count.
    std::set<std::string> want = DEPRECATED_EXTRA;
    for (const char *g : MODULE_GROUPS)
        for (const char *field : {"Index", "Name", "Version", "Date", "Purpose"})
            want.insert(std::string(g) + "OsCommonModule" + field);
    std::set<std::string> got;
    for (int i = 0; i < mibdefs_count; ++i) {
        if (mibdefsarray[i].def.status == VRN_STAT_DEPRECATED)
            got.insert(mibdefsarray[i].def.pairs_ptr->name);
        else
            EXPECT_EQ(mibdefsarray[i].def.status, VRN_STAT_MANDATORY);
    }
    EXPECT_EQ(got, want);
}

// Every identifier lies under the maker's enterprise, in a group of the
// family, with a name of that group; none is a prefix of another.
TEST(DefinitionTable, IdentifiersAndTheirGroups) {
    std::vector<std::pair<std::vector<uint32_t>, std::string>> all;
    const std::vector<uint32_t> enterprise = {1, 3, 6, 1, 4, 1, VARNEL_ENTERPRISE};
    for (const mib_def_row *d : def_rows()) {
        SCOPED_TRACE(d->name);
        std::vector<uint32_t> ids = ids_of(d->asn_dot);
        // More than eight numbers means there is a group and at least one number below it. The
        // assertion stops the test before the reads of ids[7] and the seven-number comparison
        // could run past the end.
        ASSERT_GT(ids.size(), 8u) << d->asn_dot;
        EXPECT_TRUE(std::equal(enterprise.begin(), enterprise.end(), ids.begin()));
        auto prefixes = NAME_PREFIXES.find(static_cast<int>(ids[7]));
        ASSERT_NE(prefixes, NAME_PREFIXES.end()) << "group " << ids[7];
        // With a start position of 0, rfind can match only at the beginning of the name, so this
        // tests for a prefix.
        bool named = std::any_of(prefixes->second.begin(), prefixes->second.end(),
                                 [&](const std::string &p) { return std::string(d->name).rfind(p, 0) == 0; });
        EXPECT_TRUE(named) << d->name << " in group " << ids[7];
        all.emplace_back(ids, d->name);
    }
    // Vectors sort number by number, with a prefix ahead of its extensions. Whatever sorts between
    // a prefix and one of its extensions also begins with that prefix, so comparing neighbours is
    // enough to find a clash anywhere.
    std::sort(all.begin(), all.end());
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto &a = all[i - 1].first, &b = all[i].first;
        // The size test is <= and not <, so two equal identifiers are reported as well.
        bool prefix = a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
        EXPECT_FALSE(prefix) << all[i - 1].second << " and " << all[i].second;
    }
    std::set<std::string> names;
    for (const auto &e : all) EXPECT_TRUE(names.insert(e.second).second) << "twice: " << e.second;
}

TEST_F(MibDefs, ArraySortedByIdentifier) {
    for (int i = 1; i < mibdefs_count; ++i)
        EXPECT_LT(vrn_oid_compare(mibdefsarray[i - 1].def.oid, mibdefsarray[i].def.oid), 0)
            << mibdefsarray[i - 1].asn_dot << " before " << mibdefsarray[i].asn_dot;
}

// Each entry joins its definition to the first pairs row of its name, and
// its identifier and keyword codes are those of the definition row.
TEST_F(MibDefs, EntriesJoinDefinitionAndPairsRow) {
    std::map<std::string, const mib_def_row *> defs;
    for (const mib_def_row *d : def_rows()) defs[d->name] = d;
    for (int i = 0; i < mibdefs_count; ++i) {
        const mibdefs_entry &e = mibdefsarray[i];
        const char *name = e.def.pairs_ptr->name;
        SCOPED_TRACE(name);
        // Checked before the map is indexed, because defs[name] would insert a null pointer for an
        // unknown name and the next lines would dereference it.
        ASSERT_EQ(defs.count(name), 1u);
        const mib_def_row *d = defs[name];
        EXPECT_STREQ(e.asn_dot, d->asn_dot);
        EXPECT_EQ(e.def.pairs_ptr, lookup_pairs(name));
        EXPECT_EQ(ids_of(d->asn_dot),
                  std::vector<uint32_t>(e.def.oid->ids, e.def.oid->ids + e.def.oid->len));
        EXPECT_STREQ(mib_syntax_keyword(e.def.data_type), d->syntax);
        EXPECT_STREQ(mib_access_keyword(e.def.access), d->access);
        EXPECT_STREQ(mib_status_keyword(e.def.status), d->status);
    }
}

TEST_F(MibDefs, NameToOid) {
    // An entry from the middle of the array makes the lookup go past the first one.
    const mibdefs_entry &e = mibdefsarray[mibdefs_count / 2];
    char *dotted = mib_name_to_oid(e.def.pairs_ptr->name);
    ASSERT_NE(dotted, nullptr);
    EXPECT_STREQ(dotted, e.asn_dot);
    EXPECT_NE(dotted, e.asn_dot) << "a copy for the caller";
    // The string belongs to the caller, who releases it with free, not delete.
    std::free(dotted);
    EXPECT_EQ(mib_name_to_oid("vrnNoSuchObject"), nullptr);
    std::string lower = e.def.pairs_ptr->name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lookup_pairs(lower.c_str()), nullptr) << "names compare with case";
}

#if defined(VLX_FAMILY_STORAGE)
TEST_F(MibDefs, ShadowedDuplicatesLoseToTheFirstRow) {
    // For each name, winner is the path of the row that comes first in pairs_table and loser that
    // of the second. The order of the rows therefore decides which path is served, and sorting or
    // regrouping the table could change it.
    struct { const char *name, *winner, *loser; } cases[] = {
        {"vrnScsiOsCommonModuleIndex", "scsi/foo", "scsi/mod"},
        {"vrnScsiOsCommonModuleName", "scsi/foo", "scsi/mod"},
        {"vrnScsiOsCommonModuleVersion", "scsi/foo", "scsi/mod"},
        {"vrnScsiOsCommonModulePurpose", "scsi/foo", "scsi/mod"},
        {"vrnScsiOsCommonPollFreq", "scsi/foo", "scsi/poll"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const pairs_row *> rows;
        for (int i = 0; i < PAIRS_COUNT; ++i)
            if (std::strcmp(pairs_table[i].name, c.name) == 0) rows.push_back(&pairs_table[i]);
        // Exactly two rows are needed before rows[0] and rows[1] can be read. The five losing rows
        // are the difference between 512 pairs rows and 507 served entries.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_STREQ(rows[0]->path, c.winner);
        EXPECT_STREQ(rows[1]->path, c.loser);
        EXPECT_EQ(lookup_pairs(c.name), rows[0]);
        int served = 0;
        for (int i = 0; i < mibdefs_count; ++i)
            if (std::strcmp(mibdefsarray[i].def.pairs_ptr->name, c.name) == 0) {
                ++served;
                EXPECT_EQ(mibdefsarray[i].def.pairs_ptr, rows[0]);
            }
        EXPECT_EQ(served, 1);
    }
    const pairs_row *poll = lookup_pairs("vrnScsiOsCommonPollFreq");
    EXPECT_EQ(poll->entry_type, SCALAR);
    EXPECT_EQ(poll->index_len, 0);
    // This field's first row is under scsi/mod, so fields of the same module are served from two
    // paths. The join goes by name alone and does not keep a module together.
    const pairs_row *date = lookup_pairs("vrnScsiOsCommonModuleDate");
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(date->path, "scsi/mod");
}

// The group has 15 definitions but no entry in the array: a definition that finds no pairs row is
// left out without making the build fail.
TEST_F(MibDefs, GroupSevenIsDefinedButNeverServed) {
    for (int i = 0; i < mibdefs_count; ++i) EXPECT_NE(group_of(mibdefsarray[i].asn_dot), 7);
    EXPECT_EQ(lookup_pairs("vrnSbDevModel"), nullptr);
}
#else
TEST_F(MibDefs, FlashRomSupportIsDefinedButNeverServed) {
    bool defined = false;
    for (const mib_def_row *d : def_rows()) defined |= std::strcmp(d->name, "vrnSiFlashRomSupport") == 0;
    EXPECT_TRUE(defined);
    EXPECT_EQ(lookup_pairs("vrnSiFlashRomSupport"), nullptr);
    EXPECT_EQ(mib_name_to_oid("vrnSiFlashRomSupport"), nullptr);
    // The agent still writes it, in its place among the sinfo items.
    const mib_cat_kind *sinfo = mib_cat_kind_find("stdeq", "sinfo");
    ASSERT_NE(sinfo, nullptr);
    // The item's position is part of the layout, so taking it out of the catalogue would move the
    // items behind it.
    EXPECT_EQ(mib_cat_item_index(*sinfo, "vrnSiFlashRomSupport"), 6);
}
#endif

// The trap sender finds every variable of a carrier by its name; only the
// failure code of the physical drive trap has no definition.
TEST_F(MibDefs, CarrierItemsAreServed) {
    // Counts the items visited, so that empty groups or carriers cannot let the test pass without
    // checking anything.
    int seen = 0;
    for (const mib_group_row &row : mib_group_table)
        for (const mib_cat_carrier &c : mib_cat_group_find(row.group)->carriers)
            for (const mib_cat_item &it : c.items) {
                SCOPED_TRACE(std::to_string(c.trap) + " " + it.name);
                ++seen;
                char *dotted = mib_name_to_oid(it.name);
                if (std::strcmp(it.name, "vrnFcaPhyDrvFailureCode") == 0) {
                    EXPECT_EQ(dotted, nullptr);
                    EXPECT_EQ(lookup_pairs(it.name), nullptr);
                } else {
                    EXPECT_NE(dotted, nullptr);
                }
                // Runs on both branches, since free does nothing with a null pointer.
                std::free(dotted);
            }
    EXPECT_GT(seen, 0);
}

// get_mib_defs starts from scratch: a second build gives the same array.
TEST_F(MibDefs, RebuildGivesTheSameArray) {
    // Holds copies of the text and not pointers, because the second build replaces the array they
    // were read from.
    std::vector<std::string> first;
    for (int i = 0; i < mibdefs_count; ++i) first.push_back(mibdefsarray[i].asn_dot);
    // Called without release_mibdefs in between, so the build itself has to replace the earlier
    // array and not append to it.
    ASSERT_EQ(get_mib_defs(), 0);
    ASSERT_EQ(mibdefs_count, static_cast<int>(first.size()));
    for (int i = 0; i < mibdefs_count; ++i) EXPECT_EQ(first[i], mibdefsarray[i].asn_dot);
}

// ---- growth of the array and failed allocations, on a table of our own

struct synthetic_tables {
    // These strings own the text that defs points into, so they must live as long as the rows and
    // stay unchanged once defs is filled.
    std::vector<std::string> names, oids;
    std::vector<mib_def_row> defs;
    std::vector<pairs_row> rows;

    explicit synthetic_tables(int n) {
        for (int i = 0; i < n; ++i) {
            names.push_back("vrnTestObject" + std::to_string(i));
            // Identifiers in descending order, so the sort has work to do.
            oids.push_back("1.3.6.1.4.1.32473.99.1." + std::to_string(n - i));
        }
        // A second loop is needed because c_str() pointers taken while names and oids still grow
        // could dangle: a reallocation moves the strings, and short ones keep their text inside
        // the string object.
        for (int i = 0; i < n; ++i) {
            defs.push_back({names[i].c_str(), oids[i].c_str(), "INTEGER", "read-only", "mandatory"});
            // Starts zeroed, so index_len is 0, in keeping with the SCALAR type set below.
            pairs_row r{};
            std::snprintf(r.name, sizeof r.name, "%s", names[i].c_str());
            std::snprintf(r.path, sizeof r.path, "test/obj");
            r.itemnum = -1;
            r.entry_type = SCALAR;
            rows.push_back(r);
        }
        // The null row ends the definitions as in the real table. The pairs rows have no such end,
        // which is why build_mibdefs is given their number.
        defs.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    }
};

// The allocator has realloc's parameters and no room for a context, so its state is kept in
// globals that the fixture resets before each test.
int grow_calls = 0;
int grow_fails_at = 0;  // 1-based call that fails; 0 never
// Requested sizes in bytes, in call order, including that of a call made to fail.
std::vector<std::size_t> grow_sizes;

// Stands in for realloc: a null p allocates anew. On the chosen call it returns null and leaves
// the block at p allocated, as realloc does on failure, so the builder still owns that block.
void *counting_grow(void *p, std::size_t n) {
    ++grow_calls;
    grow_sizes.push_back(n);
    if (grow_calls == grow_fails_at) return nullptr;
    return std::realloc(p, n);
}

class MibDefsGrowth : public ::testing::Test {
protected:
    void SetUp() override {
        grow_calls = 0;
        grow_fails_at = 0;
        grow_sizes.clear();
    }
    void TearDown() override { release_mibdefs(); }
};

TEST_F(MibDefsGrowth, GrowsBy128AndShrinksToFit) {
    synthetic_tables t(1200);
    ASSERT_EQ(build_mibdefs(t.defs.data(), t.rows.data(), 1200, counting_grow), 0);
    ASSERT_EQ(mibdefs_count, 1200);
    const std::size_t e = sizeof(mibdefs_entry);
    // The array starts with room for 1024 entries. 1024 + 128 = 1152 is still short of 1200, so a
    // second step goes to 1280, and the last call trims it to the 1200 in use.
    EXPECT_EQ(grow_sizes, (std::vector<std::size_t>{1024 * e, 1152 * e, 1280 * e, 1200 * e}));
    for (int i = 0; i < 1200; ++i) {
        // Position 9 is the last number of 1.3.6.1.4.1.32473.99.1.x. After sorting, entry 0 ends
        // in 1 and comes from the last row, 1199, which shows that the pairs pointer moved along
        // with its identifier.
        EXPECT_EQ(mibdefsarray[i].def.oid->ids[9], static_cast<uint32_t>(i + 1));
        EXPECT_EQ(mibdefsarray[i].def.pairs_ptr, &t.rows[1200 - 1 - i]);
    }
}

TEST_F(MibDefsGrowth, FailedAllocationsEmptyTheArray) {
    // Call 1 is the initial allocation and call 2 the first growth. In the second case 1024
    // entries are already filled, yet the count and the pointer must still end up as 0 and null.
    struct { int fails_at; const char *message; } cases[] = {
        {1, "Failed to create initial mibdefsarray\n"},
        {2, "Failed to realloc mibdefsarray to 1152\n"},
    };
    synthetic_tables t(1200);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // SetUp runs once for the whole test, not per case. Without this reset the count would
        // stand at 1 after the first case, and the second would fail at its initial allocation
        // instead of its growth.
        grow_calls = 0;
        grow_fails_at = c.fails_at;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(build_mibdefs(t.defs.data(), t.rows.data(), 1200, counting_grow), -1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(mibdefs_count, 0);
        EXPECT_EQ(mibdefsarray, nullptr);
    }
}

TEST_F(MibDefsGrowth, DefinitionsWithoutPairsRowsAreSkipped) {
    synthetic_tables t(10);
    // Only the last five pairs rows are passed, so definitions 0 to 4 find no match while the
    // build still returns 0.
    ASSERT_EQ(build_mibdefs(t.defs.data(), t.rows.data() + 5, 5, counting_grow), 0);
    EXPECT_EQ(mibdefs_count, 5);
    for (int i = 0; i < mibdefs_count; ++i)
        EXPECT_GE(mibdefsarray[i].def.pairs_ptr, t.rows.data() + 5);
}

// ---- the item number cache

// An object image with the given item names, built the way an agent's file
// holds it.
std::vector<unsigned char> image_with(const std::vector<std::string> &names) {
    // The layout is the header, then one item record per name, then a four-byte value for each.
    // The vector starts zeroed, so fields not set below, and the values themselves, are 0.
    std::vector<unsigned char> buf(OBJ_HEADER_SIZE + ITEM_SIZE * names.size() + 4 * names.size());
    mib_obj *o = reinterpret_cast<mib_obj *>(buf.data());
    o->item_count = static_cast<uint32_t>(names.size());
    o->data_size = static_cast<uint32_t>(4 * names.size());
    o->size = static_cast<uint32_t>(buf.size());
    mib_item *items = obj_items(o);
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::strncpy(items[i].name, names[i].c_str(), ITEM_NAME_LEN);
        items[i].max_size = 4;
        items[i].cur_len = 4;
        items[i].type = SIGNED;
        items[i].access = RD;
        items[i].state = ENABLED;
        items[i].item_index = static_cast<uint16_t>(i);
        // The offset counts from the item's own record: over the remaining records to the values,
        // then over the earlier values. For item 1 of 3 that is 2 * ITEM_SIZE + 4. As it is
        // relative, the image stays valid when the buffer moves.
        items[i].value_offset = static_cast<int32_t>(ITEM_SIZE * (names.size() - i) + 4 * i);
    }
    return buf;
}

// A view into the vector's buffer, valid only while that vector lives and is not resized.
const mib_obj *as_obj(const std::vector<unsigned char> &b) {
    return reinterpret_cast<const mib_obj *>(b.data());
}

TEST(ItemNumberCache, FirstLookupCachesThePosition) {
    pairs_row row{};
    std::snprintf(row.name, sizeof row.name, "vrnTestB");
    // Set explicitly because the zeroed row would hold 0, which is a valid position and would be
    // taken as already cached.
    row.itemnum = -1;
    auto file = image_with({"vrnTestA", "vrnTestB", "vrnTestC"});
    EXPECT_EQ(pairs_item_number(&row, as_obj(file), stderr, "get_mib_obj"), 1);
    EXPECT_EQ(row.itemnum, 1);
    // Later files of the kind are not searched again: the cached position is taken.
    auto other = image_with({"vrnTestX", "vrnTestY", "vrnTestZ"});
    // The second file has no item of this name, so 1 can only come from the cache. The function
    // thus relies on files of one kind keeping their items in the same order.
    EXPECT_EQ(pairs_item_number(&row, as_obj(other), stderr, "get_mib_obj"), 1);
}

TEST(ItemNumberCache, MissingItemLeavesTheCacheEmpty) {
    pairs_row row{};
    std::snprintf(row.name, sizeof row.name, "vrnTestMissing");
    row.itemnum = -1;
    auto file = image_with({"vrnTestA"});
    EXPECT_EQ(pairs_item_number(&row, as_obj(file), stderr, "get_mib_obj"), -1);
    // A failed search must not leave a position behind, so that a later request searches by name
    // again.
    EXPECT_EQ(row.itemnum, -1);
}

TEST(ItemNumberCache, PositionBeyondTheFileIsRefusedAndForgotten) {
    // The message goes to the stream passed in and starts with the caller's name, so both are
    // varied together.
    struct { FILE *stream; const char *who; } cases[] = {{stderr, "get_mib_obj"}, {stdout, "get_first_obj"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.who);
        pairs_row row{};
        std::snprintf(row.name, sizeof row.name, "vrnTestC");
        row.itemnum = -1;
        auto three = image_with({"vrnTestA", "vrnTestB", "vrnTestC"});
        ASSERT_EQ(pairs_item_number(&row, as_obj(three), c.stream, c.who), 2);
        // Two items allow positions 0 and 1, so the cached 2 is out of range. The name is present
        // at 1, yet this call still returns -1: it clears the cache and does not search again
        // itself.
        auto two = image_with({"vrnTestA", "vrnTestC"});
        // Capture starts only after the first lookup, and the stream read back below has to be the
        // one captured here.
        if (c.stream == stderr) ::testing::internal::CaptureStderr();
        else ::testing::internal::CaptureStdout();
        EXPECT_EQ(pairs_item_number(&row, as_obj(two), c.stream, c.who), -1);
        std::string out = c.stream == stderr ? ::testing::internal::GetCapturedStderr()
                                             : ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(std::string(c.who) + ": item out of range: 2\n"), std::string::npos) << out;
        EXPECT_EQ(row.itemnum, -1);
        // The next request looks the name up again.
        EXPECT_EQ(pairs_item_number(&row, as_obj(two), c.stream, c.who), 1);
    }
}

}  // namespace

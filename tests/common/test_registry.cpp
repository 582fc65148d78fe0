/*
 * Covers the names and directories of the on-disk registry: the numeric indexes in file names, the
 * making and removing of directory trees, and the stepping through instances in index order. The
 * directory tests build real files below the fixture's root and then look at the file system for
 * the result. InstanceWalk feeds the index found by registry_get_next back in as the next starting
 * point, and an empty vector stands for the end of the walk.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/registry.h"
#include "tmp_root.h"

namespace fs = std::filesystem;

namespace {

void touch(const std::string &path) { std::ofstream(path) << "x"; }

std::vector<int> values_of(const int *r, int count) { return std::vector<int>(r, r + count); }

}  // namespace

TEST(IndexNames, ParseIndex) {
    struct Case { const char *name; int rc; std::vector<int> values; };
    // The index begins after the first dot that a number follows, so in "x/a.b.3" the ".b" still
    // belongs to the name. From there on each dot starts a value, and an empty or non-numeric part
    // counts as 0: "1..2" gives 1, 0, 2. A value too large for an int, such as 2147483648, is held
    // at INT_MAX.
    const Case cases[] = {
        {"health/power_conv.1.2", 0, {1, 2}},
        {"x/temp.12.-3", 0, {12, -3}},
        {"x/power_conv.-1", 0, {-1}},
        {"arx/cntlr.0", 0, {0}},
        {"stdeq/sinfo1", -1, {}},
        {"x/temp", -1, {}},
        {"x/temp.", -1, {}},
        {"x/a.b.3", 0, {3}},
        {"x/a.1..2", 0, {1, 0, 2}},
        {"x/a.2147483648", 0, {INT_MAX}},
        {".cntlr.0.Ab12Cd", 0, {0, 0}},
    };
    for (const auto &c : cases) {
        int values[OBJ_MAX_INDEX];
        // The fill values 77 and 99 make it visible if a failed parse writes to the array or the
        // count.
        std::fill(std::begin(values), std::end(values), 77);
        int count = 99;
        EXPECT_EQ(parse_index(values, c.name, &count), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(values_of(values, count), c.values) << c.name;
        } else {
            EXPECT_EQ(count, 99) << c.name;  // untouched
            EXPECT_EQ(values[0], 77) << c.name;
        }
    }
}

TEST(IndexNames, ParseIndexStoresNoMoreThanAsked) {
    std::string name = "x/many";
    for (int i = 1; i <= 20; ++i) name += "." + std::to_string(i);
    // One slot more than the limit of 5 passed below, so a write beyond the limit would overwrite
    // the last -7.
    int values[6];
    std::fill(std::begin(values), std::end(values), -7);
    int count = 0;
    ASSERT_EQ(parse_index(values, name.c_str(), &count, 5), 0);
    EXPECT_EQ(count, 20);  // the number in the name, so callers see it is too many
    EXPECT_EQ(values_of(values, 6), (std::vector<int>{1, 2, 3, 4, 5, -7}));
}

TEST(IndexNames, IndexStart) {
    struct Case { const char *name; const char *rest; };
    // The start follows the same rule as in parse_index: "stsys.box.4" gives "4", and a name
    // without a number gives null.
    const Case cases[] = {
        {"health/power_conv.1.2", "1.2"},
        {"x/temp.-3", "-3"},
        {"stdeq/sinfo1", nullptr},
        {"fca/stsys.box.4", "4"},
        {"plain", nullptr},
    };
    for (const auto &c : cases) {
        const char *got = index_start(c.name);
        if (!c.rest) EXPECT_EQ(got, nullptr) << c.name;
        else EXPECT_STREQ(got, c.rest) << c.name;
    }
}

TEST(IndexNames, IndexCompare) {
    struct Case { std::vector<int> a, b; int count; int sign; };
    // The INT_MIN and INT_MAX rows would overflow a plain int subtraction and could come out with
    // the wrong sign.
    const Case cases[] = {
        {{1, 2}, {1, 2}, 2, 0},
        {{1, 2}, {1, 3}, 2, -1},
        {{2, 0}, {1, 9}, 2, 1},
        {{1, 5}, {1, 2}, 1, 0},      // only the first value counted
        {{4}, {3}, 0, 1},            // the first value is always compared
        {{-1, 0}, {0, 0}, 2, -1},    // signed
        {{INT_MIN}, {INT_MAX}, 1, -1},
        {{INT_MAX}, {INT_MIN}, 1, 1},
        {{0x0FFFFFFF, 0}, {-1, 0}, 2, 1},
    };
    for (const auto &c : cases) {
        int r = index_compare(c.a.data(), c.b.data(), c.count);
        int sign = (r > 0) - (r < 0);
        EXPECT_EQ(sign, c.sign) << c.a[0] << " vs " << c.b[0] << " over " << c.count;
    }
    int a[] = {5, 9}, b[] = {5, 2};
    // The first values are equal, so the second pair decides: 9 - 2 = 7.
    EXPECT_EQ(index_compare(a, b, 2), 7);  // the difference itself
}

class RegistryDirs : public TmpRoot {};

TEST_F(RegistryDirs, MakeDirsCreatesLevelsWithMode0700) {
    // With the umask at 0, the mode read back below is the one make_dirs asked for, with no bits
    // taken away.
    mode_t old = umask(0);
    std::string base = root + "/a/b/c";
    // A last argument of 0 makes only the parents: a and b are created, c is not.
    EXPECT_EQ(make_dirs(base.c_str(), 0), 0);
    EXPECT_TRUE(fs::is_directory(root + "/a/b"));
    EXPECT_FALSE(fs::exists(base));
    EXPECT_EQ(make_dirs(base.c_str(), 1), 0);
    EXPECT_TRUE(fs::is_directory(base));
    EXPECT_EQ(make_dirs(base.c_str(), 1), 0);  // existing levels are no error
    struct stat st {};
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    umask(old);
}

TEST_F(RegistryDirs, RemoveTreeNeverTakesTheRegistryRoot) {
    std::string reg = registry_root();
    make_dirs((reg + "/health").c_str(), 1);
    touch(reg + "/health/temp.1");
    touch(reg + "/keep");
    const std::string base = fs::path(reg).filename().string();
    // Each spelling leads to the registry root, by trailing slashes, by "/." or by a step up and
    // down again through base. remove_tree returns 0 for them although the keep file stays, so a 0
    // from it does not prove that something was removed.
    for (std::string spelling : {reg, reg + "/", reg + "//", reg + "/.", reg + "/../" + base}) {
        EXPECT_EQ(remove_tree(spelling.c_str()), 0);
        EXPECT_TRUE(fs::exists(reg + "/keep")) << spelling;
    }
    EXPECT_EQ(remove_tree((reg + "/health").c_str()), 0);
    EXPECT_FALSE(fs::exists(reg + "/health"));
    EXPECT_TRUE(fs::exists(reg + "/keep"));
}

TEST_F(RegistryDirs, RemoveTreeTakesThePathAsOneWord) {
    // A marker left by an earlier run would make the last check fail.
    unlink("/tmp/vlx_hostile_marker");
    std::string sibling = root + "/sibling";
    make_dirs(sibling.c_str(), 1);
    touch(sibling + "/f");
    // Were a path split or expanded by a shell, the touch commands would create the marker,
    // "sibling other" would also take sibling, and "*" would match the neighbouring entries.
    const std::vector<std::string> names = {
        "dir with spaces", "it's", "x; touch /tmp/vlx_hostile_marker", "$(touch /tmp/vlx_hostile_marker)",
        "sibling other", "*",
    };
    for (const auto &n : names) {
        std::string p = root + "/" + n;
        make_dirs(p.c_str(), 1);
        touch(p + "/inner");
        EXPECT_EQ(remove_tree(p.c_str()), 0) << n;
        EXPECT_FALSE(fs::exists(p)) << n;
    }
    EXPECT_TRUE(fs::exists(sibling + "/f"));
    EXPECT_FALSE(fs::exists("/tmp/vlx_hostile_marker"));
}

TEST_F(RegistryDirs, RemoveTreeRemovesLinksWithoutFollowingThem) {
    const std::string outside = root + "/outside";
    make_dirs(outside.c_str(), 1);
    touch(outside + "/kept");
    const std::string tree = root + "/grp";
    make_dirs((tree + "/a/b").c_str(), 1);
    touch(tree + "/a/b/f");
    touch(tree + "/.hidden");
    // The tree holds links to a directory, to a file and to a target that does not exist. Removing
    // the tree must drop all three and leave the kept file in outside.
    fs::create_directory_symlink(outside, tree + "/a/dirlink");
    fs::create_symlink(outside + "/kept", tree + "/filelink");
    fs::create_symlink(root + "/nowhere", tree + "/dangling");
    EXPECT_EQ(remove_tree(tree.c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside + "/kept"));

    // A link given as the path itself goes, its target stays.
    fs::create_directory_symlink(outside, root + "/link");
    EXPECT_EQ(remove_tree((root + "/link").c_str()), 0);
    // symlink_status looks at the link itself; a plain exists would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/link")));
    EXPECT_TRUE(fs::exists(outside + "/kept"));

    // A path that is not there counts as removed already and gives 0.
    EXPECT_EQ(remove_tree((root + "/never-there").c_str()), 0);
    EXPECT_EQ(remove_tree((outside + "/kept").c_str()), 0);   // a plain file
    EXPECT_FALSE(fs::exists(outside + "/kept"));
}

TEST_F(RegistryDirs, DirIsEmpty) {
    std::string d = root + "/grp";
    EXPECT_EQ(dir_is_empty(d.c_str()), 1);  // missing
    make_dirs(d.c_str(), 1);
    EXPECT_EQ(dir_is_empty(d.c_str()), 1);
    touch(d + "/.hidden");
    EXPECT_EQ(dir_is_empty(d.c_str()), 0);  // any entry counts
    unlink((d + "/.hidden").c_str());
    touch(d + "/obj");
    EXPECT_EQ(dir_is_empty(d.c_str()), 0);
}

TEST_F(RegistryDirs, ReadDirNextPassesOverHiddenAndOversizedNames) {
    std::string d = root + "/grp";
    make_dirs(d.c_str(), 1);
    for (const char *n : {"cntlr.0", "cntlr.1", ".cntlr.2.Xy12Ab", "misc"}) touch(d + "/" + n);
    // A 20-character name does not fit the 16-byte buffer below and is passed over whole, not cut
    // short.
    touch(d + "/" + std::string(20, 'l'));
    std::set<std::string> seen;
    // The handle carries the open directory from call to call: null starts a new pass, and it must
    // be null again once the pass has ended or the directory could not be opened.
    DIR *h = nullptr;
    char name[16];
    while (read_dir_next(d.c_str(), name, sizeof name, &h) == 0) seen.insert(name);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(seen, (std::set<std::string>{"cntlr.0", "cntlr.1", "misc"}));
    EXPECT_EQ(read_dir_next((root + "/missing").c_str(), name, sizeof name, &h), -1);
    EXPECT_EQ(h, nullptr);
}

class InstanceWalk : public TmpRoot {
protected:
    void files(const std::string &group, std::initializer_list<const char *> names) {
        std::string d = registry_root() + "/" + group;
        make_dirs(d.c_str(), 1);
        for (const char *n : names) touch(d + "/" + n);
    }
    // One step of the walk: the next index, or empty for none.
    std::vector<int> step(const char *path, std::vector<int> from) {
        // The count goes in as the length of the starting index and comes back as the length of
        // the index found, so an empty vector asks for the first instance.
        int count = static_cast<int>(from.size());
        int *r = registry_get_next(path, from.data(), &count);
        if (!r) return {};
        // Slots behind the count must read REG_UNUSED, all the way to the end of the walk's array.
        for (int i = count; i < REG_WALK_MAX; ++i) EXPECT_EQ(r[i], REG_UNUSED);
        return values_of(r, count);
    }
};

TEST_F(InstanceWalk, StepsThroughOneLevelTable) {
    // Only cntlr.0, cntlr.1 and cntlr.3 are instances of "arx/cntlr"; the others have no index,
    // another stem or a leading dot.
    files("arx", {"cntlr.0", "cntlr.1", "cntlr.3", "cntlr", "cntlrx.2", ".cntlr.2.Qw3rTy"});
    struct Case { std::vector<int> from; std::vector<int> next; };
    // The starting index need not exist: from 2 the answer is 3, and from -5 it is 0.
    const Case cases[] = {
        {{}, {0}},
        {{0}, {1}},    // quick step
        {{1}, {3}},    // 2 is missing: scan
        {{3}, {}},
        {{-5}, {0}},
        {{2}, {3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(step("arx/cntlr", c.from), c.next) << (c.from.empty() ? -99 : c.from[0]);
}

TEST_F(InstanceWalk, StepsThroughTwoLevelTable) {
    files("health", {"temp.1.1", "temp.1.2", "temp.2.1", "temp.10.0"});
    struct Case { std::vector<int> from; std::vector<int> next; };
    // Indexes are ordered as numbers, so 10 comes after 2 although "temp.10.0" sorts before
    // "temp.2.1" as text. A shorter start such as {1} lies before every index that begins with it,
    // hence {1, 1}.
    const Case cases[] = {
        {{}, {1, 1}},
        {{1}, {1, 1}},
        {{1, 1}, {1, 2}},
        {{1, 2}, {2, 1}},
        {{2, 1}, {10, 0}},
        {{10, 0}, {}},
        {{3, 7, 1, 1, 1, 1}, {10, 0}},  // longer than the walk's array
    };
    for (const auto &c : cases) EXPECT_EQ(step("health/temp", c.from), c.next);
    std::string abs = registry_root() + "/health/temp";
    // An absolute path below the registry root must give the same step as the relative one.
    EXPECT_EQ(step(abs.c_str(), {1, 2}), (std::vector<int>{2, 1}));
    EXPECT_EQ(step("missing/temp", {}), std::vector<int>{});
}

TEST_F(InstanceWalk, FullWalkIsInIndexOrderWhateverTheDirectoryOrder) {
    // The fixed seed gives the same set of files on every run.
    std::mt19937 rng(7);
    std::set<std::pair<int, int>> want;
    std::string d = registry_root() + "/fca";
    make_dirs(d.c_str(), 1);
    while (want.size() < 60) {
        // There are 9 * 40 = 360 possible pairs, enough to reach 60 different ones. The set drops
        // repeats and also supplies the sorted order that the walk must match.
        int a = static_cast<int>(rng() % 9), b = static_cast<int>(rng() % 40);
        if (want.insert({a, b}).second)
            touch(d + "/host." + std::to_string(a) + "." + std::to_string(b));
    }
    std::vector<std::pair<int, int>> got;
    std::vector<int> at;
    for (;;) {
        at = step("fca/host", at);
        if (at.empty()) break;
        ASSERT_EQ(at.size(), 2u);
        got.emplace_back(at[0], at[1]);
        // Ends the test if the walk goes round in circles, where the loop would otherwise never
        // finish.
        ASSERT_LE(got.size(), want.size());
    }
    std::vector<std::pair<int, int>> sorted(want.begin(), want.end());
    EXPECT_EQ(got, sorted);
}

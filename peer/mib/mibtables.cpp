// This build family's definition and pairs tables, made from the MIB
// catalogue at compile time: the groups of the family's group table, in its
// order; in each group the items of every object kind in catalogue order,
// then the definitions that no object kind carries.
#include <algorithm>
#include <array>
#include <string_view>

#include "family.h"
#include "mib/catalogue.h"
#include "peer/mib/mibtables.h"

namespace {

template <typename F>
constexpr void for_each_family_item(F f) {
    for (const mib_group_row &row : mib_group_table)
        for (const mib_cat_kind &k : mib_cat_group_find(row.group)->kinds)
            for (const mib_cat_item &it : k.items) f(k, it);
}

constexpr bool family_groups_catalogued() {
    for (const mib_group_row &row : mib_group_table)
        if (!mib_cat_group_known(row.group)) return false;
    return true;
}
static_assert(family_groups_catalogued(), "every served group has its catalogue");

constexpr int count_defs() {
    int n = 0;
    for_each_family_item([&](const mib_cat_kind &, const mib_cat_item &it) { n += mib_cat_defined(it); });
    for (const mib_group_row &row : mib_group_table)
        n += static_cast<int>(mib_cat_group_find(row.group)->unserved.size());
    return n;
}

constexpr int count_pairs() {
    int n = 0;
    for_each_family_item([&](const mib_cat_kind &, const mib_cat_item &it) { n += mib_cat_paired(it); });
    return n;
}

constexpr int DEFS = count_defs();
constexpr int PAIRS = count_pairs();

constexpr std::array<mib_def_row, DEFS + 1> make_defs() {
    std::array<mib_def_row, DEFS + 1> t{};
    int n = 0;
    for_each_family_item([&](const mib_cat_kind &, const mib_cat_item &it) {
        if (mib_cat_defined(it))
            t[n++] = {it.name, it.oid, mib_syntax_keyword(mib_cat_syntax(it)),
                      mib_access_keyword(mib_cat_access(it)), mib_status_keyword(mib_cat_status(it))};
    });
    for (const mib_group_row &row : mib_group_table)
        for (const mib_cat_def &d : mib_cat_group_find(row.group)->unserved)
            t[n++] = {d.name, d.oid, mib_syntax_keyword(d.syntax), mib_access_keyword(d.access),
                      mib_status_keyword(d.status)};
    t[n] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    return t;
}

// Copies text into a fixed field; false when it does not fit with its NUL.
constexpr bool put_text(char *field, int room, int &at, std::string_view text) {
    for (char c : text) {
        if (at >= room - 1) return false;
        field[at++] = c;
    }
    field[at] = '\0';
    return true;
}

struct pairs_store {
    std::array<pairs_row, PAIRS> rows;
    bool fits;
};

constexpr pairs_store make_pairs() {
    pairs_store s{};
    s.fits = true;
    int n = 0;
    for_each_family_item([&](const mib_cat_kind &k, const mib_cat_item &it) {
        if (!mib_cat_paired(it)) return;
        pairs_row &r = s.rows[n++];
        int at = 0;
        s.fits &= put_text(r.name, PAIRS_NAME_LEN, at, it.name);
        at = 0;
        s.fits &= put_text(r.path, PAIRS_PATH_LEN, at, k.dir);
        s.fits &= put_text(r.path, PAIRS_PATH_LEN, at, "/");
        s.fits &= put_text(r.path, PAIRS_PATH_LEN, at, k.object);
        r.itemnum = -1;
        r.index_len = k.index_len;
        r.entry_type = k.index_len == 0 ? SCALAR : TABLE;
    });
    return s;
}

constexpr bool text_less(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// A pairs row is marked shadowed exactly when an earlier row has its name:
// the marks and the first-row-wins rule of lookup_pairs then agree.
constexpr bool shadow_marks_agree() {
    struct entry {
        const mib_cat_item *item;
        int row;
    };
    std::array<entry, PAIRS> v{};
    int n = 0;
    for_each_family_item([&](const mib_cat_kind &, const mib_cat_item &it) {
        if (mib_cat_paired(it)) v[n] = {&it, n}, ++n;
    });
    // By name, and rows of one name in table order.
    std::sort(v.begin(), v.end(), [](const entry &a, const entry &b) {
        if (text_less(a.item->name, b.item->name)) return true;
        if (text_less(b.item->name, a.item->name)) return false;
        return a.row < b.row;
    });
    for (int i = 0; i < PAIRS; ++i) {
        bool repeat = i > 0 && !text_less(v[i - 1].item->name, v[i].item->name);
        if (repeat != ((v[i].item->marks & CAT_SHADOWED) != 0)) return false;
    }
    return true;
}

constexpr std::array<mib_def_row, DEFS + 1> def_rows = make_defs();
constexpr pairs_store pairs_init = make_pairs();
constinit pairs_store pairs_rows = pairs_init;

static_assert(pairs_init.fits, "pairs names and paths fit their fields");
static_assert(shadow_marks_agree(), "shadowed marks match repeated names");

}  // namespace

const mib_def_row *const mib_def_table = def_rows.data();
const int MIB_DEF_COUNT = DEFS;
pairs_row *const pairs_table = pairs_rows.rows.data();
const int PAIRS_COUNT = PAIRS;

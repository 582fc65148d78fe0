// Reading the drive array agent's object files in its in-process tests:
// 32-bit items, texts and the byte lists of RAW items (their current
// length), and the bundled storage server with changes to one controller.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "array_fixture.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "mib/catalogue.h"

class ArrayObjectsTest : public ArrayTest {
protected:
    void SetUp() override {
        ArrayTest::SetUp();
        set_poll_period(30);
        trap_state = 0;
    }
    void TearDown() override {
        trap_state = 0;
        ArrayTest::TearDown();
    }
    void polls(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(poll(), 0) << log_;
    }
    // The bundled storage server with `patch` merged over the controller of
    // that driver (a null removes a key; arrays are replaced whole).
    void storage(const char *driver = "arx", const json &patch = json::object(), const json &more = json::object()) {
        json doc = bundled();
        doc[driver]["controllers"][0].merge_patch(patch);
        doc.merge_patch(more);
        scenario(doc);
        ASSERT_EQ(read_pci_slot_table(), 0);
    }

    // Item `item` (by name) of the file `dir`/`name`; -999 without the file.
    static int file_int(const std::string &dir, const std::string &name, const mib_cat_kind &kind, const char *item) {
        mib_obj *o = read_obj((dir + "/" + name).c_str());
        if (!o) return -999;
        const int v = obj_get_int(o, mib_cat_item_index(kind, item));
        std::free(o);
        return v;
    }
    static std::string file_text(const std::string &dir, const std::string &name, const mib_cat_kind &kind,
                                 const char *item) {
        mib_obj *o = read_obj((dir + "/" + name).c_str());
        if (!o) return "<none>";
        std::string v(static_cast<const char *>(item_value(obj_items(o) + mib_cat_item_index(kind, item))));
        std::free(o);
        return v;
    }
    // A RAW item's bytes up to its current length.
    static std::vector<int> file_list(const std::string &dir, const std::string &name, const mib_cat_kind &kind,
                                      const char *item) {
        mib_obj *o = read_obj((dir + "/" + name).c_str());
        if (!o) return {-999};
        const mib_item *it = obj_items(o) + mib_cat_item_index(kind, item);
        const auto *b = static_cast<const uint8_t *>(item_value(it));
        std::vector<int> v(b, b + it->cur_len);
        std::free(o);
        return v;
    }
};

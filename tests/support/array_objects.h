// Reading the drive array agent's object files in its in-process tests:
// 32-bit items, texts and the byte lists of RAW items (their current
// length), the bundled storage server with changes to one controller, and
// the traps the agent mails while unconnected. The agent's objects
// themselves are in its store, arx().objects.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "array_fixture.h"
#include "common/catobj.h"
#include "common/obj.h"
#include "common/objstore.h"
#include "fake_mail.h"
#include "firmware/pcislots.h"
#include "mib/catalogue.h"

// One trap as the agent mailed it while unconnected, with the registry
// files as they were at that moment.
struct mailed_trap {
    std::string text;
    std::string dir;
};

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

    // Traps mail themselves to root while the agent is not connected; the
    // stand-in mail program keeps each text with a copy of the group's files.
    bool capture_traps() {
        if (!mail_can_arrive()) return false;
        const std::string root = vlx_root();
        std::filesystem::create_directories(root + "/bin");
        std::filesystem::create_directories(root + "/traps");
        std::filesystem::create_directories(root + "/tmp");
        const std::string prog = root + "/bin/mailx";
        std::ofstream(prog) << "#!/bin/sh\n"
                            << "n=$(ls " << root << "/traps | wc -l)\n"
                            << "d=" << root << "/traps/$(printf %03d \"$n\")\n"
                            << "mkdir -p \"$d\" && cp " << arx_dir() << "/* \"$d\"/ 2>/dev/null\n"
                            << "cat > \"$d/mail\"\n";
        chmod(prog.c_str(), 0755);
        return true;
    }
    std::vector<mailed_trap> traps() const {
        std::vector<mailed_trap> out;
        const std::string dir = vlx_root() + "/traps";
        if (!std::filesystem::exists(dir)) return out;
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        for (const std::string &d : names) {
            std::ifstream in(d + "/mail");
            out.push_back({{std::istreambuf_iterator<char>(in), {}}, d});
        }
        return out;
    }
    static std::string vlx_root() { return std::getenv("VLX_ROOT"); }
    static int snapshot_int(const mailed_trap &t, const std::string &file, int item) {
        mib_obj *o = read_obj((t.dir + "/" + file).c_str());
        if (!o) return -999;
        int v = obj_get_int(o, item);
        std::free(o);
        return v;
    }
};

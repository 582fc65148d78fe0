// Reading the fibre channel array agent's object files in its in-process
// tests: numbers, texts and RAW bytes by item name, over the bundled
// storage scenario with one box patched.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agents/fibre/state.h"
#include "agents/fibre/objects.h"
#include "common/obj.h"
#include "fibre_fixture.h"
#include "healthy_scenario.h"
#include "le_bytes.h"

namespace fs = std::filesystem;
inline constexpr int64_t UNKNOWN = -1;

struct file_obj {
    std::unique_ptr<mib_obj, decltype(&std::free)> obj{nullptr, &std::free};
    explicit operator bool() const { return bool(obj); }
};

class FcaObjectsTest : public FibreTest {
protected:
    void storage(const json &patch = json::object()) { scenario(bundled_scenario("healthy-storage.json", patch)); }
    static json box0() { return bundled_scenario("healthy-storage.json")["fca"]["boxes"][0]; }
    // The bundled scenario with the box's entry replaced by `box`.
    void storage_box(const json &box, const json &faults = json::array()) {
        json doc = bundled_scenario("healthy-storage.json");
        doc["fca"]["boxes"][0] = box;
        doc["faults"] = faults;
        scenario(doc);
    }
    int poll(bool first = false) {
        testing::internal::CaptureStderr();
        const int rc = first ? fca_first_poll() : CreateFcaLists();
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }
    void start() {
        storage();
        probe();
        ASSERT_EQ(poll(true), 0) << err_;
    }
    static std::string file(const std::string &name) { return fca_group().path(name.c_str()); }
    static file_obj read(const std::string &name) {
        file_obj f;
        f.obj.reset(read_obj(file(name).c_str()));
        return f;
    }
    // The item's value as a number (-1 for all bits set) or, for texts,
    // -2 when the item is missing.
    static int64_t number(const std::string &name, const char *item) {
        file_obj f = read(name);
        if (!f) return -3;
        const int i = find_item(item, f.obj.get());
        if (i < 0) return -2;
        const uint32_t v = le32(item_value(&obj_items(f.obj.get())[i]));
        return v == 0xFFFFFFFFu ? -1 : int64_t(v);
    }
    static std::string text(const std::string &name, const char *item) {
        file_obj f = read(name);
        if (!f) return "<no file>";
        const int i = find_item(item, f.obj.get());
        if (i < 0) return "<no item>";
        return static_cast<const char *>(item_value(&obj_items(f.obj.get())[i]));
    }
    static std::vector<uint8_t> raw(const std::string &name, const char *item) {
        file_obj f = read(name);
        if (!f) return {9, 9, 9};
        const int i = find_item(item, f.obj.get());
        const mib_item &it = obj_items(f.obj.get())[i];
        const auto *p = static_cast<const uint8_t *>(item_value(&it));
        return std::vector<uint8_t>(p, p + it.cur_len);
    }
    static bool exists(const std::string &name) { return fs::exists(file(name)); }
    static void remove_all_files() {
        for (const auto &e : fs::directory_iterator(fca_group().dir())) fs::remove(e.path());
    }
    std::string err_;
};

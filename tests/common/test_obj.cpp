/*
 * Exercises the registry objects: blocks of memory with a header, item records and a data area,
 * which log_data writes to a file as they are and read_obj reads back. Most tests build a small
 * demo object, store or damage its image and compare bytes. Objects created with a list belong to
 * that list and go through delete_obj; those created with a null list, and those from read_obj,
 * are released with free. Further tests cover list order, deletion, a reader racing a writer
 * process, and the rewriting of lost files. Mailbox, key counter and file rule are shared by the
 * whole process, so their order of use matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "common/catobj.h"
#include "common/registry.h"
#include "obj_fixture.h"

namespace fs = std::filesystem;

namespace {

// A "demo" object kind: a counter, a signed value, a text and raw bytes.
struct demo_data {
    uint32_t count;
    int32_t level;
    char text[16];
    // Ends at byte 32 of 32 (4 + 4 + 16 + 8), so its item ends exactly where the data area does.
    // The bounds cases in the read test build on that.
    unsigned char raw[8];
};
constexpr int DEMO_ITEMS = 4;

// This and the next callback are only told apart by address; the tests never run them through an
// item.
int accept_all(int, mib_obj *, mib_item *, const void *, int) { return 0; }
int refuse_all(int, mib_obj *, mib_item *, const void *, int) { return -1; }

// Builds the object in two steps: create_obj lays out the memory, then define_item ties each
// record to a field in the data area. Returns null if the create is refused. With a null list the
// caller must free the result.
mib_obj *make_demo(queue_t *list, const std::string &path, set_callback cb = nullptr) {
    mib_obj *o = create_obj(list, next_obj_key(), path.c_str(), 1, sizeof(demo_data), DEMO_ITEMS);
    if (!o) return nullptr;
    auto *d = reinterpret_cast<demo_data *>(obj_data(o));
    mib_item *it = obj_items(o);
    define_item(0, &it[0], "vrnDemoCount", 4, UNSIGNED, RD, ENABLED, &d->count, nullptr);
    define_item(1, &it[1], "vrnDemoLevel", 4, SIGNED, RDWR, ENABLED, &d->level, cb);
    define_item(2, &it[2], "vrnDemoText", sizeof d->text, STRING, WR, DISABLED, d->text, nullptr);
    define_item(3, &it[3], "vrnDemoRaw", sizeof d->raw, RAW, RD, ENABLED, d->raw, nullptr);
    // Beyond the range of a signed 32-bit number: printed as signed it would read -294967296, so
    // the print test notices a mix-up of types.
    d->count = 4000000000u;
    d->level = -12;
    std::strcpy(d->text, "hello");
    // Gives A0 to A7, values with the top bit set, which would show up if bytes were printed as
    // signed.
    for (int i = 0; i < 8; ++i) d->raw[i] = static_cast<unsigned char>(0xA0 + i);
    return o;
}

// A missing file gives an empty vector, which then fails the comparison with an image.
std::vector<unsigned char> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const void *p, size_t n) {
    // Truncates, so a shorter image leaves no tail of the longer one before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(p), static_cast<std::streamsize>(n));
}

std::vector<std::string> list_names(queue_t q) {
    std::vector<std::string> out;
    if (!q) return out;
    // The list is a ring entered at its first node, so the loop ends on meeting that node again
    // and has to test after the step. An empty list is a null pointer and is handled above.
    queue_node *n = q;
    do {
        out.push_back(static_cast<mib_obj *>(n->data)->name);
        n = n->next;
    } while (n != q);
    return out;
}

}  // namespace

TEST_F(ObjTest, HeaderOfANewObject) {
    // The mailbox number is copied into objects created from now on; the end of the test sets it
    // back to -1 for the tests that follow.
    set_obj_mbox(4242);
    std::string path = reg_path("health/power_conv.1.2");
    mib_obj *o = create_obj(nullptr, 17, path.c_str(), 1, 4, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mbox, 4242);
    EXPECT_STREQ(o->path, path.c_str());
    // The name is the path below the registry root, index included.
    EXPECT_STREQ(o->name, "health/power_conv.1.2");
    EXPECT_EQ(o->key, 17u);
    // The two numbers after the dots become the index: "power_conv.1.2" gives 1 and 2, and the
    // unused places stay zero.
    EXPECT_EQ(o->index_len, 2);
    EXPECT_EQ(o->index[0], 1);
    EXPECT_EQ(o->index[1], 2);
    EXPECT_EQ(o->index[2], 0);
    // The header takes 252 bytes, there are no item records, and the data adds 4.
    EXPECT_EQ(o->size, 256u);
    EXPECT_EQ(o->item_count, 0u);
    EXPECT_EQ(o->data_size, 4u);
    EXPECT_TRUE(fs::is_directory(registry_root() + "/health"));  // directories, no file
    EXPECT_FALSE(fs::exists(path));
    // The create made the directories; only this call makes the file, with the full 256 bytes.
    ASSERT_EQ(log_data(o), 0);
    EXPECT_EQ(fs::file_size(path), 256u);
    std::free(o);
    set_obj_mbox(-1);
}

TEST_F(ObjTest, IndexIsParsedOnlyWhenAsked) {
    struct Case { const char *name; int has_index; std::vector<int> index; };
    // Numbers may be negative, and a digit without a dot before it, as in "sinfo1", is no index.
    // Without has_index the same name "temp.12.-3" yields an empty one.
    const Case cases[] = {
        {"x/temp.12.-3", 1, {12, -3}},
        {"x/power_conv.-1", 1, {-1}},
        {"x/temp.12.-3", 0, {}},
        {"stdeq/sinfo1", 1, {}},
        {"stdeq/misc", 1, {}},
    };
    for (const auto &c : cases) {
        mib_obj *o = create_obj(nullptr, 1, reg_path(c.name).c_str(), c.has_index, 4, 0);
        ASSERT_NE(o, nullptr) << c.name;
        EXPECT_EQ(std::vector<int>(o->index, o->index + o->index_len), c.index) << c.name;
        std::free(o);
    }
}

TEST_F(ObjTest, CreateRefusesWhatTheHeaderCannotHold) {
    auto with_len = [&](size_t total, const std::string &tail) {
        std::string p = registry_root() + "/";
        // Pads with d between root and tail until the whole path has the wanted length, however
        // long the temporary root is.
        p += std::string(total - p.size() - tail.size(), 'd') + tail;
        return p;
    };
    // "g/t" followed by 15 or 16 index numbers, one on each side of the limit.
    std::string idx15 = "g/t", idx16 = "g/t";
    for (int i = 0; i < 15; ++i) idx15 += ".1";
    for (int i = 0; i < 16; ++i) idx16 += ".1";
    struct Case { std::string path; int has_index; bool ok; };
    // Each limit is tried from both sides. A path of 99 characters fits and 100 does not, as the
    // terminator needs a place. Names work alike: "g/" and 57 letters make 59, and the terminator
    // fills the 60th byte.
    const Case cases[] = {
        {with_len(99, "/g/obj"), 0, true},
        {with_len(100, "/g/obj"), 0, false},
        {root + "/g/" + std::string(57, 'n'), 0, true},  // name of 59
        {root + "/g/" + std::string(58, 'n'), 0, false}, // name of 60
        {reg_path(idx15), 1, true},
        {reg_path(idx16), 1, false},
        {reg_path(idx16), 0, true},  // not parsed, so not counted
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        queue_t list = nullptr;
        mib_obj *o = create_obj(&list, 1, c.path.c_str(), c.has_index, 4, 1);
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(o != nullptr, c.ok) << c.path.size() << " " << c.path;
        if (o) {
            EXPECT_EQ(std::strlen(o->name) + 1 <= OBJ_NAME_LEN, true);
            // The object is on the list, so it must leave through delete_obj; a plain free would
            // leave the list pointing at released memory.
            delete_obj(&list, o, 0);
        } else {
            EXPECT_EQ(list, nullptr);  // nothing left behind
            EXPECT_NE(log.find("create_obj: "), std::string::npos);
        }
    }
}

TEST_F(ObjTest, ListIsOrderedByKeyAndRefusesDuplicateNames) {
    queue_t list = nullptr;
    struct Case { unsigned key; const char *name; bool ok; };
    // The second "g/a" is refused although its key 9 is new, so names must be unique while keys
    // need not be. The key 0xFFFFFFF0 would come first if it were compared as signed.
    const Case cases[] = {
        {5, "g/a", true}, {2, "g/b", true}, {5, "g/c", true},
        {9, "g/a", false}, {0xFFFFFFF0u, "g/d", true}, {1, "g/e", true},
    };
    for (const auto &c : cases) {
        mib_obj *o = create_obj(&list, c.key, reg_path(c.name).c_str(), 0, 4, 0);
        EXPECT_EQ(o != nullptr, c.ok) << c.name;
    }
    // Unsigned key order, an equal key behind the earlier one.
    EXPECT_EQ(list_names(list),
              (std::vector<std::string>{"g/e", "g/b", "g/a", "g/c", "g/d"}));
    // Key 9 belonged to the refused object, so it must not be found.
    EXPECT_EQ(find_obj(&list, 9, nullptr), nullptr);
    // Without a name the first object with the key is returned; with a name, both have to fit.
    EXPECT_STREQ(find_obj(&list, 5, nullptr)->name, "g/a");
    EXPECT_EQ(find_obj(&list, 5, "g/c")->key, 5u);
    EXPECT_EQ(find_obj(&list, 5, "g/zz"), nullptr);
    queue_t empty = nullptr;
    EXPECT_EQ(find_obj(&empty, 5, nullptr), nullptr);
    delete_obj(&list, nullptr, 0);
}

TEST_F(ObjTest, DefineItemFillsTheRecord) {
    mib_obj *o = make_demo(nullptr, reg_path("g/demo"), accept_all);
    ASSERT_NE(o, nullptr);
    const mib_item *it = obj_items(o);
    auto *d = reinterpret_cast<demo_data *>(obj_data(o));
    // Compares the full 60-byte field: 11 characters of name and 49 zero bytes, so no stray memory
    // reaches the file.
    EXPECT_EQ(std::string(it[2].name, sizeof it[2].name),
              std::string("vrnDemoText") + std::string(60 - 11, '\0'));
    EXPECT_EQ(it[2].max_size, 16);
    EXPECT_EQ(it[2].cur_len, 16);
    EXPECT_EQ(it[2].type, STRING);
    EXPECT_EQ(it[2].access, WR);
    EXPECT_EQ(it[2].state, DISABLED);
    EXPECT_EQ(it[3].item_index, 3);
    EXPECT_EQ(item_value(&it[2]), d->text);
    // The offset counts from the item's own record to its value. Record 1 starts at 252 + 80 = 332
    // and the level lies at 252 + 320 + 4 = 576, which gives 244. Being relative, it still holds
    // when the image is read to another address.
    EXPECT_EQ(it[1].value_offset, 252 + 80 * DEMO_ITEMS + 4 - (252 + 80));
    // A word of zero means no callback, and item_callback turns it into null.
    EXPECT_EQ(it[0].callback_word, 0u);
    EXPECT_EQ(item_callback(&it[0]), nullptr);
    EXPECT_EQ(item_callback(&it[1]), accept_all);

    // Callbacks keep their own slots; one callback has one slot.
    mib_obj *o2 = make_demo(nullptr, reg_path("g/demo2"), refuse_all);
    mib_obj *o3 = make_demo(nullptr, reg_path("g/demo3"), accept_all);
    EXPECT_EQ(item_callback(&obj_items(o2)[1]), refuse_all);
    // Records hold a word for the callback instead of its address. Objects that share a callback
    // share the word, and a different callback has a different one.
    EXPECT_EQ(obj_items(o3)[1].callback_word, it[1].callback_word);
    EXPECT_NE(obj_items(o2)[1].callback_word, it[1].callback_word);

    // A 60-character name fills the field without a terminator.
    std::string long_name(60, 'q');
    // Passes 65 characters; the last five are dropped.
    define_item(0, obj_items(o), (long_name + "extra").c_str(), 4, UNSIGNED, RD, ENABLED,
                &d->count, nullptr);
    // The explicit length is needed because the field has no terminator to stop at.
    EXPECT_EQ(std::string(obj_items(o)[0].name, 60), long_name);
    EXPECT_EQ(find_item(long_name.c_str(), o), 0);
    for (mib_obj *x : {o, o2, o3}) std::free(x);
}

TEST_F(ObjTest, FindItem) {
    mib_obj *o = make_demo(nullptr, reg_path("g/demo"));
    // Gives record 3 the name that record 1 already has. The search must return the first, and the
    // old name "vrnDemoRaw" must be gone.
    define_item(3, &obj_items(o)[3], "vrnDemoLevel", 4, SIGNED, RD, ENABLED, obj_data(o), nullptr);
    struct Case { const char *name; int pos; };
    // Names must agree in full: neither a shorter "vrnDemo" nor a longer "vrnDemoCountX" counts,
    // and an empty name finds nothing.
    const Case cases[] = {
        {"vrnDemoCount", 0}, {"vrnDemoLevel", 1}, {"vrnDemoRaw", -1},
        {"vrnDemo", -1}, {"vrnDemoCountX", -1}, {"", -1},
    };
    for (const auto &c : cases) EXPECT_EQ(find_item(c.name, o), c.pos) << c.name;
    std::free(o);
}

TEST_F(ObjTest, WrittenImageIsReadBackByteForByte) {
    std::string path = reg_path("g/demo.3");
    mib_obj *o = make_demo(nullptr, path, accept_all);
    ASSERT_EQ(log_data(o), 0);
    std::vector<unsigned char> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), o->size);
    // The file is the memory block itself, so its size and its bytes must both agree.
    EXPECT_EQ(std::memcmp(bytes.data(), o, o->size), 0);

    mib_obj *r = read_obj(path.c_str());
    ASSERT_NE(r, nullptr);
    // Everything but the reader's own pointer words is the writer's image.
    EXPECT_EQ(std::memcmp(r, o, offsetof(mib_obj, items_word)), 0);
    EXPECT_EQ(std::memcmp(obj_items(r), obj_items(o), o->size - OBJ_HEADER_SIZE), 0);
    EXPECT_EQ(printed(r), printed(o));
    std::free(r);
    std::free(o);
}

TEST_F(ObjTest, RewriteReplacesTheWholeFileWithMode02640) {
    // This mask would strip the group's read permission from a newly created file, so the expected
    // mode only appears if it is set explicitly.
    mode_t old = umask(077);
    std::string path = reg_path("g/demo.4");
    // Two objects for the same path, possible because neither is on a list that would refuse the
    // second name. With two 80-byte records they take 252 + 160 + 400 = 812 and 420 bytes.
    mib_obj *big = create_obj(nullptr, 1, path.c_str(), 1, 400, 2);
    mib_obj *small = create_obj(nullptr, 1, path.c_str(), 1, 8, 2);
    ASSERT_EQ(log_data(big), 0);
    ASSERT_EQ(log_data(small), 0);
    umask(old);
    EXPECT_EQ(fs::file_size(path), small->size);  // no tail of the longer image
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Set-group-ID, read and write for the owner, read for the group, nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    mib_obj *r = read_obj(path.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size, small->size);
    EXPECT_EQ(r->data_size, 8u);
    // Nothing but the object file is left in the directory.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(registry_root() + "/g"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"demo.4"});
    for (mib_obj *x : {big, small, r}) std::free(x);
}

TEST_F(ObjTest, LogDataReportsAMissingDirectory) {
    std::string path = reg_path("g/demo");
    mib_obj *o = make_demo(nullptr, path);
    // The create made this directory, so it has to be removed afterwards for the write to fail.
    // log_data does not make it again; it returns -1 and names the file.
    fs::remove_all(registry_root() + "/g");
    testing::internal::CaptureStderr();
    EXPECT_EQ(log_data(o), -1);
    std::string log = strip_stamps(testing::internal::GetCapturedStderr());
    EXPECT_EQ(log, "log_data: open failed, file = " + path + "\n");
    std::free(o);
}

TEST_F(ObjTest, ReadObjRefusesImagesThatDoNotHoldTogether) {
    std::string path = reg_path("g/demo.1");
    mib_obj *o = make_demo(nullptr, path);
    // The image is copied out of memory before the object is freed, and each case below damages a
    // copy of it.
    const std::vector<unsigned char> good(reinterpret_cast<unsigned char *>(o),
                                          reinterpret_cast<unsigned char *>(o) + o->size);
    std::free(o);
    auto hdr = [](std::vector<unsigned char> &b) { return reinterpret_cast<mib_obj *>(b.data()); };
    auto item = [&](std::vector<unsigned char> &b, int i) { return &obj_items(hdr(b))[i]; };
    // The damage is done by lambdas without captures, since only those convert to a plain function
    // pointer. That is why they repeat the cast instead of using hdr.
    struct Case { const char *what; void (*spoil)(std::vector<unsigned char> &); };
    const Case cases[] = {
        {"intact", [](std::vector<unsigned char> &) {}},
        {"shorter than its header", [](std::vector<unsigned char> &b) { b.resize(200); }},
        {"shorter than its size", [](std::vector<unsigned char> &b) { b.resize(b.size() - 1); }},
        {"size below its parts", [](std::vector<unsigned char> &b) {
             // The parts need 252 + 320 + 32 = 604 bytes, and the header now claims 603.
             reinterpret_cast<mib_obj *>(b.data())->size -= 1; }},
        {"item count beyond the file", [](std::vector<unsigned char> &b) {
             // 1000 records would need 80000 bytes, far more than the file has.
             reinterpret_cast<mib_obj *>(b.data())->item_count = 1000; }},
        {"huge data size", [](std::vector<unsigned char> &b) {
             // Chosen to wrap: 0xFFFFFFF0 plus the 572 bytes before the data is 556 in 32 bits,
             // which looks like a small size. The check must not be taken in by that sum.
             reinterpret_cast<mib_obj *>(b.data())->data_size = 0xFFFFFFF0u; }},
        {"huge size", [](std::vector<unsigned char> &b) {
             // Far more than the file holds, so the size has to be checked against the file before
             // it is relied on.
             reinterpret_cast<mib_obj *>(b.data())->size = 0xFFFFFFF0u; }},
        {"index length 16", [](std::vector<unsigned char> &b) {
             reinterpret_cast<mib_obj *>(b.data())->index_len = 16; }},
        {"negative index length", [](std::vector<unsigned char> &b) {
             reinterpret_cast<mib_obj *>(b.data())->index_len = -1; }},
        {"unterminated name", [](std::vector<unsigned char> &b) {
             // Fills the whole field, so no terminator is left and treating it as a string would
             // run on into the next field.
             std::memset(reinterpret_cast<mib_obj *>(b.data())->name, 'n', OBJ_NAME_LEN); }},
        {"unterminated path", [](std::vector<unsigned char> &b) {
             std::memset(reinterpret_cast<mib_obj *>(b.data())->path, 'p', OBJ_PATH_LEN); }},
    };
    for (const auto &c : cases) {
        std::vector<unsigned char> b = good;
        c.spoil(b);
        write_bytes(path, b.data(), b.size());
        mib_obj *r = read_obj(path.c_str());
        EXPECT_EQ(r != nullptr, std::string(c.what) == "intact") << c.what;
        std::free(r);
    }
    // Item values must lie inside the data area.
    struct ItemCase { const char *what; int item; int32_t offset_delta; int max_size; int cur_len; bool ok; };
    // The raw item starts at byte 24 of the data and has 8 bytes, so it ends at 32, the last
    // allowed position; one byte further or longer is refused. Item 0 starts the data area, so -1
    // puts it into the records. The current length is checked as well as the maximum, and an item
    // of length zero passes wherever it points.
    const ItemCase items[] = {
        {"last byte of the data area", 3, 0, 8, 8, true},
        {"one past the data area", 3, 1, 8, 8, false},
        {"into the item records", 0, -1, 4, 4, false},
        {"far before the image", 0, -100000, 4, 4, false},
        {"far after the image", 0, 100000, 4, 4, false},
        {"length beyond the data area", 3, 0, 9, 9, false},
        {"current length beyond the data area", 3, 0, 8, 200, false},
        {"empty item anywhere", 1, -100000, 0, 0, true},
    };
    for (const auto &c : items) {
        std::vector<unsigned char> b = good;
        mib_item *it = item(b, c.item);
        // Moves the item relative to its proper place, so a delta of 0 changes lengths only.
        it->value_offset += c.offset_delta;
        it->max_size = static_cast<uint16_t>(c.max_size);
        it->cur_len = static_cast<uint16_t>(c.cur_len);
        write_bytes(path, b.data(), b.size());
        mib_obj *r = read_obj(path.c_str());
        EXPECT_EQ(r != nullptr, c.ok) << c.what;
        std::free(r);
    }
    EXPECT_EQ(read_obj(reg_path("g/missing").c_str()), nullptr);
}

TEST_F(ObjTest, ReadObjReadsOnlyRegularFilesAndNeverWaits) {
    const std::string good = reg_path("g/demo.1");
    mib_obj *o = make_demo(nullptr, good);
    ASSERT_EQ(log_data(o), 0);
    std::free(o);
    const std::string fifo = reg_path("g/demo.2"), link = reg_path("g/demo.3"), dir = reg_path("g/demo.4");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link leads to an intact object, so a refusal can only come from its being a link.
    fs::create_symlink(good, link);
    fs::create_directory(dir);
    for (const std::string &path : {fifo, link, dir}) {
        SCOPED_TRACE(path);
        // Read in a thread, so that a read that blocks fails the test instead
        // of hanging it: a writer's open then releases the reader, and with
        // the FIFO gone its next attempt finds nothing.
        auto reading = std::async(std::launch::async, [&] { return read_obj(path.c_str()); });
        // Five seconds is far more than a read needs, so running into this limit means that the
        // reader is stuck on the path.
        bool returned = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!returned) {
            // Opening a FIFO for writing without blocking succeeds only while a reader has it open
            // or is waiting in open, and that releases the reader. Otherwise the result is
            // negative and there is nothing to close.
            int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            unlink(fifo.c_str());
            if (w >= 0) close(w);
        }
        // Joins the thread as well as fetching the result, so it must come after the release above
        // or it could wait forever.
        mib_obj *r = reading.get();
        EXPECT_TRUE(returned) << "read_obj blocked";
        EXPECT_TRUE(r == nullptr) << "not an object file";
        std::free(r);
    }
    mib_obj *r = read_obj(good.c_str());
    EXPECT_TRUE(r != nullptr) << "the object file itself is read";
    std::free(r);
}

TEST_F(ObjTest, ObjBaseName) {
    struct Case { const char *name; const char *base; };
    // The results fit a cut at the first dot that is followed by a number: ".box" stays in
    // "fca/stsys.box.4", while ".cntlr.0.Ab12Cd" loses everything from ".0" on.
    const Case cases[] = {
        {"health/power_conv.1.2", "health/power_conv"},
        {"stdeq/sinfo1", "stdeq/sinfo1"},
        {"x/temp.-3", "x/temp"},
        {"fca/stsys.box.4", "fca/stsys.box"},
        {".cntlr.0.Ab12Cd", ".cntlr"},  // a writer's temporary name keeps its dot
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_STREQ(obj_base_name(c.name), c.base) << c.name;
}

TEST_F(ObjTest, DeleteEmptiesTheList) {
    queue_t list = nullptr;
    std::vector<std::string> paths;
    for (const char *n : {"g/a.1", "g/a.2", "g/b"}) {
        mib_obj *o = create_obj(&list, next_obj_key(), reg_path(n).c_str(), 1, 4, 0);
        ASSERT_EQ(log_data(o), 0);
        // Copies the path, because the object holding it is gone after the delete.
        paths.push_back(o->path);
    }
    // Null object and key 0 together mean the whole list: objects and files go, the list pointer
    // becomes null, and the directory stays.
    EXPECT_EQ(delete_obj(&list, nullptr, 0), 0);
    EXPECT_EQ(list, nullptr);
    for (const auto &p : paths) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_directory(registry_root() + "/g"));
    EXPECT_EQ(delete_obj(&list, nullptr, 0), 0);  // empty list
}

TEST_F(ObjTest, DeleteByKeyOrByObject) {
    queue_t list = nullptr;
    mib_obj *a = create_obj(&list, 10, reg_path("g/a").c_str(), 0, 4, 0);
    mib_obj *b = create_obj(&list, 20, reg_path("g/b").c_str(), 0, 4, 0);
    mib_obj *c = create_obj(&list, 30, reg_path("g/c").c_str(), 0, 4, 0);
    for (mib_obj *o : {a, b, c}) ASSERT_EQ(log_data(o), 0);

    EXPECT_EQ(delete_obj(&list, nullptr, 99), -1);  // unknown key: nothing changes
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"g/a", "g/b", "g/c"}));

    // A key other than 0 wins over the object passed along: 20 removes b although c is given. The
    // pointer b must not be used after this.
    EXPECT_EQ(delete_obj(&list, c, 20), 0);  // the key decides, not the object
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"g/a", "g/c"}));
    EXPECT_FALSE(fs::exists(reg_path("g/b")));
    EXPECT_TRUE(fs::exists(reg_path("g/c")));

    // Lives on the stack and is not on the list; only its key of 30 is used for the search, so c
    // is what gets removed.
    mib_obj probe {};
    probe.key = 30;
    EXPECT_EQ(delete_obj(&list, &probe, 0), 0);  // the element with the object's key
    EXPECT_EQ(list_names(list), (std::vector<std::string>{"g/a"}));
    EXPECT_FALSE(fs::exists(reg_path("g/c")));
    // The same key again finds nothing and gives -1, unlike an empty delete of everything, which
    // gives 0.
    EXPECT_EQ(delete_obj(&list, &probe, 0), -1);

    // Outside any list: the path is removed with everything below it.
    mib_obj *loose = create_obj(nullptr, 1, reg_path("g/loose").c_str(), 0, 4, 0);
    ASSERT_EQ(log_data(loose), 0);
    EXPECT_EQ(delete_obj(nullptr, loose, 0), 0);
    EXPECT_FALSE(fs::exists(reg_path("g/loose")));
    EXPECT_EQ(delete_obj(nullptr, nullptr, 0), 0);
    delete_obj(&list, nullptr, 0);
}

TEST(ObjKeys, KeysCountUpByOne) {
    // The counter is shared by the process and earlier tests have moved it, so only the steps are
    // checked. It starts above 0, which delete_obj takes as "no key given".
    unsigned k = next_obj_key();
    EXPECT_GE(k, 1u);
    EXPECT_EQ(next_obj_key(), k + 1);
    EXPECT_EQ(next_obj_key(), k + 2);
}

TEST_F(ObjTest, PrintObjText) {
    mib_obj *o = make_demo(nullptr, reg_path("g/demo.7"));
    // Three of the eight bytes, so the expected text below ends after A2.
    obj_items(o)[3].cur_len = 3;  // RAW prints its current length
    const std::string head = "\n*** g/demo.7 - " + reg_path("g/demo.7") + "\n";
    // Level 0 prints the heading alone; level 1 adds a line for each item, with the name
    // right-aligned in 20 places and text and raw values on a line of their own.
    EXPECT_EQ(printed(o, 0), head);
    EXPECT_EQ(printed(o, 1),
              head +
              "\"        vrnDemoCount\"  UNSIGNED ENABLED    RD: 4000000000\n"
              "\"        vrnDemoLevel\"    SIGNED ENABLED RD/WR: -12\n"
              "\"         vrnDemoText\"    STRING DISABLED    WR: \nhello\n"
              "\"          vrnDemoRaw\"       RAW ENABLED    RD: \nA0 A1 A2 \n");
    std::free(o);
}

// One process rewrites an object without pause, with images of two sizes
// (the larger spanning several pages, often several times in a row); the
// reader must always get one whole image of one generation, and the
// instance walk must never meet the writer's temporary files.
TEST_F(ObjTest, ConcurrentRewritesAreNeverSeenTornOrMixed) {
    std::string path = reg_path("g/gen.7");
    // The large image has 12288 raw bytes, more than one page, so a copy made in pieces has room
    // to be caught halfway.
    constexpr int small_raw = 8, big_raw = 3 * 4096;
    auto build = [&](int raw) {
        mib_obj *o = create_obj(nullptr, 1, path.c_str(), 1, 8 + raw, 3);
        unsigned char *d = obj_data(o);
        mib_item *it = obj_items(o);
        define_item(0, &it[0], "vrnGenA", 4, UNSIGNED, RD, ENABLED, d, nullptr);
        define_item(1, &it[1], "vrnGenB", 4, UNSIGNED, RD, ENABLED, d + 4, nullptr);
        define_item(2, &it[2], "vrnGenRaw", raw, RAW, RD, ENABLED, d + 8, nullptr);
        return o;
    };
    // Writes the generation twice at the front and its low byte through the rest. If the two
    // numbers differ, or a later byte does not fit them, parts of two generations were mixed.
    auto stamp = [](mib_obj *o, uint32_t gen) {
        unsigned char *d = obj_data(o);
        std::memcpy(d, &gen, 4);
        std::memcpy(d + 4, &gen, 4);
        std::memset(d + 8, static_cast<int>(gen & 0xFF), o->data_size - 8);
    };
    mib_obj *images[2] = {build(small_raw), build(big_raw)};
    // Generation 0 is on disk before the fork, so the reader finds an image from its first
    // attempt. It uses the small object, in line with the rule gen % 4 == 0.
    stamp(images[0], 0);
    ASSERT_EQ(log_data(images[0]), 0);

    // The child stamps its own copies of both images. The parent keeps using its copies only for
    // their sizes, so they need no shared memory.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        for (uint32_t gen = 1;; ++gen) {
            // Index 1, the large image, for generations 1, 2 and 3, then the small one for 4, and
            // so on. The reader applies the same rule to know which size belongs to a generation.
            mib_obj *o = images[gen % 4 != 0];
            stamp(o, gen);
            // _exit leaves at once, so the child does not run the test program's exit handlers or
            // go on with its tests. It also ends without a signal, which the parent can tell apart
            // later.
            if (log_data(o) != 0) _exit(3);
        }
    }

    std::set<uint32_t> generations;
    int reads = 0, bad = 0;
    std::string bad_what;
    // Reads on until 2000 reads and 200 different generations are reached; the cap of 200000 reads
    // ends the loop even if the writer hardly gets to run.
    while (reads < 200000 && (generations.size() < 200 || reads < 2000)) {
        ++reads;
        mib_obj *r = read_obj(path.c_str());
        if (!r) { ++bad; bad_what = "no image"; continue; }
        const unsigned char *d = obj_data(r);
        uint32_t a, b;
        std::memcpy(&a, d, 4);
        std::memcpy(&b, d + 4, 4);
        size_t raw = r->data_size - 8;
        // The first number decides which size to expect; the second number and the raw bytes must
        // then agree with it.
        const mib_obj *want = images[a % 4 != 0];
        bool whole = a == b && r->size == want->size && raw == want->data_size - 8;
        for (size_t i = 0; whole && i < raw; ++i) whole = d[8 + i] == (a & 0xFF);
        if (!whole) { ++bad; bad_what = "mixed image, generation " + std::to_string(a); }
        generations.insert(a);
        std::free(r);

        int from[] = {7};
        int count = 1;
        // Asks for the instance after 7. There is none, so a result means that some other file in
        // the directory was taken for one.
        if (registry_get_next("g/gen", from, &count)) { ++bad; bad_what = "walk met a temporary file"; }
        // An index of no numbers asks for the first instance, which must be 7 even while the file
        // is being replaced.
        count = 0;
        int *first = registry_get_next("g/gen", from, &count);
        if (!first || count != 1 || first[0] != 7) { ++bad; bad_what = "walk lost the instance"; }
    }
    // The writer loops without end and has to be killed before the wait, or waitpid would not
    // return.
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    // Ended by the signal means that it was still writing; a normal exit is its own report of a
    // failed log_data.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer failed to write";
    EXPECT_EQ(bad, 0) << bad_what;
    // With only one generation seen, nothing would have been tested against a change.
    EXPECT_GE(generations.size(), 2u) << "the writer never got to run";
    for (mib_obj *o : images) std::free(o);
}

// An empty value comes as no bytes at all (an empty vector's data is
// null): the item is cleared and nothing is copied.
TEST_F(ObjTest, RawValueOfNoBytesClearsTheItem) {
    mib_obj *o = make_demo(nullptr, reg_path("g/raw"));
    ASSERT_NE(o, nullptr);
    const std::vector<unsigned char> none;
    obj_set_raw(o, 3, none.data(), none.size());
    const auto *raw = static_cast<const unsigned char *>(item_value(obj_items(o) + 3));
    // The bytes A0 to A7 from make_demo must now be eight zeros, although no source bytes were
    // given.
    EXPECT_EQ(std::vector<unsigned char>(raw, raw + 8), std::vector<unsigned char>(8, 0));
    std::free(o);
}

namespace {
// The block as log_data would write it, for comparing files with memory.
std::vector<unsigned char> image_of(const mib_obj *o) {
    const auto *p = reinterpret_cast<const unsigned char *>(o);
    return {p, p + o->size};
}
int rewrites = 0;
// Expects 4 bytes more than log_data writes, so under this rule each written demo file has the
// wrong size.
uint32_t padded_size(const mib_obj *o) { return o->size + 4; }
// Only counts and reports success; it writes no file, so the count shows that the rule's own
// function was called.
int count_rewrite(queue_node *) { return ++rewrites, 0; }
}  // namespace

// Only files this process wrote are kept: a deleted one or one cut short is
// written again from memory; one of the right size is not read, one never
// written or removed on purpose stays absent.
TEST_F(ObjTest, LostFilesOfWrittenObjectsAreWrittenAgain) {
    queue_t list = nullptr;
    mib_obj *same = make_demo(&list, reg_path("g/same.1"));
    mib_obj *gone = make_demo(&list, reg_path("g/gone.1"));
    mib_obj *cut = make_demo(&list, reg_path("g/cut.1"));
    mib_obj *fresh = make_demo(&list, reg_path("g/fresh.1"));
    mib_obj *removed = make_demo(&list, reg_path("g/removed.1"));
    for (mib_obj *o : {same, gone, cut, removed}) ASSERT_EQ(log_data(o), 0);
    std::vector<unsigned char> edited = image_of(same);
    // Changes a byte but not the size, so only a check that reads the contents could notice it.
    edited.back() ^= 0xFF;
    write_bytes(same->path, edited.data(), edited.size());
    fs::remove(gone->path);
    fs::resize_file(cut->path, 100);
    // A removal on purpose also ends the care for this file, unlike the plain fs::remove above.
    EXPECT_EQ(remove_obj_file(removed), 0);

    // Two files: the deleted one and the one cut to 100 bytes.
    EXPECT_EQ(rewrite_lost_files(&list), 2);
    EXPECT_EQ(file_bytes(gone->path), image_of(gone));
    EXPECT_EQ(file_bytes(cut->path), image_of(cut));
    EXPECT_EQ(file_bytes(same->path), edited) << "a file of the right size is not read";
    EXPECT_FALSE(fs::exists(fresh->path));
    EXPECT_FALSE(fs::exists(removed->path));
    EXPECT_EQ(rewrite_lost_files(&list), 0);

    // A directory gone with its files is made again.
    fs::remove_all(registry_root() + "/g");
    // Now same, gone and cut are missing; fresh was not written and removed was taken away on
    // purpose, so neither counts.
    EXPECT_EQ(rewrite_lost_files(&list), 3);
    // The edited byte is gone, as the file was made again from memory.
    EXPECT_EQ(file_bytes(same->path), image_of(same));

    // An agent's own rule: its size and its way of writing.
    set_obj_file_rule({padded_size, count_rewrite});
    // The three files have 604 bytes and the rule wants 608, so each is handed to count_rewrite.
    EXPECT_EQ(rewrite_lost_files(&list), 3);
    EXPECT_EQ(rewrites, 3);
    // An empty rule brings back the usual size and way of writing. The files are still intact, so
    // the next pass finds nothing to do.
    set_obj_file_rule({});
    EXPECT_EQ(rewrite_lost_files(&list), 0);
    EXPECT_EQ(rewrite_lost_files(nullptr), 0);
    delete_obj(&list, nullptr, 0);
}

// Registry objects in memory and their image files.
#include "common/obj.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/lib.h"
#include "common/log.h"
#include "common/registry.h"

namespace {

// Each attempt opens the path anew, so a file replaced between two attempts is read in its new
// form.
constexpr int READ_ATTEMPTS = 21;

// Stamped into objects when they are created; a later change leaves existing objects as they are.
std::atomic<int> owner_mbox{-1};
std::atomic<unsigned> last_key{0};

// Keys of the objects whose file this process wrote and has not removed
// since, in ascending order (keys grow, so a new one mostly goes at the
// end): the files rewrite_lost_files keeps. 4 bytes an object.
std::mutex written_mutex;
// The ascending order is a precondition of the binary searches and of the set intersection in
// rewrite_lost_files.
std::vector<unsigned> written_keys;

void note_written(unsigned key) {
    std::lock_guard<std::mutex> lock(written_mutex);
    auto at = std::lower_bound(written_keys.begin(), written_keys.end(), key);
    if (at == written_keys.end() || *at != key) written_keys.insert(at, key);
}

// An unknown key is ignored, so callers need not know whether the file was ever written.
void forget_written(unsigned key) {
    std::lock_guard<std::mutex> lock(written_mutex);
    auto at = std::lower_bound(written_keys.begin(), written_keys.end(), key);
    if (at != written_keys.end() && *at == key) written_keys.erase(at);
}

bool was_written(unsigned key) {
    std::lock_guard<std::mutex> lock(written_mutex);
    return std::binary_search(written_keys.begin(), written_keys.end(), key);
}

uint32_t image_size(const mib_obj *o) { return o->size; }
int write_node(queue_node *node) { return log_data(static_cast<mib_obj *>(node->data)); }
// What rewrite_lost_files expects and does for each file; by default the length is the image size
// and the rewrite is log_data. It has no lock of its own.
obj_file_rule file_rule{image_size, write_node};

// Set callbacks of this process; an item's callback word is slot + 1.
std::mutex callback_mutex;
// Entries are only ever added, so a slot stays valid as long as the process runs.
std::vector<set_callback> callbacks;

// Word 0 stands for no callback. The first callback registered gets 1, the next different one 2,
// and registering the first again gives 1.
uint32_t callback_slot(set_callback cb) {
    if (!cb) return 0;
    std::lock_guard<std::mutex> lock(callback_mutex);
    auto it = std::find(callbacks.begin(), callbacks.end(), cb);
    if (it == callbacks.end()) it = callbacks.insert(callbacks.end(), cb);
    return static_cast<uint32_t>(it - callbacks.begin()) + 1;
}

// The two pointer words hold where the items and the data lie in the image,
// as offsets: an address of the process never reaches a file.
uint32_t offset_word(const mib_obj *o, const void *p) {
    return static_cast<uint32_t>(static_cast<const unsigned char *>(p) - reinterpret_cast<const unsigned char *>(o));
}

void set_pointer_words(mib_obj *o) {
    o->items_word = offset_word(o, obj_items(o));
    o->data_word = offset_word(o, obj_data(o));
}

// Computed in 64 bits, so a large item count or data size read from a file cannot wrap to a small
// sum.
uint64_t needed_size(const mib_obj &h) {
    return uint64_t{OBJ_HEADER_SIZE} + uint64_t{ITEM_SIZE} * h.item_count + h.data_size;
}

bool has_nul(const char *field, size_t len) { return std::memchr(field, '\0', len) != nullptr; }

// The header holds its items and data and its text fields are terminated.
bool header_fits(const mib_obj &h) {
    // The size may exceed what items and data need, but never fall below it. The searches for a
    // NUL stay inside each field, which lets later code treat path and name as C strings.
    return h.size >= needed_size(h) && h.index_len >= 0 && h.index_len <= OBJ_MAX_INDEX &&
           has_nul(h.path, sizeof h.path) && has_nul(h.name, sizeof h.name);
}

// Every item value lies inside the data area.
bool values_fit(const mib_obj *o) {
    const int64_t data_begin = OBJ_HEADER_SIZE + int64_t{ITEM_SIZE} * o->item_count;
    const int64_t data_end = data_begin + o->data_size;
    const mib_item *items = obj_items(o);
    for (uint32_t i = 0; i < o->item_count; ++i) {
        // Both lengths are used by readers, for example cur_len for RAW items in print_item and
        // max_size for the others, so the larger one must fit.
        int64_t len = std::max(items[i].max_size, items[i].cur_len);
        // An item without bytes is never read, so its offset does not matter.
        if (len == 0) continue;
        // The offset counts from the item's own record, so the record's position in the image is
        // added first.
        int64_t at = OBJ_HEADER_SIZE + int64_t{ITEM_SIZE} * i + items[i].value_offset;
        if (at < data_begin || at + len > data_end) return false;
    }
    return true;
}

// One attempt of read_obj on an open file of `file_size` bytes, read in
// one call; null when it fails. Bytes after the image are ignored.
mib_obj *read_image(int fd, off_t file_size) {
    // header_fits looks at a whole header, so a shorter file is turned away before anything is
    // allocated.
    if (file_size < static_cast<off_t>(sizeof(mib_obj))) return nullptr;
    auto *img = static_cast<mib_obj *>(std::malloc(static_cast<size_t>(file_size)));
    if (!img) return nullptr;
    // The order of the tests matters: the header is checked once the bytes are there, and
    // values_fit walks item_count records, which is only possible after the header and the file
    // size have shown that they lie in the buffer.
    if (!read_full(fd, img, static_cast<size_t>(file_size)) || !header_fits(*img) ||
        file_size < static_cast<off_t>(img->size) || !values_fit(img)) {
        std::free(img);
        return nullptr;
    }
    // Whatever the file held in these two words is replaced by the offsets of this layout.
    set_pointer_words(img);
    return img;
}

int by_key(const void *elem, const void *stored) {
    // An equal key sorts behind the ones already there.
    return static_cast<const mib_obj *>(elem)->key < static_cast<const mib_obj *>(stored)->key ? -1
                                                                                               : 1;
}

// Gives 0 for a match, in the manner of a comparison function, which is how queue_remove_match
// finds the object with the wanted key.
int key_differs(const void *key, const void *stored) {
    return *static_cast<const unsigned *>(key) != static_cast<const mib_obj *>(stored)->key;
}

const char *word(const char *const *words, size_t n, unsigned code) {
    return code < n ? words[code] : "UNKNOWN";
}

const char *const type_words[] = {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID"};
const char *const access_words[] = {"RD/WR", "WR", "RD"};
const char *const state_words[] = {"DISABLED", "ENABLED"};

void print_item(FILE *out, const mib_item &it) {
    log_printf(out, "\"%20.*s\" %9s %7s %5s: ", ITEM_NAME_LEN, it.name,
               word(type_words, std::size(type_words), it.type),
               word(state_words, std::size(state_words), it.state),
               word(access_words, std::size(access_words), it.access));
    const auto *value = static_cast<const unsigned char *>(item_value(&it));
    switch (it.type) {
    case STRING:
    case OID:
        log_printf(out, "\n");
        // The text may fill its item without a NUL, so the length is bounded by max_size.
        log_printf(out, "%.*s\n", static_cast<int>(strnlen(reinterpret_cast<const char *>(value),
                                                            it.max_size)),
                   reinterpret_cast<const char *>(value));
        break;
    case RAW:
        log_printf(out, "\n");
        for (unsigned i = 0; i < it.cur_len; ++i) log_printf(out, "%X ", value[i]);
        log_printf(out, "\n");
        break;
    default: {
        // A 4-byte value, read no further than the item's reserved bytes.
        uint32_t v = 0;
        std::memcpy(&v, value, std::min<size_t>(sizeof v, it.max_size));
        if (it.type == UNSIGNED) log_printf(out, "%u\n", v);
        else log_printf(out, "%d\n", static_cast<int32_t>(v));
    }
    }
}

}  // namespace

// All checks of path, name and size come before the allocation. With a list, the new object
// belongs to that list and delete_obj frees it; without one it belongs to the caller. A name
// already in the list gives null, while an equal key is accepted.
mib_obj *create_obj(queue_t *list, unsigned key, const char *path, int has_index,
                    unsigned data_size, unsigned item_count) {
    if (!path) return nullptr;
    size_t path_len = std::strlen(path);
    if (path_len >= OBJ_PATH_LEN) {
        log_printf(stderr, "create_obj: path too long, file = %s\n", path);
        return nullptr;
    }
    std::string copy = path;
    // The name is the last two path components, "group/misc" for "/var/reg/group/misc". It points
    // into the copy, which therefore has to live until the name is stored.
    const char *name = path_part(copy.data(), 1);
    if (std::strlen(name) >= OBJ_NAME_LEN) {
        log_printf(stderr, "create_obj: name too long, file = %s\n", path);
        return nullptr;
    }
    int index[OBJ_MAX_INDEX] = {};
    int index_len = 0;
    if (has_index && parse_index(index, name, &index_len) == 0 && index_len > OBJ_MAX_INDEX) {
        log_printf(stderr, "create_obj: too many index values, file = %s\n", path);
        return nullptr;
    }
    uint64_t size = uint64_t{OBJ_HEADER_SIZE} + uint64_t{ITEM_SIZE} * item_count + data_size;
    // The header keeps the size in 32 bits, so a larger image could not be described.
    if (size > UINT32_MAX) return nullptr;

    // Zeroed memory gives every value a defined start and keeps stray heap bytes out of the file,
    // since log_data writes the whole image.
    auto *o = static_cast<mib_obj *>(std::calloc(1, size));
    if (!o) return nullptr;
    std::memcpy(o->path, path, path_len + 1);
    std::memcpy(o->name, name, std::strlen(name) + 1);
    std::memcpy(o->index, index, sizeof o->index);
    o->index_len = index_len;
    o->mbox = owner_mbox.load();
    o->key = key;
    forget_written(key);  // a new object has no file yet
    o->size = static_cast<uint32_t>(size);
    o->item_count = item_count;
    o->data_size = data_size;
    set_pointer_words(o);

    if (list) {
        if (find_obj(list, 0, o->name) || !queue_insert_sorted(list, o, by_key)) {
            std::free(o);
            return nullptr;
        }
    }
    // Comes last, so an object refused by the list leaves no directories behind.
    make_dirs(path, 0);
    return o;
}

int define_item(int index, mib_item *item, const char *name, int size, int type, int access,
                int state, void *value, set_callback callback) {
    std::memset(item->name, 0, sizeof item->name);
    // A name of exactly the field's length is stored without a NUL; readers must bound it by
    // ITEM_NAME_LEN, as find_item and print_item do.
    std::memcpy(item->name, name, strnlen(name, sizeof item->name));
    // Sizes are kept in 16 bits, so 65535 is the largest an item can have.
    item->max_size = static_cast<uint16_t>(size);
    item->cur_len = static_cast<uint16_t>(size);
    item->type = static_cast<uint8_t>(type);
    item->access = static_cast<uint8_t>(access);
    item->state = static_cast<uint8_t>(state);
    item->callback_word = callback_slot(callback);
    // Relative to the item itself, so the image can be copied or read back as a whole, but an item
    // moved alone would lose its value.
    item->value_offset =
        static_cast<int32_t>(static_cast<char *>(value) - reinterpret_cast<char *>(item));
    item->item_index = static_cast<uint16_t>(index);
    return 0;
}

// Writes the image to a temporary file and renames it over the real one, so a reader opening the
// path finds either the old image or the complete new one. Each failure removes the temporary file
// and leaves the old one in place.
int log_data(mib_obj *obj) {
    std::string path = obj->path;
    size_t slash = path.rfind('/');
    // The temporary file goes in the target's own directory because rename does not work across
    // file systems.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A hidden name: the directory walk passes over it, and its base name
    // (from the leading ".") never equals an object's name.
    std::string temp = dir + "/." + base + ".XXXXXX";
    // Replaces the X characters in the string itself, so temp then holds the real name for the
    // later unlink and rename.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        log_printf(stderr, "log_data: open failed, file = %s\n", obj->path);
        return -1;
    }
    // mkostemp creates the file for its owner alone, and fchmod is not subject to the umask. Done
    // before the rename, so the file never shows under its final name with another mode.
    if (fchmod(fd, 02640) != 0) {
        log_printf(stderr, "log_data: fchmod failed, file = %s, errno = %d\n", obj->path, errno);
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    if (!write_full(fd, obj, obj->size)) {
        log_printf(stderr, "log_data: write failed, file = %s\n", obj->path);
        close(fd);
        unlink(temp.c_str());
        return -1;
    }
    close(fd);
    if (rename(temp.c_str(), obj->path) != 0) {
        log_printf(stderr, "log_data: rename failed, file = %s, errno = %d\n", obj->path, errno);
        unlink(temp.c_str());
        return -1;
    }
    // Noted only after the rename, so a failed first write does not make rewrite_lost_files
    // responsible for the file.
    note_written(obj->key);
    return 0;
}

int remove_obj_file(mib_obj *obj) {
    // Without this, rewrite_lost_files would bring the removed file back. The object itself stays
    // in memory, and a later log_data makes its file count again.
    forget_written(obj->key);
    return remove_file(obj->path);
}

void set_obj_file_rule(const obj_file_rule &rule) {
    // A null member selects the default, so a rule of two nulls restores the initial behaviour.
    file_rule.file_size = rule.file_size ? rule.file_size : image_size;
    file_rule.rewrite = rule.rewrite ? rule.rewrite : write_node;
}

// Goes once round the circular list and restores files this process wrote that are gone or no
// longer fit. Gives the number restored; a file whose rewrite fails keeps its key and is tried
// again by the next call.
int rewrite_lost_files(queue_t *list) {
    if (!list || !*list) return 0;
    int rewritten = 0;
    std::vector<unsigned> kept;
    queue_node *node = *list;
    do {
        const auto *o = static_cast<const mib_obj *>(node->data);
        if (was_written(o->key)) {
            kept.push_back(o->key);
            struct stat st {};
            // lstat does not follow a link, so a link in the file's place counts as damage. Only
            // type and length are compared; the contents are not read.
            const bool intact = lstat(o->path, &st) == 0 && S_ISREG(st.st_mode) &&
                                uint64_t(st.st_size) == file_rule.file_size(o);
            if (!intact) {
                log_printf(stderr, "log_data: file missing or damaged, written again, file = %s\n", o->path);
                make_dirs(o->path, 0);
                if (file_rule.rewrite(node) == 0) ++rewritten;
            }
        }
        node = node->next;
    } while (node != *list);
    // Objects that left the list without delete_obj are forgotten here.
    std::sort(kept.begin(), kept.end());
    // Locked only from here on, because was_written and log_data take the same mutex during the
    // walk and it is not recursive.
    std::lock_guard<std::mutex> lock(written_mutex);
    std::vector<unsigned> still;
    // Written keys 3, 5, 8 and kept keys 3, 8 leave 3, 8. Intersecting, instead of taking over the
    // kept keys, also leaves out a key forgotten since the walk passed it.
    std::set_intersection(written_keys.begin(), written_keys.end(), kept.begin(), kept.end(),
                          std::back_inserter(still));
    written_keys.swap(still);
    return rewritten;
}

// The image returned is in no list and was allocated with malloc, so the caller frees it.
mib_obj *read_obj(const char *path) {
    for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        // Agents write regular files only. Anything else put in a file's
        // place (a FIFO would block the open or the read for good, a link
        // would lead out of the registry) is not an object.
        int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        // A file that cannot be opened ends the search at once; further attempts are for images
        // that were read incomplete or inconsistent.
        if (fd < 0) return nullptr;
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return nullptr;
        }
        mib_obj *img = read_image(fd, st.st_size);
        close(fd);
        if (img) return img;
    }
    return nullptr;
}

mib_obj *find_obj(queue_t *list, unsigned key, const char *name) {
    if (!list || !*list) return nullptr;
    queue_node *n = *list;
    do {
        auto *o = static_cast<mib_obj *>(n->data);
        // With a name given the key is ignored; the key counts only when the name is null.
        if (name ? std::strcmp(o->name, name) == 0 : o->key == key) return o;
        n = n->next;
    } while (n != *list);
    return nullptr;
}

int find_item(const char *mib_name, const mib_obj *obj) {
    size_t len = std::strlen(mib_name);
    // No stored name is longer than the field, and without this test a longer one could not be
    // told from its cut form.
    if (len > ITEM_NAME_LEN) return -1;
    const mib_item *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i)
        if (strnlen(items[i].name, ITEM_NAME_LEN) == len &&
            std::memcmp(items[i].name, mib_name, len) == 0)
            return static_cast<int>(i);
    return -1;
}

// Works in three ways: without a list it frees the given object, with neither object nor key it
// empties the list, and otherwise it removes one object by key. In each case the key is forgotten
// before the file goes, so the file is not restored.
int delete_obj(queue_t *list, mib_obj *obj, unsigned key) {
    if (!list) {
        if (!obj) return 0;
        forget_written(obj->key);
        remove_tree(obj->path);
        std::free(obj);
        return 0;
    }
    if (!obj && key == 0) {
        while (auto *o = static_cast<mib_obj *>(queue_remove(list, Q_HEAD))) {
            forget_written(o->key);
            remove_tree(o->path);
            std::free(o);
        }
        return 0;
    }
    // A nonzero key takes precedence over the object, which here only supplies its key; what is
    // freed is the object found in the list.
    unsigned wanted = key != 0 ? key : obj->key;
    auto *o = static_cast<mib_obj *>(queue_remove_match(list, &wanted, key_differs));
    // Nothing was removed or freed, so an object passed in still belongs to the caller.
    if (!o) return -1;
    forget_written(o->key);
    remove_file(o->path);
    std::free(o);
    return 0;
}

// The first key is 1, which leaves 0 free to mean "no key" in delete_obj.
unsigned next_obj_key() { return ++last_key; }

int set_obj_mbox(int mbox) {
    owner_mbox = mbox;
    return 0;
}

const char *obj_base_name(const char *name) {
    // One buffer per thread: the text returned lasts until the same thread calls again.
    thread_local std::string base;
    base.assign(name, base_name_length(name));
    return base.c_str();
}

int print_obj(FILE *out, const mib_obj *obj, int with_items) {
    log_printf(out, "\n*** %.*s - %.*s\n", OBJ_NAME_LEN, obj->name, OBJ_PATH_LEN, obj->path);
    if (!with_items) return 0;
    const mib_item *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i) print_item(out, items[i]);
    return 0;
}

set_callback item_callback(const mib_item *item) {
    uint32_t slot = item->callback_word;
    if (slot == 0) return nullptr;
    std::lock_guard<std::mutex> lock(callback_mutex);
    // Word 1 is callbacks[0]. A word beyond the table, as an image from another process may hold,
    // gives null.
    return slot <= callbacks.size() ? callbacks[slot - 1] : nullptr;
}

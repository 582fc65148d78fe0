/*
 * Saves recorded controller replies to a compact binary file and answers lookups from it later.
 * write_replies numbers the nodes, turns both maps into fixed-size index entries and gathers the
 * reply bytes in a blob; load reads this back and checks it, and find searches the index by
 * bisection. All of it rests on one sort order, node, kind, code, unit, block, which the writer
 * gets from its maps and the reader checks and searches by.
 */
#include "array_replies.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

namespace {

struct file_closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// The fields must stay in the sequence in which reply_key compares its members. The writer never
// sorts the entries itself, so a different sequence here would make load refuse its files.
auto order(int node, uint8_t kind, uint8_t code, uint8_t unit, uint32_t block) {
    return std::tuple{node, kind, code, unit, block};
}
auto order(const reply_entry &e) { return order(e.node, e.kind, e.code, e.unit, e.block); }

// The blob, equal replies stored once.
class blob_writer {
public:
    // Returns where the reply starts in the blob. The offset is the blob's size before the bytes
    // are appended: a first reply of 4 bytes gets 0, a different one of 8 bytes gets 4, and a
    // repeat of the first gets 0 again and adds nothing.
    uint32_t add(const std::vector<uint8_t> &reply) {
        auto [it, added] = at_.try_emplace(reply, uint32_t(bytes_.size()));
        if (added) bytes_.insert(bytes_.end(), reply.begin(), reply.end());
        return it->second;
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::map<std::vector<uint8_t>, uint32_t> at_;
    std::vector<uint8_t> bytes_;
};

reply_entry entry_of(const reply_key &k, uint16_t node, const std::vector<uint8_t> &reply, blob_writer &blob) {
    reply_entry e{};
    e.node = node;
    e.kind = k.kind;
    e.code = k.code;
    e.unit = k.unit;
    e.block = k.block;
    // An empty reply stands for a failed call. It keeps length 0 and offset 0, which passes the
    // bounds check in load even when the blob is empty.
    e.failed = reply.empty();
    e.length = uint16_t(reply.size());
    e.offset = reply.empty() ? 0 : blob.add(reply);
    return e;
}

// Reading nothing succeeds without touching the file, as an empty index or blob needs.
bool read_exact(std::FILE *f, void *to, size_t n) { return n == 0 || std::fread(to, 1, n, f) == n; }

}  // namespace

bool write_replies(const std::string &path, const reply_map &steady, const reply_map &moved) {
    std::set<std::string> names;
    for (const auto *set : {&steady, &moved})
        for (const auto &[k, reply] : *set) {
            // The longest path is 31 characters, which leaves at least one NUL in the field, and a
            // reply's size has to fit the 16-bit length. Both are checked before the file is
            // opened, so a refusal leaves an existing file as it was.
            if (k.node.size() >= REPLY_NODE_SIZE || reply.size() > UINT16_MAX) return false;
            names.insert(k.node);
        }
    std::map<std::string, uint16_t> node_at;
    for (const std::string &n : names) node_at.emplace(n, uint16_t(node_at.size()));

    // The maps are ordered by node name, and the names are numbered in that
    // order: the entries come out sorted as the reader searches them.
    blob_writer blob;
    std::vector<reply_entry> entries;
    for (const auto &[k, reply] : steady) entries.push_back(entry_of(k, node_at[k.node], reply, blob));
    const size_t steady_count = entries.size();
    for (const auto &[k, reply] : moved) {
        // A moved call is stored only if the steady set lacks it or has another reply; for the
        // rest, find falls back to the steady entry.
        auto same = steady.find(k);
        if (same == steady.end() || same->second != reply) entries.push_back(entry_of(k, node_at[k.node], reply, blob));
    }

    replies_head head{};
    std::memcpy(head.magic, REPLIES_MAGIC, sizeof head.magic);
    head.nodes = uint32_t(names.size());
    head.steady = uint32_t(steady_count);
    head.moved = uint32_t(entries.size() - steady_count);
    head.blob = uint32_t(blob.bytes().size());
    file_ptr f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    bool ok = std::fwrite(&head, sizeof head, 1, f.get()) == 1;
    for (const std::string &n : names) {
        char field[REPLY_NODE_SIZE] = {};
        std::memcpy(field, n.data(), n.size());
        ok = ok && std::fwrite(field, sizeof field, 1, f.get()) == 1;
    }
    const std::vector<uint8_t> &b = blob.bytes();
    ok = ok && std::fwrite(entries.data(), sizeof(reply_entry), entries.size(), f.get()) == entries.size();
    ok = ok && std::fwrite(b.data(), 1, b.size(), f.get()) == b.size();
    // Closing flushes buffered data and can fail itself, so its result counts too. release hands
    // the file over, so that file_ptr does not close it a second time.
    return std::fclose(f.release()) == 0 && ok;
}

bool loaded_replies::load(const std::string &path, std::string *error) {
    auto fail = [&](const char *why) {
        *error = path + ": " + why;
        return false;
    };
    file_ptr f(std::fopen(path.c_str(), "rb"));
    struct stat st{};
    if (!f || fstat(fileno(f.get()), &st) != 0) return fail(std::strerror(errno));
    replies_head head{};
    if (!read_exact(f.get(), &head, sizeof head) || std::memcmp(head.magic, REPLIES_MAGIC, sizeof head.magic) != 0)
        return fail("not a replies file");
    // Added up in 64 bits so that large counts cannot wrap. 2 nodes, 3 steady and 1 moved entries
    // and 100 blob bytes give 24 + 64 + 64 + 100 = 252. Comparing this with the real size first
    // keeps a damaged head from causing huge allocations below.
    const uint64_t size = sizeof head + uint64_t(head.nodes) * REPLY_NODE_SIZE +
                          (uint64_t(head.steady) + head.moved) * sizeof(reply_entry) + head.blob;
    if (size != uint64_t(st.st_size)) return fail("its size does not match its head");
    // From here on a failure leaves the object partly filled, so find is for use only after load
    // has returned true.
    nodes_.clear();
    for (uint32_t i = 0; i < head.nodes; ++i) {
        char field[REPLY_NODE_SIZE];
        if (!read_exact(f.get(), field, sizeof field)) return fail("short node names");
        nodes_.emplace_back(field, strnlen(field, sizeof field));
    }
    entries_.assign(size_t(head.steady) + head.moved, reply_entry{});
    blob_.assign(head.blob, 0);
    if (!read_exact(f.get(), entries_.data(), entries_.size() * sizeof(reply_entry)) ||
        !read_exact(f.get(), blob_.data(), blob_.size()))
        return fail("short index or replies");
    steady_count_ = head.steady;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const reply_entry &e = entries_[i];
        if (e.node >= nodes_.size() || uint64_t(e.offset) + e.length > blob_.size())
            return fail("an entry outside the file");
        // Order is strict, so a repeated call is refused as well. The first moved entry is not
        // compared with the last steady one, because each set is sorted on its own.
        if (i != 0 && i != steady_count_ && !(order(entries_[i - 1]) < order(e))) return fail("an index out of order");
    }
    return true;
}

// Goes by capacity, not size, so reserved but unused room is included.
size_t loaded_replies::bytes() const {
    size_t names = 0;
    for (const std::string &n : nodes_) names += sizeof n + n.capacity();
    return names + entries_.capacity() * sizeof(reply_entry) + blob_.capacity();
}

// On success the reply points into blob_, so it lasts only until the next load or the object's
// end. When the call is not found, out is left unchanged.
bool loaded_replies::find(const reply_key &key, bool moved, reply *out) const {
    const auto n = std::find(nodes_.begin(), nodes_.end(), key.node);
    if (n == nodes_.end()) return false;
    const auto wanted = order(int(n - nodes_.begin()), key.kind, key.code, key.unit, key.block);
    auto in = [&](auto first, auto last) -> const reply_entry * {
        auto at = std::lower_bound(first, last, wanted,
                                   [](const reply_entry &e, const auto &w) { return order(e) < w; });
        // lower_bound gives the first entry not below the wanted one, which may belong to another
        // call, hence the equality test.
        return at != last && order(*at) == wanted ? &*at : nullptr;
    };
    const auto split = entries_.begin() + std::ptrdiff_t(steady_count_);
    const reply_entry *e = moved ? in(split, entries_.end()) : nullptr;
    if (!e) e = in(entries_.begin(), split);
    if (!e) return false;
    *out = {e->failed ? nullptr : blob_.data() + e->offset, e->length, e->failed != 0};
    return true;
}

// The simulated controllers' replies to the drive array agent's calls, kept
// in one file so that a later run of the agent can be answered without the
// scenario that gave them: the replies' bytes back to back in one blob
// (equal replies stored once) and a sorted index of the calls. There are two
// sets, the steady one and the moved one (every drive's counters moved); the
// moved set holds only the calls whose reply differs from the steady one.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One call: the pass-through command (code, unit, block) to a node, or the
// node's PCI-information call.
struct reply_key {
    std::string node;
    uint8_t kind = 0;   // REPLY_COMMAND or REPLY_PCI_INFO
    uint8_t code = 0;
    uint8_t unit = 0;
    uint32_t block = 0;
    auto operator<=>(const reply_key &) const = default;
};
enum : uint8_t { REPLY_COMMAND = 0, REPLY_PCI_INFO = 1 };

// Each call's reply; an empty one: the controller failed the call.
using reply_map = std::map<reply_key, std::vector<uint8_t>>;

// The file: the head, the node names, the steady then the moved index
// entries, then the blob. Little-endian, as the machine writes it.
constexpr char REPLIES_MAGIC[8] = {'A', 'R', 'X', 'R', 'E', 'P', 'L', '1'};
constexpr size_t REPLY_NODE_SIZE = 32;   // a node's path, NUL-padded
struct replies_head {
    char magic[8];
    uint32_t nodes;
    uint32_t steady;   // index entries of the steady set
    uint32_t moved;    // index entries where the moved set differs
    uint32_t blob;     // bytes of replies
};
static_assert(sizeof(replies_head) == 24 && offsetof(replies_head, blob) == 20);
struct reply_entry {
    uint16_t node;   // position in the node names
    uint8_t kind;
    uint8_t code;
    uint8_t unit;
    uint8_t failed;   // 1: the call failed, no bytes
    uint16_t length;
    uint32_t block;
    uint32_t offset;   // of the reply in the blob
};
static_assert(sizeof(reply_entry) == 16 && offsetof(reply_entry, block) == 8 && offsetof(reply_entry, offset) == 12);

// Writes both sets to `path`: true, or false when the file cannot be
// written or a node's path is too long for its field.
bool write_replies(const std::string &path, const reply_map &steady, const reply_map &moved);

// The file loaded: its index and its blob.
class loaded_replies {
public:
    // Reads the file: true, or false with `error` saying why.
    bool load(const std::string &path, std::string *error);
    // The reply to `key` in the moved set (falling back to the steady one)
    // or in the steady set; null when the call is not recorded. `failed`
    // tells a recorded failure, whose reply is empty.
    struct reply {
        const uint8_t *bytes;
        uint16_t length;
        bool failed;
    };
    bool find(const reply_key &key, bool moved, reply *out) const;
    // The bytes the loaded index and replies take.
    size_t bytes() const;
    size_t steady_count() const { return steady_count_; }
    size_t moved_count() const { return entries_.size() - steady_count_; }

private:
    std::vector<std::string> nodes_;
    std::vector<reply_entry> entries_;   // the steady set, then the moved one
    size_t steady_count_ = 0;
    std::vector<uint8_t> blob_;
};

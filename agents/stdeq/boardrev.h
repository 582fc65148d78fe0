// Board revisions: the revision blocks that the system board's EISA
// configuration keeps (current revisions and those before the last
// change) turned into the revision dates of sinfo and one
// boardrev.<slot>.<index> object per board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One revision block: the free-form bytes of its function, the length
// byte first. Empty: none.
using revision_block = std::vector<uint8_t>;

struct revision_entry {
    std::string name;      // at most 16 characters
    int slot;              // the board's physical slot
    std::string revision;  // "B ver 5"
};

// The date "MM/DD/YY" packed in bytes 1..3; empty for a block too short.
std::string boardrev_date(const revision_block &b);
// The entries of a block, within its length and its bytes.
std::vector<revision_entry> boardrev_entries(const revision_block &b);

// The dates into sinfo and, with a current block, the boardrev objects:
// 0, or -1 when sinfo is missing or an object cannot be made.
int boardrev_parse(const revision_block &current, const revision_block &previous);

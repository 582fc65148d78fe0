// The board-ID text database: names for the identifiers read from the
// hardware (EISA board ids, PCI ids and class codes, the system board id),
// looked up in a text file of one record per line. Every lookup reads the
// file again from its beginning; nothing is cached.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

constexpr const char *BOARDID_FILE = "/opt/varnel/server/etc/vrnbssa.txt";
constexpr size_t BOARDID_NAME_MAX = 191;

// The database file (an absolute path, read under the root directory).
void boardid_set_path(const char *path);

// The text of the first line whose words begin with key1, key2 and, when
// given, key3 and key4 (key4 also matched by a record word "VRN????").
// Case-sensitive. Nothing when no line matches or the file cannot be read.
std::optional<std::string> boardid_lookup(const char *key1, const char *key2, const char *key3 = nullptr,
                                          const char *key4 = nullptr);

// The name of `id` (upper-cased in place) from a record of `keyword`
// ("BOARD", "PCIBOARD"); *found is 1 when that record exists. Otherwise
// "<id> - <company>" by its first three letters, or the id itself. At most
// BOARDID_NAME_MAX characters.
std::string boardid_board_name(const char *keyword, char *id, int *found);
// The model name of a system board id and a second board id, with the same
// company fallback (the id is not upper-cased).
std::string boardid_machine_name(const char *id, const char *sub_id);
// The PCI class description of class, sub-class and programming interface
// (hex texts, upper-cased; class "FF" and sub-class "??" in a record match
// any): 0 and the text cut to size - 1 characters into out, or -1.
int boardid_pci_class(char *out, int size, const char *cls, const char *sub, const char *prog_if);
// The PCISPECIAL record of `key` (vendor and device hex digits): 0 and the
// text cut to size - 1 characters into out, or -1.
int boardid_pci_special(const char *key, char *out, int size);

// The text of an OID item as the sub-identifiers of an OBJECT IDENTIFIER
// value in a reply. Only what SNMP can encode is taken: a value it cannot
// encode would make the daemon fail its whole response.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The sub-identifiers of `text`: dotted decimal numbers (a leading
// "enterprises" stands for 1.3.6.1.4.1), each at most 4294967295, at least
// two and at most `max_len`, the first 0, 1 or 2, the second below 40 under
// 0 or 1 (and 40 * first + second within 32 bits). Nothing for any other text.
std::optional<std::vector<uint32_t>> oid_value_of_text(const char *text, size_t max_len);

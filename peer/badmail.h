// Mail the Peer Manager drops (an unknown code, a header cut short, a
// message too long to receive) is logged once per sender and code, so a
// flood of it cannot fill the log.
#pragma once

#include <cstdint>

enum class bad_mail { unknown_code, short_header, too_long };

// True the first time this kind of bad mail comes from `from` with `cmd`
// (for a bounded number of them; beyond, never). Safe from several threads.
bool first_bad_mail(bad_mail kind, int32_t from, int32_t cmd);

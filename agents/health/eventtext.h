// The English description of an event of the server's event log, made
// from its class, code and event data.
#pragma once

#include <cstddef>

#include "agents/health/eventrec.h"

// Writes the description of `r` into `buf` (cleared first, always NUL
// terminated, cut to size - 1 characters). An event without a text of its
// own gets "Unknown Event (Class %d, Code %d)".
void event_text(const event_record &r, char *buf, size_t size);

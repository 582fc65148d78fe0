// Values in the key/value type texts of EISA function configurations
// ("PCI=MAP", "OTH,CURREV;...").
#pragma once

#include <cstddef>

// The value after `key` in `text` into `out` (at most size - 1 characters,
// cut at the first "," or ";"): 0, or -1 when the key is absent or, with a
// mode other than 1, the value starts with ";". One leading ",", "=" or ";"
// is skipped.
int find_text(const char *text, const char *key, int mode, char *out, size_t size);

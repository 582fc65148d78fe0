// The libFuzzer entry points over the same target.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size <= fuzz_max_len()) static_cast<void>(fuzz_one(data, size));
    return 0;
}

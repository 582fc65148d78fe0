// What each fuzz program supplies: its set-up, its starting inputs and the
// code under test for one input. Built either with our own fixed-seed
// mutation driver (driver.cpp, the normal build) or as a libFuzzer target
// (clang, -DVLX_LIBFUZZER=ON; libfuzzer.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzz_input = std::vector<uint8_t>;

// Once, before the first input (a private root, the tables the code needs).
void fuzz_setup();
// Well-formed inputs the mutations start from.
std::vector<fuzz_input> fuzz_seeds();
// Runs the code under test on one input; any result is fine, a crash or a
// hang is the fault looked for. True when the input got past the first
// check (the record's size, its header) into the code behind it.
bool fuzz_one(const uint8_t *data, size_t size);
// The longest input worth trying.
size_t fuzz_max_len();

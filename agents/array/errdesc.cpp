/*
 * Turns a drive error's sense code or CAM status into a text and a number by direct lookup. Two
 * tables, built at compile time and indexed by the code itself, hold row numbers of TEXTS, and
 * from_table turns a row into the pair returned. Codes outside a table's range never reach it:
 * they get a formatted text instead. A few CAM statuses are passed on to the sense code path.
 */
#include "agents/array/errdesc.h"

#include <array>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr const char *TEXTS[] = {
    "Drive Failure",
    "Communication Failure",
    "Drive I/O Error",
    "SCSI Communication Error",
    "Varnel EISA Configuration Utility or OS upgrade required",
    "Drive Write Protected - Check Drive Jumpers",
    "Invalid Request",
    "SCSI Message Error",
    "Controller Failure",
    "Internal/External Conflict on Port 1",
    "Internal Drive Failure",
};
constexpr int TEXT_COUNT = sizeof TEXTS / sizeof TEXTS[0];
constexpr uint8_t NO_TEXT = 0xFF;
constexpr uint8_t SENSE_MAX = 0x62, CAM_MAX = 0x84;

struct text_codes {
    uint8_t text;
    std::initializer_list<uint8_t> codes;
};

// The tables are constants, so a listed code of N or more stops the build; a code listed twice
// would take its later row.
template <size_t N>
constexpr std::array<uint8_t, N> code_table(std::initializer_list<text_codes> rows) {
    std::array<uint8_t, N> t{};
    for (uint8_t &e : t) e = NO_TEXT;
    for (const text_codes &r : rows)
        for (uint8_t c : r.codes) t[c] = r.text;
    return t;
}

constexpr auto SENSE_TEXT = code_table<SENSE_MAX + 1>({
    {0, {0x01, 0x03, 0x06, 0x19, 0x1C, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42, 0x44}},
    {1, {0x05, 0x08, 0x1B, 0x29, 0x2A, 0x2C, 0x45, 0x47, 0x4A, 0x4B}},
    {2, {0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x17, 0x18, 0x1D, 0x1E, 0x33, 0x3F}},
    {3, {0x20, 0x22, 0x24, 0x25, 0x26, 0x37, 0x39, 0x3D}},
    {4, {0x21}},
    {5, {0x27, 0x5A}},
    {10, {0x02, 0x04, 0x09, 0x0C, 0x15, 0x1A, 0x43, 0x48, 0x49, 0x4E, 0x62}},
});
constexpr auto CAM_TEXT = code_table<CAM_MAX + 1>({
    {0, {0x0B}},
    {1, {0x0A, 0x0F, 0x10, 0x12, 0x1D, 0x22}},
    {2, {0x0E}},
    {3, {0x14, 0x19}},
    {6, {0x06}},
    {7, {0x0D}},
    {8, {0x1A, 0x1B}},
    {9, {0x1F}},
    {10, {0x13, 0x1C}},
});
static_assert(SENSE_TEXT[0x21] == 4 && SENSE_TEXT[0x07] == NO_TEXT && CAM_TEXT[0x1F] == 9);

std::string formatted(const char *format, unsigned value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Row 4 gives "Controller Failure" with code 5; NO_TEXT lies past the last row and so gives 256.
error_description from_table(uint8_t text) {
    if (text < TEXT_COUNT) return {TEXTS[text], text + 1};
    return {"Unknown error.", 256};
}

}  // namespace

error_description sense_code_description(uint8_t s) {
    if (s == 0 || s > SENSE_MAX) return {formatted("SCSI Error, Sense Code =0x%x", s), 12};
    return from_table(SENSE_TEXT[s]);
}

error_description cam_status_description(uint8_t c, uint8_t sense_code) {
    if (c == 0 || c > CAM_MAX) return {formatted("CAM Error, CAM status =%xh", c), 13};
    // Tested before the lookup, as CAM_TEXT has no row for these. Status 0x04 with sense code 0x21
    // gives code 5.
    if (c == 0x04 || c == 0x80 || c == 0x84) return sense_code_description(sense_code);
    return from_table(CAM_TEXT[c]);
}

// The command node's temperature sensors, redundant fans and management
// display, answered from their description in the scenario section "cdt"
// (a raw "replies" entry for the same command still wins):
//   "temperature": {"supported" (default true), "count" (default: the
//     sensors listed), "sensors": [...]}; sensor n is element n-1:
//     newer form: "present" (default true), "celsius", "threshold" (each
//     absent: not given), "alarm" (default: 1 when the reading is above the
//     threshold), "location" (code 0-31, default 31 = not known), "flags"
//     (threshold kind byte: bit 5 critical, bits 0-1 caution, bit 2 info;
//     default 0), "valid" (default true);
//     older form, "form": "older": "severity" (default 2), "location",
//     "celsius", "threshold" (each default 255 = not known).
//   "redundant_fans": {"supported" (default true), "count" (default: the
//     fans listed), "fans": [...]}; fan n is element n-1:
//     newer form: "present" (default true), "failed" (default false),
//     "group": {"number", "minimum"} (absent: in no group), "redundant"
//     (default: in a group), "hot_plug" (default true), "type", "speed"
//     (each absent: not given), "location" (code, default 0), "valid"
//     (default true);
//     older form, "form": "older": "present", "severity" (default 2),
//     "location" (default 255), "type", "speed", "redundant", "partner".
//   "display": {"present" (default false), "details" (byte 0 of the
//     details, default 1)}.
// A sensor or fan that is null or beyond its list answers as absent; the
// commands of a section that is missing are not answered. Failures per command and
// unit: see dev_cdt.cpp.
#include "platform/sim/cdt_sensors.h"

#include "le_bytes.h"

namespace vlxsim {
namespace {

enum : uint16_t {
    TEMP_SUMMARY = 251,
    TEMP_OLDER = 252,
    TEMP_FORM = 253,
    TEMP_READING = 254,
    TEMP_DETAILS = 256,
    FAN_SUMMARY = 351,
    FAN_OLDER = 352,
    FAN_FORM = 353,
    FAN_DETAILS = 356,
    DISPLAY_PRESENT = 1071,
    DISPLAY_DETAILS = 1072,
};
constexpr uint8_t NOT_KNOWN = 255;
constexpr uint8_t LOCATION_NOT_KNOWN = 0x1F;

bool flag(const json &j, const char *key, bool dflt) {
    const json v = field(j, key);
    if (v.is_boolean()) return v.get<bool>();
    return v.is_null() ? dflt : num(v) != 0;
}
uint8_t byte_of(const json &j, const char *key, uint8_t dflt) { return uint8_t(num(field(j, key), dflt)); }
bool older(const json &unit) { return field(unit, "form") == "older"; }

// The units of a group as the scenario lists them, and how many the
// summary reports.
struct units {
    json section, list;
    bool supported;
    size_t count;
};
units units_of(const char *key, const char *list_key) {
    units u;
    u.section = field(section("cdt"), key);
    u.list = field(u.section, list_key);
    u.supported = flag(u.section, "supported", true);
    const size_t listed = u.list.is_array() ? u.list.size() : 0;
    u.count = size_t(num(field(u.section, "count"), listed));
    return u;
}
json unit_entry(const units &u, uint8_t unit) { return u.list.is_array() && unit < u.list.size() ? u.list[unit] : json(); }

std::vector<uint8_t> summary(const units &u, size_t size) {
    std::vector<uint8_t> r(size, 0);
    r[0] = uint8_t(u.count > 255 ? 255 : u.count);
    r[1] = u.supported ? 1 : 0;
    return r;
}

// --- temperature sensors ---

int celsius(const json &s) { return int(num(field(s, "celsius"), 0)); }
bool beyond_threshold(const json &s) {
    if (!field(s, "alarm").is_null()) return num(field(s, "alarm")) != 0;
    return !field(s, "celsius").is_null() && !field(s, "threshold").is_null() &&
           celsius(s) > int(num(field(s, "threshold")));
}

std::vector<uint8_t> sensor_reply(uint16_t command, const json &s) {
    const bool absent = s.is_null() || !flag(s, "present", true);
    switch (command) {
    case TEMP_FORM: {
        std::vector<uint8_t> r(5, 0);
        r[0] = !s.is_null() && older(s) ? 0 : 1;
        const uint16_t alarm = !absent && beyond_threshold(s) ? 1 : 0;
        put_le16(&r[3], alarm);
        return r;
    }
    case TEMP_READING: {
        std::vector<uint8_t> r(5, 0);
        if (absent) return r;
        r[0] = 1;
        if (!field(s, "celsius").is_null()) r[1] = 1, r[2] = uint8_t(celsius(s));
        if (!field(s, "threshold").is_null()) r[3] = 1, r[4] = byte_of(s, "threshold", 0);
        return r;
    }
    case TEMP_DETAILS: {
        std::vector<uint8_t> r(13, 0);
        if (absent || !flag(s, "valid", true)) return r;
        r[0] = 1;
        r[7] = byte_of(s, "location", LOCATION_NOT_KNOWN) & LOCATION_NOT_KNOWN;
        r[11] = byte_of(s, "flags", 0);
        return r;
    }
    default: {  // the older form
        std::vector<uint8_t> r(48, 0);
        r[5] = byte_of(s, "severity", 2);
        r[10] = byte_of(s, "location", NOT_KNOWN);
        r[11] = byte_of(s, "celsius", NOT_KNOWN);
        r[44] = byte_of(s, "threshold", NOT_KNOWN);
        return r;
    }
    }
}

// --- redundant fans ---

std::vector<uint8_t> fan_reply(uint16_t command, const json &f) {
    const bool absent = f.is_null() || !flag(f, "present", true);
    switch (command) {
    case FAN_FORM: {
        std::vector<uint8_t> r(7, 0);
        r[0] = !f.is_null() && older(f) ? 0 : 1;
        if (f.is_null()) return r;
        if (flag(f, "hot_plug", true)) r[1] |= 0x04;
        if (!field(f, "type").is_null()) r[3] = 1, r[4] = byte_of(f, "type", 0);
        if (!field(f, "speed").is_null()) r[5] = 1, r[6] = byte_of(f, "speed", 0);
        return r;
    }
    case FAN_DETAILS: {
        std::vector<uint8_t> r(13, 0);
        if (f.is_null() || !flag(f, "valid", true)) {
            r[0] = f.is_null() ? 1 : 0;   // a fan not there reports itself absent
            return r;
        }
        r[0] = 1;
        const json group = field(f, "group");
        if (!absent) r[1] |= 0x01;
        if (flag(f, "failed", false)) r[1] |= 0x02;
        if (flag(f, "redundant", !group.is_null())) r[1] |= 0x04;
        r[7] = byte_of(f, "location", 0) & 0x1F;
        uint32_t g = 0;
        if (!group.is_null())
            g = 1u << 8 | (uint32_t(num(field(group, "minimum"))) & 0x1F) << 9 |
                (uint32_t(num(field(group, "number"))) & 0x1F) << 14;
        put_le32(&r[8], g);
        return r;
    }
    default: {  // the older form
        std::vector<uint8_t> r(47, 0);
        r[0] = absent ? 0 : 1;
        r[5] = byte_of(f, "severity", 2);
        r[10] = byte_of(f, "location", NOT_KNOWN);
        r[43] = byte_of(f, "type", 0);
        r[44] = byte_of(f, "speed", 0);
        r[45] = flag(f, "redundant", false) ? 1 : 0;
        r[46] = byte_of(f, "partner", 0);
        return r;
    }
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> cdt_temperature_reply(uint16_t command, uint8_t unit) {
    const units u = units_of("temperature", "sensors");
    if (u.section.is_null()) return std::nullopt;
    switch (command) {
    case TEMP_SUMMARY: return summary(u, 3);
    case TEMP_OLDER: case TEMP_FORM: case TEMP_READING: case TEMP_DETAILS:
        return sensor_reply(command, unit_entry(u, unit));
    default: return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> cdt_redundant_fan_reply(uint16_t command, uint8_t unit) {
    const units u = units_of("redundant_fans", "fans");
    if (u.section.is_null()) return std::nullopt;
    switch (command) {
    case FAN_SUMMARY: return summary(u, 4);
    case FAN_OLDER: case FAN_FORM: case FAN_DETAILS: return fan_reply(command, unit_entry(u, unit));
    default: return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> cdt_display_reply(uint16_t command, uint8_t) {
    const json d = field(section("cdt"), "display");
    if (d.is_null()) return std::nullopt;
    const bool present = flag(d, "present", false);
    if (command == DISPLAY_PRESENT) return std::vector<uint8_t>{uint8_t(present), uint8_t(present)};
    if (command != DISPLAY_DETAILS) return std::nullopt;
    std::vector<uint8_t> r(9, 0);
    if (present) r[0] = byte_of(d, "details", 1);
    return r;
}

}  // namespace vlxsim

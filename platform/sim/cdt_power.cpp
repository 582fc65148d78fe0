// The command node's power supplies and DC-DC power converters, answered
// from their description in the scenario section "cdt":
//   "power_supplies": {"supported" (default true), "redundant" (default
//     true), "count" (supplies reported; default: the units listed),
//     "units": [supply 1, supply 2, ...]}
//   supply: {"present" (true), "voltage", "capacity_max", "capacity_used"
//     (thousandths), "severity" (0), "status" (0), "serial", "model",
//     "revision" (4 bytes), "firmware" [major, minor] (these share the last
//     revision byte), "status_valid" (true), "flags_present" (its
//     status flags' presence; default "present"), "fault" (false),
//     "redundant" (the section's), "hot_plug" (true)}
//   "power_converters": {"supported" (true), "count" (default: the units
//     listed), "units": [converter 1, ...]}
//   converter: {"present" (true), "location_valid" (true), "slot",
//     "socket", "status_valid" (true), "fault" (false), "redundant"
//     (true), "group", "min_working" (1)}
// A reported unit that is not described, or a section that is absent,
// fails its commands. Failures per command and unit: see dev_cdt.cpp.
#include "platform/sim/cdt_power.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cdtpower.h"
#include "le_bytes.h"

namespace vlxsim {
namespace {

using reply = std::optional<std::vector<uint8_t>>;

bool flag(const json &j, const char *key, bool dflt) {
    const json v = field(j, key);
    return v.is_boolean() ? v.get<bool>() : v.is_number() ? v.get<long>() != 0 : dflt;
}

// The number of units the section reports.
unsigned reported(const json &sec) {
    const json units = field(sec, "units");
    return unsigned(num(field(sec, "count"), units.is_array() ? units.size() : 0));
}

// The description of unit `unit` of `sec`, null when there is none.
json unit_of(const json &sec, uint8_t unit) {
    const json units = field(sec, "units");
    if (unit >= reported(sec) || !units.is_array() || unit >= units.size()) return nullptr;
    return units[unit].is_object() ? units[unit] : json(nullptr);
}

template <class T>
std::vector<uint8_t> as_bytes(const T &r) {
    const auto *p = reinterpret_cast<const uint8_t *>(&r);
    return {p, p + sizeof r};
}

void put_text(char *to, size_t room, const json &j) {
    const std::vector<uint8_t> b = bytes(j);
    std::copy_n(b.begin(), b.size() < room ? b.size() : room, to);
}

reply supply_reply(uint16_t command, uint8_t unit) {
    const json sec = field(section("cdt"), "power_supplies");
    if (!sec.is_object()) return std::nullopt;
    if (command == CDT_PS_SUMMARY) {
        cdt_ps_summary r{};
        r.count = uint8_t(reported(sec));
        r.supported = flag(sec, "supported", true);
        r.redundant = flag(sec, "redundant", true);
        return as_bytes(r);
    }
    const json s = unit_of(sec, unit);
    if (s.is_null()) return std::nullopt;
    const bool present = flag(s, "present", true);
    switch (command) {
    case CDT_PS_PRESENCE: {
        cdt_ps_presence r{};
        r.present = present;
        return as_bytes(r);
    }
    case CDT_PS_INFO: {
        cdt_ps_info r{};
        put_le32(r.main_voltage, uint32_t(num(field(s, "voltage"))));
        put_le32(r.capacity_max, uint32_t(num(field(s, "capacity_max"))));
        put_le32(r.capacity_used, uint32_t(num(field(s, "capacity_used"))));
        r.severity = uint8_t(num(field(s, "severity")));
        r.status = uint8_t(num(field(s, "status")));
        put_text(r.serial, sizeof r.serial, field(s, "serial"));
        put_text(r.model, sizeof r.model, field(s, "model"));
        const std::vector<uint8_t> rev = bytes(field(s, "revision"));
        std::copy_n(rev.begin(), rev.size() < 4 ? rev.size() : 4, r.revision);
        const json fw = field(s, "firmware");
        if (fw.is_array() && fw.size() == 2) {
            r.revision[3] = uint8_t(num(fw[0]));
            r.revision[4] = uint8_t(num(fw[1]));
        }
        return as_bytes(r);
    }
    case CDT_PS_STATUS: {
        cdt_unit_status r{};
        r.valid = flag(s, "status_valid", true);
        r.flags = uint8_t((flag(s, "flags_present", present) ? UNIT_PRESENT : 0) |
                          (flag(s, "fault", false) ? UNIT_FAULT : 0) |
                          (flag(s, "redundant", flag(sec, "redundant", true)) ? UNIT_REDUNDANT : 0));
        return as_bytes(r);
    }
    case CDT_PS_HOT_PLUG: {
        cdt_hot_plug r{};
        r.flags = flag(s, "hot_plug", true);
        return as_bytes(r);
    }
    default: return std::nullopt;
    }
}

reply converter_reply(uint16_t command, uint8_t unit) {
    const json sec = field(section("cdt"), "power_converters");
    if (!sec.is_object()) return std::nullopt;
    if (command == CDT_CONV_SUMMARY) {
        cdt_conv_summary r{};
        r.supported = flag(sec, "supported", true);
        r.count = uint8_t(reported(sec));
        return as_bytes(r);
    }
    const json c = unit_of(sec, unit);
    if (c.is_null()) return std::nullopt;
    switch (command) {
    case CDT_CONV_LOCATION: {
        cdt_conv_location r{};
        r.valid = flag(c, "location_valid", true);
        r.slot = uint8_t(num(field(c, "slot")));
        r.socket = uint8_t(num(field(c, "socket")));
        return as_bytes(r);
    }
    case CDT_CONV_STATUS: {
        cdt_unit_status r{};
        r.valid = flag(c, "status_valid", true);
        r.flags = uint8_t((flag(c, "present", true) ? UNIT_PRESENT : 0) | (flag(c, "fault", false) ? UNIT_FAULT : 0) |
                          (flag(c, "redundant", true) ? UNIT_REDUNDANT : 0));
        const uint32_t g = (uint32_t(num(field(c, "min_working"), 1)) & CONV_FIELD_MASK) << CONV_MIN_WORKING_SHIFT |
                           (uint32_t(num(field(c, "group"))) & CONV_FIELD_MASK) << CONV_GROUP_SHIFT;
        put_le32(r.group, g);
        return as_bytes(r);
    }
    default: return std::nullopt;
    }
}

}  // namespace

reply cdt_power_reply(uint16_t command, uint8_t unit) {
    if (command >= CDT_CONV_SUMMARY) return converter_reply(command, unit);
    return supply_reply(command, unit);
}

}  // namespace vlxsim

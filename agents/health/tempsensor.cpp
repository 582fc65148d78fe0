// Sensors answer in one of two forms: the newer one through commands 254
// (reading, threshold) and 256 (location, threshold kind) with the alarm of
// command 253, the older one through command 252 with a severity.
#include "agents/health/tempsensor.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agents/health/degraded_action.h"
#include "agents/health/devices.h"
#include "agents/health/eventrec.h"
#include "agents/health/modules.h"
#include "agents/health/state.h"
#include "agents/health/traptext.h"
#include "common/agent.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/traprules.h"
#include "le_bytes.h"
#include "mib/catalogue.h"
#include "mib/condition.h"

namespace {

using temperature_k = kit_kind<"health", "temperature">;
constexpr temperature_k::number chassis_item = "vrnHeTemperatureChassis";
constexpr temperature_k::number index_item = "vrnHeTemperatureIndex";
constexpr temperature_k::number locale_item = "vrnHeTemperatureLocale";
constexpr temperature_k::number condition_item = "vrnHeTemperatureCondition";
// A sensor's record is the object's data area.
static_assert(temperature_k::packed_size == sizeof(temp_sensor));
static_assert(offsetof(temp_sensor, locale) == locale_item.offset);
static_assert(offsetof(temp_sensor, condition) == condition_item.offset);
constexpr const mib_cat_carrier *degraded_carrier = mib_cat_carrier_find(TRAP_HE_SENSOR_DEGRADED);
static_assert(degraded_carrier->items.size() == 3);

enum : uint16_t { CMD_SUMMARY = 251, CMD_OLDER = 252, CMD_FORM = 253, CMD_READING = 254, CMD_DETAILS = 256 };
enum { CARRIER_CHASSIS, CARRIER_LOCALE, CARRIER_ACTION };
constexpr uint32_t SUMMARY_SIZE = 3;
constexpr int CHASSIS = 1;
constexpr int TRAPPED_SENSORS = TEMPERATURE_TRAPPED;       // sensors whose last condition is kept
constexpr uint8_t LOCATION_NOT_KNOWN = 0x1F;
constexpr uint8_t NOT_KNOWN = 255;

// Threshold kind flags of command 256, first match wins.
struct kind_rule {
    uint8_t bits;
    int alarmed, kind;    // condition while the alarm is on, threshold kind
};
constexpr kind_rule kind_rules[] = {
    {0x20, COND_FAILED, 15},
    {0x03, COND_DEGRADED, 9},
    {0x04, COND_OK, 5},
};

// The trap of a sensor's new condition.
constexpr status_rule condition_rules[] = {
    {COND_FAILED, TRAP_HE_SENSOR_FAILED},
    {COND_DEGRADED, TRAP_HE_SENSOR_DEGRADED},
    {COND_OK, TRAP_HE_SENSOR_OK},
};
static_assert(rules_have_fixed_texts(condition_rules));

// This module's part of the agent's state.
temperature_state &st() { return he().temperature; }

std::string sensor_file(const char *kind, int n) {
    return std::string(kind) + "." + std::to_string(CHASSIS) + "." + std::to_string(n);
}

int locale_of(uint8_t code) { return code == LOCATION_NOT_KNOWN ? 1 : code + 3; }

void read_newer(temp_sensor *rec, const uint8_t *detail, int16_t alarm) {
    if (detail[0] == 0) return;
    rec->locale = locale_of(detail[7] & LOCATION_NOT_KNOWN);
    for (const kind_rule &r : kind_rules) {
        if (!(detail[11] & r.bits)) continue;
        rec->condition = alarm != 0 ? r.alarmed : COND_OK;
        rec->threshold_type = r.kind;
        return;
    }
}

// The degraded trap carries the sensor's chassis and locale with the
// degraded action in an object of its own, whose file stays for the next one.
void send_degraded_trap(kit_object<temperature_k> sensor, const char *text) {
    const std::string path = health_obj_path(sensor_file(degraded_carrier->object, sensor.get(index_item)).c_str());
    mib_obj *c = cat_create_items_obj(nullptr, degraded_carrier->items, false, path.c_str());
    if (!c) {
        log_printf(stderr, "Error in creating trap %d\n", TRAP_HE_SENSOR_DEGRADED);
        return;
    }
    obj_set_int(c, CARRIER_CHASSIS, sensor.get(chassis_item));
    obj_set_int(c, CARRIER_LOCALE, sensor.get(locale_item));
    obj_set_int(c, CARRIER_ACTION, degraded_action_get());
    log_data(c);
    const int items[] = {CARRIER_ACTION, CARRIER_CHASSIS, CARRIER_LOCALE};
    send_trap(c, items, 3, text, TRAP_HE_SENSOR_DEGRADED);
    std::free(c);
}

void report_change(kit_object<temperature_k> o, int n, int condition) {
    int &last = st().last[n - 1];
    const status_rule *r = rule_fired(condition_rules, last, condition);
    last = condition;
    if (!r) return;
    char text[256];
    std::snprintf(text, sizeof text, "%s", rule_text(*r));
    if (r->trap == TRAP_HE_SENSOR_DEGRADED) {
        send_degraded_trap(o, text);
    } else {
        const int items[] = {chassis_item.index, locale_item.index};
        send_trap(o.obj(), items, 2, text, r->trap);
    }
}

}  // namespace

int temp_sensor_read(temp_sensor *rec, int n) {
    *rec = {CHASSIS, n, 1, -1, -1, COND_OTHER, 1};
    const uint8_t unit = uint8_t(n - 1);
    uint8_t form[5];
    if (cdt_ask(CMD_FORM, unit, form, sizeof form) != 0) return -1;
    if (form[0] != 0) {
        const auto alarm = int16_t(le16(form + 3));
        uint8_t reading[5];
        if (cdt_ask(CMD_READING, unit, reading, sizeof reading) != 0) return -1;
        if (reading[0] == 0) return 1;
        if (reading[1]) rec->celsius = reading[2];
        if (reading[3]) rec->threshold = reading[4];
        uint8_t detail[13];
        if (cdt_ask(CMD_DETAILS, unit, detail, sizeof detail) != 0) return -1;
        read_newer(rec, detail, alarm);
        return 0;
    }
    uint8_t old[48];
    if (cdt_ask(CMD_OLDER, unit, old, sizeof old) != 0) return -1;
    *rec = {CHASSIS, n, old[10] == NOT_KNOWN ? 1 : old[10] + 3, old[11] == NOT_KNOWN ? -1 : old[11],
            old[44] == NOT_KNOWN ? -1 : old[44], severity_to_condition(old[5]), 0};
    return 0;
}

int temperature_probe() { return cdt_unit_count(CMD_SUMMARY, SUMMARY_SIZE) >= 0 ? 0 : -1; }

int temperature_poll() {
    const int count = cdt_unit_count(CMD_SUMMARY, SUMMARY_SIZE);
    for (int n = 1; n <= count; ++n) {
        temp_sensor rec;
        const int rc = temp_sensor_read(&rec, n);
        if (rc == -1) return 0;   // the sensors read so far keep their files
        if (rc == 1) continue;
        // A sensor gets its object when it is first seen present, also
        // after a first pass that a failed read cut short.
        const std::string file = sensor_file(temperature_k::kind.object, n);
        mib_obj *found = find_obj(&obj_list, 0, (std::string(HEALTH_GROUP) + "/" + file).c_str());
        kit_object<temperature_k> o(
            found ? found
                  : cat_create_items_obj(&obj_list, temperature_k::kind.items, false, health_obj_path(file.c_str()).c_str()));
        if (!o) return -1;
        std::memcpy(obj_data(o.obj()), &rec, sizeof rec);
        log_data(o.obj());
        if (n <= TRAPPED_SENSORS) report_change(o, n, rec.condition);
    }
    return 0;
}


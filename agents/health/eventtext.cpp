// Event descriptions: a table of texts per class and code, chosen by
// selectors on the event data and filled by named fillers; the memory
// class, whose texts are put together from parts, has its own tables.
//
// Fillers of a row, blank separated, each taking event data byte k or the
// NUL-terminated text starting at byte j:
//   Nk number ("Unknown" for 255)   Tk temperature ("%uC")   Lk location
//   Ck.j text j, else number k       Pj "Chassis <text j>, " or nothing
//   Sj text j                        Ek power supply error   Mk power module
//   Xj text j squeezed
#include "agents/health/eventtext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Event data byte k lies in [lo, hi]; k < 0: no condition.
struct data_cond {
    // The default -1 makes an omitted condition hold, which is how {} in the second place of a
    // selector leaves it open.
    int k = -1;
    uint8_t lo = 0, hi = 0;
};
// Both conditions must hold. The bytes are read through event_record::d, so a byte beyond the
// record counts as 0 and can satisfy a condition on 0.
struct selector {
    data_cond a, b;
};

constexpr selector ANY{};
// Enclosure forms: d[0] the enclosure, d[1] the chassis or slot.
constexpr selector SYSTEM{{0, 1, 1}, {1, 0, 0}};
// Shares enclosure 1 with SYSTEM and differs by d[1]: 0 is the system itself, 1 to 255 a chassis,
// so the two never match the same event.
constexpr selector CHASSIS{{0, 1, 1}, {1, 1, 255}};
constexpr selector EXT_STORAGE{{0, 2, 2}, {}};
constexpr selector INT_STORAGE{{0, 3, 3}, {}};
// Used by classes that look only at d[1], where 0 means no chassis. Together with D1_SET it covers
// every value, so a class and code with both rows always finds a row.
constexpr selector D1_ZERO{{1, 0, 0}, {}};
constexpr selector D1_SET{{1, 1, 255}, {}};
// Matches one exact value, for codes whose byte k picks the sentence, as in class 14 code 2, where
// a value without a row ends in the unknown text.
constexpr selector eq(int k, uint8_t v) { return {{k, v, v}, {}}; }

// Codes are 16-bit and unsigned, so -1 cannot equal a real one.
constexpr int ANY_CODE = -1;

// Rows are tried in table order and the first match wins, so a narrow selector has to stand before
// a wider one: class 11 code 3 lists SYSTEM ahead of the row taking d[0] from 1 to 3, which would
// otherwise take system events too.
struct text_row {
    int cls;
    int code;
    selector sel;
    const char *text;
    // One filler for each %s of the text, in the same order. fill() does not check the count: a
    // missing filler leaves a gap in the text, a spare one is dropped.
    const char *fillers;
};

// clang-format off
constexpr text_row rows[] = {
    {0, ANY_CODE, ANY, "Empty", ""},
    {1, ANY_CODE, ANY, "Reserved", ""},

    {2, 1, SYSTEM, "System Overheating (Zone %s, Location %s, Temperature %s)", "N3 L4 T5"},
    {2, 1, CHASSIS, "External Chassis Overheating (Chassis %s, Zone %s, Location %s, Temperature %s)", "C1.6 N3 L4 T5"},
    {2, 1, EXT_STORAGE, "External Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)", "P6 N1 N3 L4 T5"},
    {2, 1, INT_STORAGE, "Internal Storage System Overheating (%sSlot %s, Zone %s, Location %s, Temperature %s)", "P6 N1 N3 L4 T5"},
    {2, 2, SYSTEM, "System Fan Failure (Fan %s, Location %s)", "N3 L4"},
    {2, 2, CHASSIS, "External Chassis Fan Failure (Chassis %s, Fan %s, Location %s)", "C1.5 N3 L4"},
    {2, 2, EXT_STORAGE, "External Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 2, INT_STORAGE, "Internal Storage System Fan Failure (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 3, SYSTEM, "Side panel removed or improperly installed", ""},
    {2, 3, CHASSIS, "External Chassis side panel removed or improperly installed (Chassis %s)", "C1.5"},
    {2, 3, EXT_STORAGE, "External Storage System side panel removed or improperly installed (%sSlot %s)", "P5 N1"},
    {2, 3, INT_STORAGE, "Internal Storage System side panel removed or improperly installed (%sSlot %s)", "P5 N1"},
    {2, 4, SYSTEM, "System Fan Removed (Fan %s, Location %s)", "N3 L4"},
    {2, 4, CHASSIS, "External Chassis Fan Removed (Chassis %s, Fan %s, Location %s)", "C1.5 N3 L4"},
    {2, 4, EXT_STORAGE, "External Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 4, INT_STORAGE, "Internal Storage System Fan Removed (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 5, SYSTEM, "System Fan Inserted (Fan %s, Location %s)", "N3 L4"},
    {2, 5, CHASSIS, "External Chassis Fan Inserted (Chassis %s, Fan %s, Location %s)", "C1.5 N3 L4"},
    {2, 5, EXT_STORAGE, "External Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 5, INT_STORAGE, "Internal Storage System Fan Inserted (%sSlot %s, Fan %s, Location %s)", "P5 N1 N3 L4"},
    {2, 6, SYSTEM, "System Fans Not Redundant (Location %s)", "L3"},
    {2, 6, CHASSIS, "External Chassis Fans Not Redundant (Chassis %s, Location %s)", "C1.4 L3"},
    {2, 6, EXT_STORAGE, "External Storage System Fans Not Redundant (%sSlot %s, Location %s)", "P4 N1 L3"},
    {2, 6, INT_STORAGE, "Internal Storage System Fans Not Redundant (%sSlot %s, Location %s)", "P4 N1 L3"},

    {4, 1, ANY, "Accelerator Cache Memory Parity Error (Socket %s)", "N0"},
    {5, 1, ANY, "Processor Correctable error threshold passed (Slot %s, Socket %s)", "N1 N0"},
    {5, 2, ANY, "Processor Uncorrectable internal error (Slot %s, Socket %s)", "N1 N0"},
    {6, 1, eq(0, 0), "Unrecoverable Host Bus Address Parity error", ""},
    {6, 1, eq(0, 1), "Unrecoverable Host Bus Data Parity error", ""},
    {7, 1, ANY, "EISA Expansion Bus Master Timeout (Slot %s)", "N0"},
    {7, 2, ANY, "EISA Expansion Bus Slave Timeout", ""},
    {7, 3, ANY, "EISA Expansion Board Error (Slot %s)", "N0"},
    {7, 4, ANY, "EISA Expansion Bus Arbitration Error", ""},
    {8, 1, D1_ZERO, "PCI Bus Error (Slot %s, Bus %s, Device %s, Function %s)", "N3 N4 N5 N6"},
    {8, 1, D1_SET, "PCI Bus Error (Chassis %s, Slot %s, Bus %s, Device %s, Function %s)", "N1 N3 N4 N5 N6"},

    {9, 1, D1_ZERO, "Slot Release Lever Opened (Slot %s)", "N3"},
    {9, 1, D1_SET, "Slot Release Lever Opened (Chassis %s, Slot %s)", "N1 N3"},
    {9, 2, D1_ZERO, "Slot Release Lever Closed (Slot %s)", "N3"},
    {9, 2, D1_SET, "Slot Release Lever Closed (Chassis %s, Slot %s)", "N1 N3"},
    {9, 3, D1_ZERO, "Slot Power On (Slot %s)", "N3"},
    {9, 3, D1_SET, "Slot Power On (Chassis %s, Slot %s)", "N1 N3"},
    {9, 4, D1_ZERO, "Slot Power Off (Slot %s)", "N3"},
    {9, 4, D1_SET, "Slot Power Off (Chassis %s, Slot %s)", "N1 N3"},
    {9, 5, D1_ZERO, "Slot Power Fault (Slot %s)", "N3"},
    {9, 5, D1_SET, "Slot Power Fault (Chassis %s, Slot %s)", "N1 N3"},
    {9, 6, D1_ZERO, "Slot Power Up Fault (Slot %s)", "N3"},
    {9, 6, D1_SET, "Slot Power Up Fault (Chassis %s, Slot %s)", "N1 N3"},
    {9, 7, D1_ZERO, "Unexpected Slot Power Loss (Slot %s)", "N3"},
    {9, 7, D1_SET, "Unexpected Slot Power Loss (Chassis %s, Slot %s)", "N1 N3"},
    {9, 8, D1_ZERO, "Adapter Initialization Failure (Slot %s)", "N3"},
    {9, 8, D1_SET, "Adapter Initialization Failure (Chassis %s, Slot %s)", "N1 N3"},
    {9, 9, D1_ZERO, "Adapter Failure (Slot %s)", "N3"},
    {9, 9, D1_SET, "Adapter Failure (Chassis %s, Slot %s)", "N1 N3"},

    {10, 1, ANY, "POST Error: %s", "X1"},

    {11, 1, SYSTEM, "System Power Supply: %s (Power Supply %s)", "E4 N3"},
    {11, 1, CHASSIS, "External Chassis Power Supply: %s (Chassis %s, Power Supply %s)", "E4 C1.5 N3"},
    {11, 1, EXT_STORAGE, "External Storage System Power Supply: %s (%sSlot %s, Power Supply %s)", "E4 P5 N1 N3"},
    {11, 1, INT_STORAGE, "Internal Storage System Power Supply: %s (%sSlot %s, Power Supply %s)", "E4 P5 N1 N3"},
    {11, 2, D1_ZERO, "Real-Time Clock Battery Failing", ""},
    {11, 2, D1_SET, "Real-Time Clock Battery Failing (Chassis %s)", "N1"},
    {11, 3, SYSTEM, "%s (System Board, Socket %s)", "M5 N4"},
    {11, 3, {{0, 1, 3}, {}}, "%s (Chassis %s, Slot %s, Socket %s)", "M5 N1 N3 N4"},
    {11, 4, SYSTEM, "System Power Supply Removed (Power Supply %s)", "N3"},
    {11, 4, CHASSIS, "External Chassis Power Supply Removed (Chassis %s, Power Supply %s)", "C1.4 N3"},
    {11, 4, EXT_STORAGE, "External Storage System Power Supply Removed (%sSlot %s, Power Supply %s)", "P4 N1 N3"},
    {11, 4, INT_STORAGE, "Internal Storage System Power Supply Removed (%sSlot %s, Power Supply %s)", "P4 N1 N3"},
    {11, 5, SYSTEM, "System Power Supply Inserted (Power Supply %s)", "N3"},
    {11, 5, CHASSIS, "External Chassis Power Supply Inserted (Chassis %s, Power Supply %s)", "C1.4 N3"},
    {11, 5, EXT_STORAGE, "External Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)", "P4 N1 N3"},
    {11, 5, INT_STORAGE, "Internal Storage System Power Supply Inserted (%sSlot %s, Power Supply %s)", "P4 N1 N3"},
    {11, 6, SYSTEM, "System Power Supplies Not Redundant", ""},
    {11, 6, CHASSIS, "External Chassis Power Supplies Not Redundant (Chassis %s)", "C1.3"},
    {11, 6, EXT_STORAGE, "External Storage System Power Supplies Not Redundant (%sSlot %s)", "P3 N1"},
    {11, 6, INT_STORAGE, "Internal Storage System Power Supplies Not Redundant (%sSlot %s)", "P3 N1"},
    {11, 7, SYSTEM, "System Power Modules Not Redundant", ""},
    {11, 7, CHASSIS, "External Chassis Power Modules Not Redundant (Chassis %s)", "C1.6"},
    {11, 7, EXT_STORAGE, "External Storage System Power Modules Not Redundant (%sSlot %s)", "P6 N1"},
    {11, 7, INT_STORAGE, "Internal Storage System Power Modules Not Redundant (%sSlot %s)", "P6 N1"},
    {11, 8, SYSTEM, "System AC Power Problem (Power Supply %s)", "N3"},
    {11, 8, CHASSIS, "External Chassis AC Power Problem (Chassis %s, Power Supply %s)", "C1.5 N3"},
    {11, 8, EXT_STORAGE, "External Storage System AC Power Problem (%sSlot %s, Power Supply %s)", "P5 N1 N3"},
    {11, 8, INT_STORAGE, "Internal Storage System AC Power Problem (%sSlot %s, Power Supply %s)", "P5 N1 N3"},
    {11, 9, SYSTEM, "System AC Power Overload (Power Supply %s)", "N3"},
    {11, 9, CHASSIS, "External Chassis AC Power Overload (Chassis %s, Power Supply %s)", "C1.5 N3"},
    {11, 9, EXT_STORAGE, "External Storage System AC Power Overload (%sSlot %s, Power Supply %s)", "P5 N1 N3"},
    {11, 9, INT_STORAGE, "Internal Storage System AC Power Overload (%sSlot %s, Power Supply %s)", "P5 N1 N3"},

    {13, 1, ANY, "ASR Detected by System ROM", ""},
    {13, 2, ANY, "ASR Lockup Detected: %s", "S0"},
    {13, 3, ANY, "ASR Reset Limit Detected by System ROM", ""},
    {14, 1, ANY, "Abnormal Program Termination (%s)", "S0"},
    {14, 2, eq(0, 1), "Automatic Operating System Shutdown Initiated Due to Fan Failure", ""},
    {14, 2, eq(0, 2), "Automatic Operating System Shutdown Initiated Due to Overheat Condition", ""},
    {14, 2, eq(0, 129), "Automatic Operating System Shutdown Aborted", ""},
    {14, 2, eq(0, 130), "Automatic Operating System Shutdown Due to Fan Failure Aborted", ""},
    {14, 2, eq(0, 131), "Automatic Operating System Shutdown Due to Overheat Aborted", ""},
    {14, 2, eq(0, 133), "Automatic Operating System Shutdown Initiated by a Soft Power Down", ""},
    {14, 2, eq(0, 134), "Automatic Operating System Shutdown Initiated by a software", ""},
    {14, 3, ANY, "Fatal Exception (Number %s, Cause %s)", "N0 S1"},
    {14, 4, ANY, "User Initiated Abnormal Program Termination", ""},

    {17, 1, D1_ZERO, "Network Adapter Fault (Slot %s, Port %s)", "N3 N2"},
    {17, 1, D1_SET, "Network Adapter Fault (Chassis %s, Slot %s, Port %s)", "C1.4 N3 N2"},
    {17, 2, D1_ZERO, "Network Adapter Link Down (Slot %s, Port %s)", "N3 N2"},
    {17, 2, D1_SET, "Network Adapter Link Down (Chassis %s, Slot %s, Port %s)", "C1.4 N3 N2"},
    {17, 3, D1_ZERO, "Network Adapter Transmit Timeout (Slot %s, Port %s)", "N3 N2"},
    {17, 3, D1_SET, "Network Adapter Transmit Timeout (Chassis %s, Slot %s, Port %s)", "C1.4 N3 N2"},
    {17, 4, D1_ZERO, "Network Adapters No Longer Redundant (Slot %s, Port %s)", "N3 N2"},
    {17, 4, D1_SET, "Network Adapters No Longer Redundant (Chassis %s, Slot %s, Port %s)", "C1.4 N3 N2"},

    {18, 1, D1_ZERO, "SCSI Controller Failure (Slot %s)", "N3"},
    {18, 1, D1_SET, "SCSI Controller Failure (Chassis %s, Slot %s)", "C1.4 N3"},
    {18, 2, ANY, "SCSI Device Failure (%sSlot %s, Bus %s, Bay %s)", "P4 N1 N2 N3"},
    {18, 3, D1_ZERO, "SCSI Controllers No Longer Redundant", ""},
    {18, 3, D1_SET, "SCSI Controllers No Longer Redundant (Chassis %s)", "C1.3"},
    {19, 1, D1_ZERO, "Drive Array Controller Failure (Slot %s)", "N3"},
    {19, 1, D1_SET, "Drive Array Controller Failure (Chassis %s, Slot %s)", "C1.4 N3"},
    {19, 2, ANY, "Drive Array Device Failure (%sSlot %s, Bus %s, Bay %s)", "P4 N1 N2 N3"},
    {19, 3, D1_ZERO, "Drive Array Accelerator Battery Failure (Bus %s, Slot %s)", "N2 N3"},
    {19, 3, D1_SET, "Drive Array Accelerator Battery Failure (Chassis %s, Bus %s, Slot %s)", "C1.4 N2 N3"},
    {19, 4, D1_ZERO, "Drive Array Controllers No Longer Redundant", ""},
    {19, 4, D1_SET, "Drive Array Controllers No Longer Redundant (Chassis %s)", "C1.3"},
    {20, 1, ANY, "An Unrecoverable System Error (NMI) has occurred", ""},
    {20, 2, ANY, "An Unrecoverable System Error (BINIT) has occurred", ""},
    {33, 1, ANY, "IML Cleared (%s)", "S0"},
    {33, 2, ANY, "%s", "S0"},
};

// Indexed by the location byte, so the order is the encoding: 0 is System, 4 Memory, 10 Bridge
// Board. New names go at the end; a value beyond the table reads Unknown.
constexpr const char *locations[] = {
    "System", "System Board", "I/O Board", "CPU", "Memory", "Storage",
    "Removable Media", "Power Supply", "Ambient", "Chassis", "Bridge Board",
};

struct named_value {
    uint8_t value;
    const char *name;
};
// Values without a row, such as 3 or 10, come out as Unknown Failure, whereas 255 has a name of
// its own here and is not the unknown mark it is for numbers.
constexpr named_value power_supply_errors[] = {
    {0, "General Failure"}, {1, "BIST Failure"}, {2, "Fan Failure"}, {5, "EPROM Failure"},
    {6, "VREF Failure"}, {7, "DAC Failure"}, {8, "RAM Test Failed"}, {9, "Voltage Channel Failure"},
    {12, "Give Up On Startup"}, {13, "NVRAM Invalid"}, {14, "Calibration Table Invalid"}, {255, "No Error"},
};
// The name forms the start of the class 11 code 3 message; a value outside 1 to 3 gives "A Power
// Module has Failed".
constexpr named_value power_modules[] = {
    {1, "A CPU Power Module has Failed"}, {2, "A PCI Power Module has Failed"},
    {3, "An I/O Power Module has Failed"},
};

// Memory class: one module's part by where it is, without and with a
// serial number. Its fillers: serial; serial; slot, module, serial;
// module, serial.
enum memory_place { PLACE_UNKNOWN, PLACE_SYSTEM, PLACE_SLOT, PLACE_SYSTEM_MODULE, PLACE_COUNT };
using memory_forms = const char *[PLACE_COUNT][2];
// Indexed by memory_place, then by 0 without and 1 with a serial number. Each form takes its
// values in the order slot, module, serial, leaving out those its place lacks, because memory_part
// builds one argument list for both columns.
constexpr memory_forms corrected_forms = {
    {"Corrected Memory Error threshold passed (Memory Module Unknown)",
     "Corrected Memory Error threshold passed (Memory Module Unknown, Serial Number %s)"},
    {"Corrected Memory Error threshold passed (System Memory)",
     "Corrected Memory Error threshold passed (System Memory, Serial Number %s)"},
    {"Corrected Memory Error threshold passed (Slot %s, Memory Module %s)",
     "Corrected Memory Error threshold passed (Slot %s, Memory Module %s, Serial Number %s)"},
    {"Corrected Memory Error threshold passed (System Memory, Memory Module %s)",
     "Corrected Memory Error threshold passed (System Memory, Memory Module %s, Serial Number %s)"},
};
constexpr memory_forms uncorrectable_forms = {
    {"Uncorrectable Memory Error (Module Unknown)", "Uncorrectable Memory Error (Module Unknown, Serial Number %s)"},
    {"Uncorrectable Memory Error (System Memory)", "Uncorrectable Memory Error (System Memory, Serial Number %s)"},
    {"Uncorrectable Memory Error (Slot %s, Memory Module %s)",
     "Uncorrectable Memory Error (Slot %s, Memory Module %s, Serial Number %s)"},
    {"Uncorrectable Memory Error (System Memory, Memory Module %s)",
     "Uncorrectable Memory Error (System Memory, Memory Module %s, Serial Number %s)"},
};
// Each begins with a blank and "or" since it is joined straight onto the text before it:
// "Uncorrectable Memory Error (Slot 1, Memory Module 2) or (Slot 1, Memory Module 3)".
constexpr memory_forms candidate_forms = {
    {" or (Module Unknown)", " or (Module Unknown, Serial Number %s)"},
    {" or (System Memory)", " or (System Memory, Serial Number %s)"},
    {" or (Slot %s, Memory Module %s)", " or (Slot %s, Memory Module %s, Serial Number %s)"},
    {" or (System Memory, Memory Module %s)", " or (System Memory, Memory Module %s, Serial Number %s)"},
};
// clang-format on

constexpr size_t SERIAL_FIELDS = 4;
constexpr size_t SERIAL_FIELD_MAX = 79;  // an 80-byte field with its NUL
// Byte 0 is the count and bytes 1 to 8 are four module and slot pairs, so this depends on
// SERIAL_FIELDS: 1 + 2 * 4 = 9.
constexpr size_t CANDIDATE_SERIALS = 9;  // data byte of the candidates' serial text

// The NUL-terminated text at data byte j, cut at the record's end.
std::string data_text(const event_record &r, size_t j) {
    // Without this test data_len - j would wrap around for a start beyond the record and the scan
    // would leave it. A missing text and an empty one look alike to callers.
    if (j >= r.data_len) return {};
    const char *p = reinterpret_cast<const char *>(r.data + j);
    return std::string(p, strnlen(p, r.data_len - j));
}

std::string number(uint8_t v) { return v == 255 ? "Unknown" : std::to_string(v); }

const char *name_of(const named_value *table, size_t n, uint8_t v, const char *other) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].value == v) return table[i].name;
    return other;
}

// Leading white space dropped, each run of it made one blank, a trailing
// blank dropped; at most `max` characters.
std::string squeeze(const std::string &s, size_t max) {
    std::string out;
    bool blank = false;
    // Unsigned, because std::isspace is undefined for negative values other than EOF, which a
    // plain char above 127 may become.
    for (unsigned char c : s) {
        if (std::isspace(c)) {
            // Only notes that a blank is due. It is written when the next visible character
            // arrives, so white space at the end adds nothing, and with `out` still empty none is
            // due: "  A   B " gives "A B".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += char(c);
    }
    // The cut can land just behind a blank, which the trimming below then removes: "AB CD" with
    // max 3 becomes "AB " and then "AB".
    if (out.size() > max) out.resize(max);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The text of one filler ("N3", "C1.6", ...).
std::string filler_text(const event_record &r, const char *spec) {
    const char kind = spec[0];
    char *end = nullptr;
    // The number ends at a dot, a blank or the end of the string, so `spec` may point into the
    // middle of a filler list. For "C1.6 N3" k is 1 and `end` stands on the dot, behind which case
    // C reads 6.
    const size_t k = std::strtoul(spec + 1, &end, 10);
    const uint8_t v = r.d(k);
    switch (kind) {
    case 'N': return number(v);
    case 'T': return v == 255 ? "Unknown" : std::to_string(v) + "C";
    case 'L': return v < std::size(locations) ? locations[v] : "Unknown";
    case 'C': {
        const std::string name = data_text(r, std::strtoul(end + 1, nullptr, 10));
        // The name is preferred and the number is the fallback: for "C1.6" with d[1] = 2 and no
        // text at byte 6 the chassis is "2", and with d[1] = 255 it is "Unknown".
        return name.empty() ? number(v) : name;
    }
    case 'P': {
        const std::string name = data_text(r, k);
        // Carries its own comma and blank, so no separator is left over when there is no name:
        // "(%sSlot %s)" becomes "(Chassis A, Slot 3)" or "(Slot 3)".
        return name.empty() ? std::string() : "Chassis " + name + ", ";
    }
    case 'S': return data_text(r, k);
    case 'X': return squeeze(data_text(r, k), std::string::npos);
    case 'E': return name_of(power_supply_errors, std::size(power_supply_errors), v, "Unknown Failure");
    case 'M': return name_of(power_modules, std::size(power_modules), v, "A Power Module has Failed");
    default: return {};
    }
}

// `text` with each "%s" replaced by the next argument.
std::string fill(const char *text, const std::vector<std::string> &args) {
    // Not printf: `text` alone is searched for %s, so a percent sign in an event's own text is
    // copied as it stands.
    std::string out;
    size_t next = 0;
    for (const char *p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < args.size()) out += args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

bool holds(const event_record &r, const data_cond &c) {
    return c.k < 0 || (r.d(size_t(c.k)) >= c.lo && r.d(size_t(c.k)) <= c.hi);
}

// Finds the row by class, code and selector and turns its filler list into arguments. Class 2,
// code 2 with data 1, 0, 0, 3, 1 picks the SYSTEM row and gives "System Fan Failure (Fan 3,
// Location System Board)".
std::string row_text(const event_record &r) {
    for (const text_row &row : rows) {
        if (row.cls != r.cls || (row.code != ANY_CODE && row.code != r.code)) continue;
        if (!holds(r, row.sel.a) || !holds(r, row.sel.b)) continue;
        std::vector<std::string> args;
        // Walks the blank separated list by hand: skip blanks, take one filler, skip to the next
        // blank. An empty list adds no argument.
        for (const char *p = row.fillers; *p;) {
            while (*p == ' ') ++p;
            if (*p) args.push_back(filler_text(r, p));
            while (*p && *p != ' ') ++p;
        }
        return fill(row.text, args);
    }
    return {};
}

// One memory module's part: by slot and module, with the serial number
// when it is not empty.
std::string memory_part(const memory_forms &forms, uint8_t slot, uint8_t module, const std::string &serial) {
    memory_place place;
    // The order of the tests matters: both bytes 255 must be taken first, or the slot != 0 branch
    // would claim them. Slot 255 with module 3 does go there and reads "Slot Unknown, Memory
    // Module 3"; slot 0 with module 3 is system memory.
    if (slot == 255 && module == 255) place = PLACE_UNKNOWN;
    else if (slot == 0 && module == 255) place = PLACE_SYSTEM;
    else if (slot != 0) place = PLACE_SLOT;
    else place = PLACE_SYSTEM_MODULE;
    std::vector<std::string> args;
    if (place == PLACE_SLOT) args.push_back(number(slot));
    if (place == PLACE_SLOT || place == PLACE_SYSTEM_MODULE) args.push_back(number(module));
    // Added even when empty: it comes last, and the forms without a serial number have no %s for
    // it, so fill() drops it.
    args.push_back(serial);
    return fill(forms[place][serial.empty() ? 0 : 1], args);
}

std::string memory_text(const event_record &r) {
    // Data here: slot in byte 0, module in byte 1, serial text from byte 2.
    if (r.code == 1 || r.code == 2) {
        // d[2] = 0 means no serial number, whatever follows.
        const std::string serial = r.d(2) ? data_text(r, 2) : std::string();
        return memory_part(r.code == 1 ? corrected_forms : uncorrectable_forms, r.d(0), r.d(1), serial);
    }
    if (r.code != 3) return {};
    // Up to four candidate modules; their serial numbers are one text split
    // at commas.
    std::string serials[SERIAL_FIELDS];
    const std::string all = data_text(r, CANDIDATE_SERIALS);
    size_t field = 0, from = 0;
    while (field < SERIAL_FIELDS) {
        const size_t comma = all.find(',', from);
        // Without a comma the count is still huge, and substr cuts it to the rest of the text. An
        // empty field keeps its place: "A1,,B2" gives the second module no serial number and the
        // third B2.
        serials[field++] = squeeze(all.substr(from, comma - from), SERIAL_FIELD_MAX);
        if (comma == std::string::npos) break;
        // May equal the length after a closing comma; find and substr accept that and yield an
        // empty last field.
        from = comma + 1;
    }
    // Each pair holds the module before the slot, the reverse of codes 1 and 2. The first is
    // described even when the count in byte 0 is 0.
    std::string out = memory_part(uncorrectable_forms, r.d(2), r.d(1), serials[0]);
    // The count comes from the record and is capped at four modules, so the highest bytes read are
    // 7 and 8, next to the serial text at 9.
    for (size_t k = 1; k < r.d(0) && k < SERIAL_FIELDS; ++k)
        out += memory_part(candidate_forms, r.d(2 + 2 * k), r.d(1 + 2 * k), serials[k]);
    return out;
}

}  // namespace

// Class 3 goes to memory_text, every other class to the table. `buf` then holds a terminated text,
// cut to size - 1 characters; with a null buffer or size 0 nothing is written.
void event_text(const event_record &r, char *buf, size_t size) {
    if (!buf || size == 0) return;
    // The zero fill supplies the terminating NUL, which the copy below does not write, and leaves
    // no old bytes behind the text.
    std::memset(buf, 0, size);
    std::string text = r.cls == 3 ? memory_text(r) : row_text(r);
    // Reached too when a matching row fills to nothing: class 33, code 2 with no text prints
    // "Unknown Event (Class 33, Code 2)".
    if (text.empty()) text = "Unknown Event (Class " + std::to_string(r.cls) + ", Code " + std::to_string(r.code) + ")";
    std::memcpy(buf, text.data(), std::min(text.size(), size - 1));
}

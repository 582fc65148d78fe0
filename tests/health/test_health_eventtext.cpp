// Event descriptions: every class, its selectors and fillers, the memory
// class's parts and the fallback.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "agents/health/eventtext.h"
#include "le_bytes.h"

namespace {

// Event data: numbers at the start, texts at given bytes (NUL-terminated).
struct event_data {
    // One entry per data byte, starting right behind the record head. Values such as 255 must fit
    // a byte, since record() cuts each to eight bits.
    std::vector<int> bytes;
    // Positions count from the start of the data, not of the record. A chassis name comes after
    // the numbers of its event, so its place differs: byte 6 for overheating, 5 for a fan failure,
    // 4 for fans not redundant. The default lets a case leave texts out.
    std::vector<std::pair<size_t, std::string>> texts = {};
};

// Builds a raw record as the driver would give it: a zeroed head, the data bytes, the texts, and
// last the head fields the decoder needs. Number, severity and count stay 0 unless a test writes
// them afterwards.
std::vector<uint8_t> record(int cls, int code, const event_data &d) {
    std::vector<uint8_t> r(sizeof(evt_record_head), 0);
    for (int b : d.bytes) r.push_back(uint8_t(b));
    for (const auto &[at, text] : d.texts) {
        const size_t pos = sizeof(evt_record_head) + at;
        // Grows the record only when the text with its NUL does not fit, and fills any gap with
        // zeros. A name at byte 6 behind six numbers starts exactly where they end.
        if (r.size() < pos + text.size() + 1) r.resize(pos + text.size() + 1, 0);
        // The extra byte copies the terminating NUL, so the text ends by itself and not just with
        // the record.
        std::memcpy(r.data() + pos, text.c_str(), text.size() + 1);
    }
    // The size field covers the head as well, so it can only be written once all data is in place.
    // Three data bytes give 28 + 3 = 31.
    put_le16(r.data(), uint16_t(r.size()));
    put_le16(r.data() + 8, uint16_t(cls));
    put_le16(r.data() + 10, uint16_t(code));
    return r;
}

// Runs both steps the module uses, decoding and then writing the text into a field of `size`
// bytes. The size can be made small to test the cut.
std::string text_of(const std::vector<uint8_t> &r, size_t size = 256) {
    event_record e;
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(event_record_decode(r.data(), r.size(), &e));
    // Filling the field with 'x' first makes untouched bytes visible. Without it, a field that was
    // never written to its end could pass the check below by chance.
    std::vector<char> buf(size, 'x');
    event_text(e, buf.data(), buf.size());
    // The last byte must be 0 for short and cut texts alike. For \"Empty\" in 256 bytes this means
    // the end of the field is cleared, not just the byte after the word.
    EXPECT_EQ(buf.back(), '\0');
    // The characters are copied into the returned string up to the first NUL, before the buffer
    // goes away.
    return buf.data();
}

struct text_case {
    // Also becomes the test's name with every other character than letters and digits turned into
    // '_', so two cases must not differ in punctuation alone.
    const char *what;
    // Both are stored in 16 bits. The last case, class 40000 with code 65535, shows that they have
    // to be read as unsigned, or the fallback text would print negative numbers.
    int cls, code;
    // The meaning of a byte depends on class and code. For class 3 code 3 the first is the number
    // of candidates, followed by pairs of module and slot: {3, 1, 2, 255, 255, 255, 0, 0, 0} gives
    // module 1 in slot 2, then an unknown module, then system memory as a whole. The serial
    // numbers follow at byte 9, separated by commas.
    event_data data;
    // The whole text expected, with parts that do not apply left out. For overheating with
    // enclosure 1, a second byte of 0 gives the System form and 3 gives \"External Chassis\" with
    // \"Chassis 3\"; a name in the data then replaces that number.
    const char *text;
};

// Rows go by class, with codes and selectors without a text beside those that have one, since
// these must reach the fallback naming class and code. As an example, {2, 4, 0, 1, 5, 50} with
// \"Tower\" at byte 6 reads: 2 external storage, 4 the slot, 1 the zone, 5 the Storage location,
// 50 the temperature. A new event text needs a row here, and one for each filler or selector that
// changes its wording.
const text_case cases[] = {
    {"empty, any code", 0, 7, {{}}, "Empty"},
    {"reserved, any code", 1, 0, {{}}, "Reserved"},

    // Environment: the four enclosure forms and every filler.
    {"system overheating", 2, 1, {{1, 0, 0, 2, 8, 45}}, "System Overheating (Zone 2, Location Ambient, Temperature 45C)"},
    {"chassis without a name", 2, 1, {{1, 3, 0, 2, 8, 45}},
     "External Chassis Overheating (Chassis 3, Zone 2, Location Ambient, Temperature 45C)"},
    {"chassis with a name", 2, 1, {{1, 3, 0, 2, 8, 45}, {{6, "Rack A"}}},
     "External Chassis Overheating (Chassis Rack A, Zone 2, Location Ambient, Temperature 45C)"},
    {"unknown temperature and location", 2, 1, {{1, 0, 0, 255, 11, 255}},
     "System Overheating (Zone Unknown, Location Unknown, Temperature Unknown)"},
    {"external storage with a chassis", 2, 1, {{2, 4, 0, 1, 5, 50}, {{6, "Tower"}}},
     "External Storage System Overheating (Chassis Tower, Slot 4, Zone 1, Location Storage, Temperature 50C)"},
    {"internal storage without a chassis", 2, 1, {{3, 4, 0, 1, 10, 50}},
     "Internal Storage System Overheating (Slot 4, Zone 1, Location Bridge Board, Temperature 50C)"},
    {"enclosure 0 has no text", 2, 1, {{0, 0, 0, 1, 1, 1}}, "Unknown Event (Class 2, Code 1)"},
    {"enclosure 4 has no text", 2, 2, {{4, 0, 0, 1, 1}}, "Unknown Event (Class 2, Code 2)"},
    {"fan failure", 2, 2, {{1, 0, 0, 3, 3}}, "System Fan Failure (Fan 3, Location CPU)"},
    {"chassis fan failure", 2, 2, {{1, 2, 0, 3, 0}, {{5, "Left"}}},
     "External Chassis Fan Failure (Chassis Left, Fan 3, Location System)"},
    {"storage fan failure", 2, 2, {{2, 7, 0, 1, 9}}, "External Storage System Fan Failure (Slot 7, Fan 1, Location Chassis)"},
    {"side panel", 2, 3, {{1, 0}}, "Side panel removed or improperly installed"},
    {"chassis side panel", 2, 3, {{1, 6}}, "External Chassis side panel removed or improperly installed (Chassis 6)"},
    {"internal storage side panel", 2, 3, {{3, 2}, {{5, "Box"}}},
     "Internal Storage System side panel removed or improperly installed (Chassis Box, Slot 2)"},
    {"fan removed", 2, 4, {{1, 0, 0, 2, 1}}, "System Fan Removed (Fan 2, Location System Board)"},
    {"internal storage fan removed", 2, 4, {{3, 1, 0, 2, 6}},
     "Internal Storage System Fan Removed (Slot 1, Fan 2, Location Removable Media)"},
    {"chassis fan inserted", 2, 5, {{1, 9, 0, 2, 7}}, "External Chassis Fan Inserted (Chassis 9, Fan 2, Location Power Supply)"},
    {"fans not redundant", 2, 6, {{1, 0, 0, 2}}, "System Fans Not Redundant (Location I/O Board)"},
    {"storage fans not redundant", 2, 6, {{2, 3, 0, 4}, {{4, "B"}}},
     "External Storage System Fans Not Redundant (Chassis B, Slot 3, Location Memory)"},
    {"environment code 7", 2, 7, {{1, 0}}, "Unknown Event (Class 2, Code 7)"},

    // Memory modules, by where they are, with and without serial numbers.
    {"corrected, module unknown", 3, 1, {{255, 255, 0}}, "Corrected Memory Error threshold passed (Memory Module Unknown)"},
    {"corrected, module unknown with serial", 3, 1, {{255, 255}, {{2, "SN9"}}},
     "Corrected Memory Error threshold passed (Memory Module Unknown, Serial Number SN9)"},
    {"corrected, system memory", 3, 1, {{0, 255, 0}}, "Corrected Memory Error threshold passed (System Memory)"},
    {"corrected, slot and module", 3, 1, {{2, 5, 0}}, "Corrected Memory Error threshold passed (Slot 2, Memory Module 5)"},
    {"corrected, slot and module with serial", 3, 1, {{2, 5}, {{2, "X1"}}},
     "Corrected Memory Error threshold passed (Slot 2, Memory Module 5, Serial Number X1)"},
    {"corrected, system memory module", 3, 1, {{0, 4}, {{2, "Q"}}},
     "Corrected Memory Error threshold passed (System Memory, Memory Module 4, Serial Number Q)"},
    {"uncorrectable, module unknown", 3, 2, {{255, 255, 0}}, "Uncorrectable Memory Error (Module Unknown)"},
    {"uncorrectable, system memory with serial", 3, 2, {{0, 255}, {{2, "S1"}}},
     "Uncorrectable Memory Error (System Memory, Serial Number S1)"},
    {"uncorrectable, slot 255 names the slot", 3, 2, {{255, 1, 0}}, "Uncorrectable Memory Error (Slot Unknown, Memory Module 1)"},
    {"uncorrectable, system memory module", 3, 2, {{0, 3, 0}}, "Uncorrectable Memory Error (System Memory, Memory Module 3)"},
    {"two candidates in system memory", 3, 3, {{2, 1, 0, 2, 0, 0, 0, 0, 0}, {{9, "AB12, CD34"}}},
     "Uncorrectable Memory Error (System Memory, Memory Module 1, Serial Number AB12) or "
     "(System Memory, Memory Module 2, Serial Number CD34)"},
    {"candidates squeezed, one without serial", 3, 3,
     {{3, 1, 2, 255, 255, 255, 0, 0, 0}, {{9, "  A  B\t C ,,"}}},
     "Uncorrectable Memory Error (Slot 2, Memory Module 1, Serial Number A B C) or (Module Unknown) or (System Memory)"},
    {"at most four candidates", 3, 3, {{6, 1, 1, 2, 2, 3, 3, 4, 4}, {{9, "a,b,c,d,e"}}},
     "Uncorrectable Memory Error (Slot 1, Memory Module 1, Serial Number a) or (Slot 2, Memory Module 2, Serial "
     "Number b) or (Slot 3, Memory Module 3, Serial Number c) or (Slot 4, Memory Module 4, Serial Number d)"},
    {"no candidate count still names the first", 3, 3, {{0, 7, 1, 0, 0, 0, 0, 0, 0}},
     "Uncorrectable Memory Error (Slot 1, Memory Module 7)"},
    {"memory code 4", 3, 4, {{0}}, "Unknown Event (Class 3, Code 4)"},

    {"accelerator parity", 4, 1, {{2}}, "Accelerator Cache Memory Parity Error (Socket 2)"},
    {"processor threshold", 5, 1, {{1, 3}}, "Processor Correctable error threshold passed (Slot 3, Socket 1)"},
    {"processor internal error", 5, 2, {{0, 255}}, "Processor Uncorrectable internal error (Slot Unknown, Socket 0)"},
    {"host bus address", 6, 1, {{0}}, "Unrecoverable Host Bus Address Parity error"},
    {"host bus data", 6, 1, {{1}}, "Unrecoverable Host Bus Data Parity error"},
    {"host bus other selector", 6, 1, {{2}}, "Unknown Event (Class 6, Code 1)"},
    {"EISA master timeout", 7, 1, {{5}}, "EISA Expansion Bus Master Timeout (Slot 5)"},
    {"EISA slave timeout", 7, 2, {{}}, "EISA Expansion Bus Slave Timeout"},
    {"EISA board error", 7, 3, {{6}}, "EISA Expansion Board Error (Slot 6)"},
    {"EISA arbitration", 7, 4, {{}}, "EISA Expansion Bus Arbitration Error"},
    {"PCI bus error", 8, 1, {{0, 0, 0, 4, 1, 2, 3}}, "PCI Bus Error (Slot 4, Bus 1, Device 2, Function 3)"},
    {"PCI bus error in a chassis", 8, 1, {{0, 2, 0, 4, 1, 2, 3}},
     "PCI Bus Error (Chassis 2, Slot 4, Bus 1, Device 2, Function 3)"},

    {"release lever opened", 9, 1, {{0, 0, 0, 5}}, "Slot Release Lever Opened (Slot 5)"},
    {"release lever closed in a chassis", 9, 2, {{0, 1, 0, 5}}, "Slot Release Lever Closed (Chassis 1, Slot 5)"},
    {"slot power on", 9, 3, {{0, 0, 0, 2}}, "Slot Power On (Slot 2)"},
    {"slot power off", 9, 4, {{0, 3, 0, 2}}, "Slot Power Off (Chassis 3, Slot 2)"},
    {"slot power fault", 9, 5, {{0, 0, 0, 1}}, "Slot Power Fault (Slot 1)"},
    {"slot power up fault", 9, 6, {{0, 0, 0, 1}}, "Slot Power Up Fault (Slot 1)"},
    {"slot power loss", 9, 7, {{0, 4, 0, 1}}, "Unexpected Slot Power Loss (Chassis 4, Slot 1)"},
    {"adapter initialisation", 9, 8, {{0, 0, 0, 8}}, "Adapter Initialization Failure (Slot 8)"},
    {"adapter failure", 9, 9, {{0, 2, 0, 8}}, "Adapter Failure (Chassis 2, Slot 8)"},
    {"slot code 10", 9, 10, {{0}}, "Unknown Event (Class 9, Code 10)"},

    {"POST error squeezed", 10, 1, {{0}, {{1, "  162  System options\tnot set  "}}}, "POST Error: 162 System options not set"},

    // Power.
    {"power supply error", 11, 1, {{1, 0, 0, 2, 5}}, "System Power Supply: EPROM Failure (Power Supply 2)"},
    {"power supply no error", 11, 1, {{1, 0, 0, 2, 255}}, "System Power Supply: No Error (Power Supply 2)"},
    {"power supply unknown failure", 11, 1, {{1, 3, 0, 2, 3}, {{5, "North"}}},
     "External Chassis Power Supply: Unknown Failure (Chassis North, Power Supply 2)"},
    {"storage power supply", 11, 1, {{2, 1, 0, 2, 14}},
     "External Storage System Power Supply: Calibration Table Invalid (Slot 1, Power Supply 2)"},
    {"clock battery", 11, 2, {{0, 0}}, "Real-Time Clock Battery Failing"},
    {"clock battery in a chassis", 11, 2, {{0, 2}}, "Real-Time Clock Battery Failing (Chassis 2)"},
    {"CPU power module on the system board", 11, 3, {{1, 0, 0, 0, 2, 1}}, "A CPU Power Module has Failed (System Board, Socket 2)"},
    {"PCI power module in a chassis", 11, 3, {{1, 4, 0, 6, 2, 2}},
     "A PCI Power Module has Failed (Chassis 4, Slot 6, Socket 2)"},
    {"I/O power module in storage", 11, 3, {{3, 4, 0, 6, 1, 3}}, "An I/O Power Module has Failed (Chassis 4, Slot 6, Socket 1)"},
    {"other power module", 11, 3, {{2, 4, 0, 6, 1, 9}}, "A Power Module has Failed (Chassis 4, Slot 6, Socket 1)"},
    {"power module without enclosure", 11, 3, {{0, 0, 0, 0, 1, 1}}, "Unknown Event (Class 11, Code 3)"},
    {"power module beyond the enclosures", 11, 3, {{4, 0, 0, 0, 1, 1}}, "Unknown Event (Class 11, Code 3)"},
    {"power supply removed", 11, 4, {{1, 0, 0, 1}}, "System Power Supply Removed (Power Supply 1)"},
    {"chassis power supply removed", 11, 4, {{1, 2, 0, 1}, {{4, "C"}}},
     "External Chassis Power Supply Removed (Chassis C, Power Supply 1)"},
    {"power supply inserted in storage", 11, 5, {{3, 2, 0, 1}, {{4, "S"}}},
     "Internal Storage System Power Supply Inserted (Chassis S, Slot 2, Power Supply 1)"},
    {"supplies not redundant", 11, 6, {{1, 0}}, "System Power Supplies Not Redundant"},
    {"chassis supplies not redundant", 11, 6, {{1, 5}}, "External Chassis Power Supplies Not Redundant (Chassis 5)"},
    {"modules not redundant", 11, 7, {{1, 0}}, "System Power Modules Not Redundant"},
    {"storage modules not redundant", 11, 7, {{2, 5}, {{6, "E"}}},
     "External Storage System Power Modules Not Redundant (Chassis E, Slot 5)"},
    {"AC power problem", 11, 8, {{1, 0, 0, 2}}, "System AC Power Problem (Power Supply 2)"},
    {"AC power overload in a chassis", 11, 9, {{1, 1, 0, 2}}, "External Chassis AC Power Overload (Chassis 1, Power Supply 2)"},
    {"power code 10", 11, 10, {{1, 0}}, "Unknown Event (Class 11, Code 10)"},

    {"class 12", 12, 1, {{}}, "Unknown Event (Class 12, Code 1)"},
    {"ASR by ROM", 13, 1, {{}}, "ASR Detected by System ROM"},
    {"ASR lockup", 13, 2, {{}, {{0, "driver hang"}}}, "ASR Lockup Detected: driver hang"},
    {"ASR reset limit", 13, 3, {{}}, "ASR Reset Limit Detected by System ROM"},
    {"abnormal termination", 14, 1, {{}, {{0, "panic"}}}, "Abnormal Program Termination (panic)"},
    {"shutdown for a fan", 14, 2, {{1}}, "Automatic Operating System Shutdown Initiated Due to Fan Failure"},
    {"shutdown for heat", 14, 2, {{2}}, "Automatic Operating System Shutdown Initiated Due to Overheat Condition"},
    {"shutdown aborted", 14, 2, {{129}}, "Automatic Operating System Shutdown Aborted"},
    {"fan shutdown aborted", 14, 2, {{130}}, "Automatic Operating System Shutdown Due to Fan Failure Aborted"},
    {"heat shutdown aborted", 14, 2, {{131}}, "Automatic Operating System Shutdown Due to Overheat Aborted"},
    {"soft power down", 14, 2, {{133}}, "Automatic Operating System Shutdown Initiated by a Soft Power Down"},
    {"software shutdown", 14, 2, {{134}}, "Automatic Operating System Shutdown Initiated by a software"},
    {"shutdown selector 132", 14, 2, {{132}}, "Unknown Event (Class 14, Code 2)"},
    {"fatal exception", 14, 3, {{13}, {{1, "GP fault"}}}, "Fatal Exception (Number 13, Cause GP fault)"},
    {"user termination", 14, 4, {{}}, "User Initiated Abnormal Program Termination"},
    {"class 15", 15, 1, {{}}, "Unknown Event (Class 15, Code 1)"},
    {"class 16", 16, 2, {{}}, "Unknown Event (Class 16, Code 2)"},

    {"adapter fault", 17, 1, {{0, 0, 1, 3}}, "Network Adapter Fault (Slot 3, Port 1)"},
    {"adapter link down in a chassis", 17, 2, {{0, 2, 1, 3}, {{4, "Rack"}}},
     "Network Adapter Link Down (Chassis Rack, Slot 3, Port 1)"},
    {"adapter transmit timeout", 17, 3, {{0, 0, 2, 3}}, "Network Adapter Transmit Timeout (Slot 3, Port 2)"},
    {"adapters not redundant", 17, 4, {{0, 5, 2, 3}}, "Network Adapters No Longer Redundant (Chassis 5, Slot 3, Port 2)"},

    {"SCSI controller", 18, 1, {{0, 0, 0, 2}}, "SCSI Controller Failure (Slot 2)"},
    {"SCSI controller in a chassis", 18, 1, {{0, 1, 0, 2}}, "SCSI Controller Failure (Chassis 1, Slot 2)"},
    {"SCSI device", 18, 2, {{0, 2, 1, 4}, {{4, "Shelf"}}}, "SCSI Device Failure (Chassis Shelf, Slot 2, Bus 1, Bay 4)"},
    {"SCSI not redundant", 18, 3, {{0, 0}}, "SCSI Controllers No Longer Redundant"},
    {"SCSI not redundant in a chassis", 18, 3, {{0, 7}}, "SCSI Controllers No Longer Redundant (Chassis 7)"},
    {"array controller", 19, 1, {{0, 0, 0, 3}}, "Drive Array Controller Failure (Slot 3)"},
    {"array controller in a chassis", 19, 1, {{0, 2, 0, 3}, {{4, "West"}}}, "Drive Array Controller Failure (Chassis West, Slot 3)"},
    {"array device", 19, 2, {{0, 2, 1, 4}}, "Drive Array Device Failure (Slot 2, Bus 1, Bay 4)"},
    {"accelerator battery", 19, 3, {{0, 0, 1, 3}}, "Drive Array Accelerator Battery Failure (Bus 1, Slot 3)"},
    {"accelerator battery in a chassis", 19, 3, {{0, 6, 1, 3}},
     "Drive Array Accelerator Battery Failure (Chassis 6, Bus 1, Slot 3)"},
    {"array not redundant", 19, 4, {{0, 0}}, "Drive Array Controllers No Longer Redundant"},
    {"array not redundant in a chassis", 19, 4, {{0, 8}}, "Drive Array Controllers No Longer Redundant (Chassis 8)"},
    {"NMI", 20, 1, {{}}, "An Unrecoverable System Error (NMI) has occurred"},
    {"BINIT", 20, 2, {{}}, "An Unrecoverable System Error (BINIT) has occurred"},
    {"class 21", 21, 1, {{}}, "Unknown Event (Class 21, Code 1)"},
    {"class 32", 32, 1, {{}}, "Unknown Event (Class 32, Code 1)"},
    {"IML cleared", 33, 1, {{}, {{0, "by operator"}}}, "IML Cleared (by operator)"},
    {"free text", 33, 2, {{}, {{0, "Operator note"}}}, "Operator note"},
    {"empty free text falls back", 33, 2, {{0}}, "Unknown Event (Class 33, Code 2)"},
    {"class beyond the table", 40000, 65535, {{}}, "Unknown Event (Class 40000, Code 65535)"},
};

// Cases print as their name.
void PrintTo(const text_case &c, std::ostream *os) { *os << c.what; }

// Holds no state of its own; it only ties the table to the test below, so each row runs and fails
// separately.
class EventTextCase : public testing::TestWithParam<text_case> {};

TEST_P(EventTextCase, GivesItsText) {
    const text_case &c = GetParam();
    // Goes the full way from raw bytes to text in a field of 256 bytes, which is long enough for
    // every row, so no expected text is cut.
    EXPECT_EQ(text_of(record(c.cls, c.code, c.data)), c.text);
}

// Makes one test from each row, so a new row needs no further registration.
INSTANTIATE_TEST_SUITE_P(AllClasses, EventTextCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<text_case> &i) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique within the suite. \"fan failure\" becomes
                             // \"fan_failure\", and a comma followed by a blank gives two
                             // underscores.
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char *p = i.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// Data bytes and texts beyond the record read as nothing; a text longer
// than the field is cut and still terminated.
TEST(EventText, StaysInsideTheRecordAndTheField) {
    // The chassis name at byte 6 lies beyond this record: the number stands.
    EXPECT_EQ(text_of(record(2, 1, {{1, 3, 0, 2, 8, 45}})),
              "External Chassis Overheating (Chassis 3, Zone 2, Location Ambient, Temperature 45C)");
    // A free text without its NUL ends with the record.
    std::vector<uint8_t> r = record(33, 2, {{'a', 'b', 'c'}});
    // The three letters are given as numbers, so record() adds no NUL. The text has to stop at the
    // data length of 3 and not run on past the end of the record.
    EXPECT_EQ(text_of(r), "abc");
    // Missing data bytes are 0: the System form with fan 0.
    EXPECT_EQ(text_of(record(2, 2, {{1}})), "System Fan Failure (Fan 0, Location System)");

    // Longer than any field used below, while its record stays well formed, so only the size of
    // the target can shorten the text.
    const std::string long_text(400, 'z');
    // A field of 256 bytes keeps 255 characters and its NUL.
    EXPECT_EQ(text_of(record(33, 2, {{}, {{0, long_text}}})), std::string(255, 'z'));
    // With 16 bytes the cut falls inside the fixed words, after 15 characters, before the data
    // text is reached at all.
    EXPECT_EQ(text_of(record(13, 2, {{}, {{0, long_text}}}), 16), "ASR Lockup Dete");
    // A serial number field keeps at most 79 characters.
    const std::string serial(100, 'S');
    // The full text with 79 characters of serial number is 154 long and would also fit the 256
    // bytes with all 100. The cut therefore comes from the limit on the serial number, not from
    // the field. The data names one candidate, module 1 with slot 0, which reads as system memory.
    EXPECT_EQ(text_of(record(3, 3, {{1, 1, 0, 0, 0, 0, 0, 0, 0}, {{9, serial}}})),
              "Uncorrectable Memory Error (System Memory, Memory Module 1, Serial Number " + std::string(79, 'S') + ")");
}

// Writes values straight into the head at their byte positions, so the test holds the decoder to
// the record's layout and not to a matching helper.
TEST(EventRecord, DecodesTheHeadAndBoundsTheData) {
    std::vector<uint8_t> r = record(5, 1, {{1, 2, 3}});
    // The number starts at byte 2, off any four-byte boundary, and has its top bit set. It must
    // come back as an unsigned value, unchanged.
    put_le32(r.data() + 2, 0x80000001u);
    // Byte 7 is the severity and byte 24 the lowest byte of the count. Both were 0 from record(),
    // so the values read back can only come from here.
    r[7] = 9;
    r[24] = 4;
    event_record e;
    ASSERT_TRUE(event_record_decode(r.data(), r.size(), &e));
    EXPECT_EQ(e.number, 0x80000001u);
    EXPECT_EQ(e.severity, 9);
    EXPECT_EQ(e.cls, 5);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.count, 4u);
    // The data length is derived from the stated size: 31 bytes less the head of 28 leaves 3.
    EXPECT_EQ(e.data_len, 3u);
    EXPECT_EQ(e.d(2), 3);
    // Index 3 is the first one past the data. Reading it gives 0, which is what lets the texts ask
    // for bytes a short record does not have.
    EXPECT_EQ(e.d(3), 0);
    // A size below the head or beyond the bytes there is refused.
    EXPECT_FALSE(event_record_decode(r.data(), r.size() - 1, &e));
    // One byte less than the head of 28. All 31 bytes are still in the buffer, so it is the stated
    // size alone that makes the decoder refuse.
    put_le16(r.data(), 27);
    EXPECT_FALSE(event_record_decode(r.data(), r.size(), &e));
}

TEST(EventRecord, SeverityGivesTheCondition) {
    // The pairs sit on both sides of each limit: up to 8 the condition is 2, from 9 to 14 it is 3,
    // and from 15 upwards it is 4. Moving a limit by one breaks a pair.
    const std::pair<int, int> table[] = {{0, 2}, {8, 2}, {9, 3}, {14, 3}, {15, 4}, {255, 4}};
    // The severity is added to the message, so a failure tells which pair was wrong.
    for (auto [severity, condition] : table) EXPECT_EQ(severity_to_condition(severity), condition) << severity;
}

}  // namespace

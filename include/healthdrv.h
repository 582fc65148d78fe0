// Requests of the health driver's nodes under "/dev/vrnhealth/" and the
// records they pass that hold no buffer address. Records that carry 32-bit
// buffer addresses live inside platform/ and never reach the agents.
#pragma once

#include <cstddef>
#include <cstdint>

// ROM-call node "crom".
enum : unsigned long {
    CROM_NAMED_QUERY = 0x4501,     // {u32 buffer address, u32 length}
    CROM_CALL_REGS = 0x4502,       // register block, registers only
    CROM_EISA_SUPPORTED = 0x4503,  // u32 out
    CROM_CALL = 0x4507,            // register block with buffers
};

// Health hardware node "ccsm".
enum : unsigned long {
    CSM_GET_FAN_STATUS = 34,       // u32 out: bit i set = fan i+1 failed
    CSM_GET_TEMP_STATUS = 35,      // u32 out
    CSM_GET_PS_STATUS = 36,        // two u32 out: status, condition
    CSM_GET_FAN_MASKS = 49,        // csm_fan_masks out
    CSM_GET_EISA_UTIL = 50,        // csm_eisa_util out
    CSM_GET_CSM_STATUS = 51,       // u32 out: bit 0 = health hardware present
    CSM_GET_PCI_UTIL = 52,         // sized buffer (see csm_pci_util_head)
    CSM_GET_CAPABILITIES = 54,     // u32 out
};

// Memory-error node "cecc".
enum : unsigned long {
    ECC_GET_STATE = 20,            // u32 out
    ECC_GET_CORRECTION = 21,       // u32 out: nonzero = correction enabled
    ECC_MARK_REPAIRED = 37,        // argument: critical log position itself
    ECC_CLEAR_ENTRY = 38,          // argument: correctable log position itself
};

// ASR watchdog node "casr".
enum : unsigned long {
    ASR_OFF = 3,                   // argument 0
    ASR_ON = 4,                    // argument 0
    ASR_GET_INFO = 5,              // asr_info out
    ASR_GET_STATE = 6,             // i32 out: -1 unknown, 0 off, other on
    ASR_GET_SERVICED = 9,          // u32 out: 1 = watchdog being serviced
};

// Event log node "cevt".
enum : unsigned long {
    EVT_PRESENT = 80,              // u32 out
    EVT_PASSTHROUGH = 81,          // evt_passthrough_head + event area
    EVT_JALOG = 83,                // evt_header out
};

// Command node "cdt" and machine-check node "cmca".
enum : unsigned long {
    CDT_COMMAND = 69,
    MCA_GET_STATUS = 3,            // mca_status out
};

// Fan masks (ccsm 49): bit i of a mask stands for fan i+1.
struct csm_fan_masks {
    uint8_t reserved[3];
    uint8_t required;
    uint8_t present;
    uint8_t cpu;
    uint8_t reserved2[2];
};
static_assert(sizeof(csm_fan_masks) == 8);
static_assert(offsetof(csm_fan_masks, required) == 3);
static_assert(offsetof(csm_fan_masks, present) == 4);
static_assert(offsetof(csm_fan_masks, cpu) == 5);

// EISA utilisation samples (ccsm 50), 672 bytes.
struct csm_eisa_util {
    uint32_t w0;                   // multiplier W0
    uint32_t w1;                   // multiplier W1
    uint32_t samples;              // must be 60
    uint32_t reserved;
    uint32_t a[60];
    uint32_t b[60];
    uint8_t tail[672 - 496];
};
static_assert(sizeof(csm_eisa_util) == 672);
static_assert(offsetof(csm_eisa_util, samples) == 8);
static_assert(offsetof(csm_eisa_util, a) == 16);
static_assert(offsetof(csm_eisa_util, b) == 256);

// Head of the PCI utilisation buffer (ccsm 52); the idle counts follow:
// bus b, sample s at word 6 + b * per_bus + s. A first call whose word 0
// holds PCI_UTIL_SIZE_QUERY gets the buffer size in word 0 instead.
struct csm_pci_util_head {
    uint32_t word0;
    uint32_t interval;             // seconds between samples
    uint32_t count_ns;             // idle time of one count, nanoseconds
    uint32_t buses;
    uint32_t per_bus;              // samples per bus
    uint32_t current;              // index of the newest sample
};
static_assert(sizeof(csm_pci_util_head) == 24);
constexpr uint32_t PCI_UTIL_SIZE_QUERY = 0xFFFFFFFFu;

// ASR information (casr 5).
struct asr_info {
    uint8_t reserved0;
    uint8_t major;
    uint8_t minor;
    uint8_t timeout;
    uint8_t reserved4;
    uint8_t base_io[2];            // 16-bit little-endian, unaligned
    uint8_t reserved7;
};
static_assert(sizeof(asr_info) == 8);
static_assert(offsetof(asr_info, base_io) == 5);

// Event log header (cevt 83), 12 bytes.
struct evt_header {
    uint32_t newest;               // number of the newest event
    uint8_t reserved4;
    uint8_t counter[4];            // change counter, little-endian, unaligned
    uint8_t reserved9[3];
};
static_assert(sizeof(evt_header) == 12);
static_assert(offsetof(evt_header, counter) == 5);

// Pass-through record (cevt 81): this head, then the event area. The reply
// writes event records from byte 16 on.
struct evt_passthrough_head {
    uint32_t total;                // bytes of the whole buffer
    uint32_t op;                   // EVT_OP_*
    uint32_t param;                // always 0
    uint32_t number;               // event number; op 7 reply: bytes returned
    uint16_t capacity;             // event area: total - 18
};
static_assert(offsetof(evt_passthrough_head, capacity) == 16);
constexpr uint32_t EVT_AREA_OFFSET = 16;
enum : uint32_t { EVT_OP_READ_ONE = 2, EVT_OP_MODIFY = 3, EVT_OP_READ_ALL = 7 };
constexpr int EVT_ERR_TOO_SMALL = 3;

// Fixed part of one event record; the event data follows up to `size`.
struct evt_record_head {
    uint16_t size;                 // whole record, this head included
    uint8_t number[4];             // unaligned u32
    uint8_t reserved6;
    uint8_t severity;
    uint8_t cls[2];                // u16 class
    uint8_t code[2];               // u16 code
    uint8_t initial[6];            // century, year, month, day, hour, minute
    uint8_t update[6];
    uint8_t count[4];              // u32 occurrence count
};
static_assert(sizeof(evt_record_head) == 28);
static_assert(offsetof(evt_record_head, severity) == 7);
static_assert(offsetof(evt_record_head, initial) == 12);
static_assert(offsetof(evt_record_head, count) == 24);

// Machine-check status (cmca 3): the low nibbles of bytes 0 and 1 tell
// corrected-error threshold support.
struct mca_status {
    uint8_t bytes[16];
};
static_assert(sizeof(mca_status) == 16);

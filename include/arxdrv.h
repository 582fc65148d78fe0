// The two drive-array controller drivers: their node families, requests,
// the controller command codes, the arx pass-through record (it carries
// its data inline, no address) and the nqdev command descriptor. The nqdev
// pass-through record holds a 32-bit buffer address and lives in platform/.
#pragma once

#include <cstddef>
#include <cstdint>

// Node name patterns, one node per controller number 0..31.
constexpr const char *ARX_NODE_FORMAT = "/dev/arx/c%dd0";
constexpr const char *NQDEV_NODE_FORMAT = "/dev/nqdev/c%dd0";
constexpr int ARX_MAX_CONTROLLERS = 32;

enum arx_driver { DRV_ARX = 0, DRV_NQDEV = 1, DRV_COUNT = 2 };

// Driver requests.
enum : unsigned long {
    ARX_PASSTHROUGH = 0x28282929,      // arx_pass_head + data + trailer
    ARX_GET_PCI_INFO = 0x32323333,     // 8 bytes out: bus, device << 3 | function
    ARX_DRIVER_VERSION = 0x31313232,   // u32 out: major << 16 | minor << 8 | build
    NQDEV_PASSTHROUGH = 0xC054420B,    // nqdev record (platform/records.h)
    NQDEV_GET_PCI_INFO = 0x80084201,
    NQDEV_GET_DRIVER_VERSION = 0x80044209,
};

constexpr unsigned ARX_PCI_INFO_SIZE = 8;

// Controller command codes.
enum : uint8_t {
    CMD_ID_LDRIVE = 0x10,
    CMD_ID_CTLR = 0x11,
    CMD_LDRIVE_STATUS = 0x12,
    CMD_ID_PDRIVE = 0x15,
    CMD_SENSE_CONFIG = 0x50,
    CMD_SENSE_BUS_PARAM = 0x65,
    CMD_SENSE_SUBSYS = 0x66,
    CMD_SENSE_RED_CNTL_PARM = 0x82,
    CMD_READ_CAPACITY = 0x91,
    CMD_RET_PHYS_STAT = 0xA0,
    CMD_MP_THRESHOLDS = 0xA2,
    CMD_THRESHOLD_STATUS = 0xA3,
    CMD_MP_CONTROLS = 0xA4,
    CMD_ERROR_LOG = 0xA6,
    CMD_PERF_START = 0xA7,
    CMD_PERF_READ = 0xA8,
    CMD_PERF_STOP = 0xA9,
    CMD_POSTED_WRITE_STATUS = 0xC1,
};

// Reply lengths of the commands.
enum : uint16_t {
    LEN_ID_LDRIVE = 512,
    LEN_ID_CTLR = 512,
    LEN_LDRIVE_STATUS = 1024,
    LEN_ID_PDRIVE = 128,
    LEN_SENSE_CONFIG = 512,
    LEN_SENSE_BUS_PARAM = 512,
    LEN_SENSE_SUBSYS = 512,
    LEN_SENSE_RED_CNTL_PARM = 512,
    LEN_READ_CAPACITY = 8,
    LEN_RET_PHYS_STAT = 256,
    LEN_MP_THRESHOLDS = 160,
    LEN_THRESHOLD_STATUS = 256,
    LEN_MP_CONTROLS = 128,
    LEN_ERROR_LOG = 1024,
    LEN_PERF = 3228,
    LEN_POSTED_WRITE_STATUS = 512,
};

// The reply length of a command code, 0 for a code the agent never sends.
constexpr uint16_t cmd_reply_length(uint8_t code) {
    switch (code) {
    case CMD_ID_LDRIVE: return LEN_ID_LDRIVE;
    case CMD_ID_CTLR: return LEN_ID_CTLR;
    case CMD_LDRIVE_STATUS: return LEN_LDRIVE_STATUS;
    case CMD_ID_PDRIVE: return LEN_ID_PDRIVE;
    case CMD_SENSE_CONFIG: return LEN_SENSE_CONFIG;
    case CMD_SENSE_BUS_PARAM: return LEN_SENSE_BUS_PARAM;
    case CMD_SENSE_SUBSYS: return LEN_SENSE_SUBSYS;
    case CMD_SENSE_RED_CNTL_PARM: return LEN_SENSE_RED_CNTL_PARM;
    case CMD_READ_CAPACITY: return LEN_READ_CAPACITY;
    case CMD_RET_PHYS_STAT: return LEN_RET_PHYS_STAT;
    case CMD_MP_THRESHOLDS: return LEN_MP_THRESHOLDS;
    case CMD_THRESHOLD_STATUS: return LEN_THRESHOLD_STATUS;
    case CMD_MP_CONTROLS: return LEN_MP_CONTROLS;
    case CMD_ERROR_LOG: return LEN_ERROR_LOG;
    case CMD_PERF_START: case CMD_PERF_READ: case CMD_PERF_STOP: return LEN_PERF;
    case CMD_POSTED_WRITE_STATUS: return LEN_POSTED_WRITE_STATUS;
    default: return 0;
    }
}

// Block number of the performance read on the arx driver.
constexpr uint32_t PERF_READ_BLOCK = 256;

// Which commands address a logical drive unit, and which carry a block.
constexpr bool cmd_has_unit(uint8_t code) {
    return code == CMD_ID_LDRIVE || code == CMD_LDRIVE_STATUS || code == CMD_SENSE_CONFIG;
}
constexpr bool cmd_has_block(uint8_t code) {
    return code == CMD_ID_PDRIVE || code == CMD_SENSE_BUS_PARAM || code == CMD_RET_PHYS_STAT ||
           code == CMD_READ_CAPACITY || code == CMD_MP_THRESHOLDS || code == CMD_THRESHOLD_STATUS || code == CMD_MP_CONTROLS ||
           code == CMD_ERROR_LOG;
}

// arx pass-through record: this head, then the reply-length data area,
// then ARX_PASS_TRAILER zero bytes.
#pragma pack(push, 1)
struct arx_pass_head {
    uint8_t command;
    uint8_t zero1;
    uint8_t unit;          // unit | ARX_UNIT_FLAG
    uint8_t zero3;
    uint8_t block[4];      // little-endian
    uint8_t zero[264];
};
#pragma pack(pop)
constexpr uint8_t ARX_UNIT_FLAG = 0x80;
constexpr size_t ARX_PASS_DATA = 272;
constexpr size_t ARX_PASS_TRAILER = 1024;
static_assert(sizeof(arx_pass_head) == ARX_PASS_DATA);
static_assert(offsetof(arx_pass_head, unit) == 2);
static_assert(offsetof(arx_pass_head, block) == 4);
constexpr size_t arx_pass_size(uint16_t reply_len) { return ARX_PASS_DATA + reply_len + ARX_PASS_TRAILER; }

// nqdev command descriptor, 16 bytes.
struct nqdev_cdb {
    uint8_t op;            // NQDEV_OP_READ, NQDEV_OP_PERF for 0xA7 and 0xA9
    uint8_t unit;          // logical drive for 0x10, 0x12, 0x50
    uint8_t block[4];      // most significant byte first
    uint8_t command;
    uint8_t length[2];     // reply length, most significant byte first
    uint8_t zero[7];
};
static_assert(sizeof(nqdev_cdb) == 16);
static_assert(offsetof(nqdev_cdb, command) == 6);
static_assert(offsetof(nqdev_cdb, length) == 7);
constexpr uint8_t NQDEV_OP_READ = 0x26;
constexpr uint8_t NQDEV_OP_PERF = 0x27;
constexpr uint8_t NQDEV_CDB_LENGTH = 10;
constexpr uint8_t NQDEV_CONTROL = 0xA0;   // command, attribute 4, data from the device

// Identify-controller reply offsets.
enum : unsigned {
    IDC_LDRIVE_COUNT = 0,
    IDC_FW_REV = 5,             // 4 characters
    IDC_DRIVE_MAP = 18,         // u32, bit n = drive position n
    IDC_BOARD_ID = 26,          // u32 LE, vendor id in its low 16 bits
    IDC_HW_REV = 40,
    IDC_FLAGS = 41,             // bit 7: bus and target addressing
    IDC_BUS_COUNT = 44,
    IDC_DRIVES_PER_BUS = 53,
    IDC_BUS_DRIVE_MAP = 54,     // u16 per bus
    IDC_REDUNDANT = 105,        // bits 0-1: one of a pair
    IDC_RED_MODE = 106,
    IDC_RED_ACTIVE = 107,       // bit 2: the active one
    IDC_RED_ERROR = 108,
    IDC_ACCESS_FLAGS = 116,
    IDC_ACCESS_FLAG2 = 117,
};
constexpr uint8_t IDC_BUS_ADDRESSING = 0x80;

// Logical-drive-status, sense-configuration and identify-logical-drive
// reply offsets read by the transport.
enum : unsigned {
    LDS_STATUS = 0,             // 2: not configured
    LDS_FAILED_MAP = 1,
    CFG_STD_INTERFACE = 4,
    CFG_FAULT_TOLERANCE = 12,
    CFG_MEMBER_MAP = 46,
    CFG_STRIPE_FACTOR = 50,
    CFG_SPARE_MAP = 52,
    CFG_REBUILD_BASE = 78,
    CFG_BUS_MEMBER_MAP = 98,    // u16 per bus
    CFG_BUS_SPARE_MAP = 114,    // u16 per bus
    IDL_BLOCK_SIZE = 0,         // u16
    IDL_BLOCK_COUNT = 2,        // u32
    IDP_FIELD = 2,              // u16: 0 means no drive (nqdev)
    IDP_MONITOR_FLAGS = 104,    // bit 2: monitored with performance
    SUBSYS_TEXT1 = 41,          // 32 bytes, up to the second text
    SUBSYS_TEXT2 = 73,          // 33 bytes
    SUBSYS_TEXT1_LEN = 32,
    SUBSYS_TEXT_LEN = 33,
    BUSP_BOX_PRESENT = 36,
};
constexpr uint8_t LDS_NOT_CONFIGURED = 2;

// Physical drive replies: identify physical drive (I), monitor-and-
// performance pages 0 and 1 (one layout, different fields used), M & P
// thresholds (T) and M & P controls (K). All fields little-endian.
enum : unsigned {
    IDP_BLOCK_SIZE = 2,         // u16
    IDP_BLOCK_COUNT = 4,        // u32
    IDP_MODEL = 12,             // 40 characters
    IDP_MODEL_LEN = 40,
    IDP_TRANSFER = 103,         // bit 2 wide, bit 3 fast, bit 6 faster, bit 7 fastest
    IDP_PREFAIL = 0x02,         // in IDP_MONITOR_FLAGS: the drive predicts its failure
    PHYS_SERIAL = 0,            // page 0, 20 characters
    PHYS_SERIAL_LEN = 20,
    PHYS_FW_REV = 20,           // page 1, 4 characters
    PHYS_FW_REV_LEN = 4,
    PHYS_REF_MINUTES = 68,      // page 0 u32 counters from here ...
    PHYS_READS = 72, PHYS_HREADS = 76, PHYS_HARD_READ_ERRS = 80, PHYS_RECV_READ_ERRS = 84,
    PHYS_WRITES = 96, PHYS_HWRITES = 100, PHYS_HARD_WRITE_ERRS = 104, PHYS_RECV_WRITE_ERRS = 108,
    PHYS_SEEKS = 112, PHYS_HSEEKS = 116, PHYS_SEEK_ERRS = 120, PHYS_HSEEK_ERRS = 124,
    PHYS_SPINUP_TIME = 132,     // page 1 u16
    PHYS_FUNCT_TEST = 136,      // u16 x 3: base values in page 0, current values in page 1
    PHYS_FACT_REALLOCS = 142, PHYS_USED_REALLOCS = 146,
    PHYS_DRQ_TIMEOUTS = 150, PHYS_OTHER_TIMEOUTS = 152, PHYS_SPINUP_RETRIES = 156,   // u16 from here ...
    PHYS_BAD_RECV_READS = 158, PHYS_BAD_RECV_WRITES = 160, PHYS_FORMAT_ERRS = 162, PHYS_POST_ERRS = 164,
    PHYS_NOT_READY_ERRS = 166, PHYS_REALLOC_ABORTS = 170, PHYS_IRQ_DEGLITCHES = 174,  // u32
    PHYS_BUS_FAULTS = 178, PHYS_HOT_PLUGS = 182,                                     // u32
    PHYS_MEDIA_ERRS = 198, PHYS_HARDWARE_ERRS = 200, PHYS_ABORTED_CMDS = 202,        // u16
    PHYS_SPINUP_ERRS = 204, PHYS_BAD_TARGET_ERRS = 206,                              // u16
    MPC_FUNCT_TEST = 32,        // controls: u16 word per functional test (32, 34, 36)
    IDC_PLACEMENT_MAP = 22,     // identify controller: u32, bit p = drive p is inside the server
};
// Bits of a controls word: the threshold is monitored, and it was passed.
constexpr uint16_t MPC_ENABLED = 0x2000;
constexpr uint16_t MPC_VIOLATED = 0x1000;

// Read drive capacity (0x91): the request the agent prepares for one drive,
// and the 8-byte reply, both most significant byte first. Neither driver's
// pass-through record has room for the request, so both carry its target
// and bus in the command's block number (capacity_block); the controller
// sends the command block to that drive.
struct read_capacity_request {
    uint8_t target;
    uint8_t bus;
    uint8_t lun;           // 0
    uint8_t zero3[10];
    uint8_t cdb_length;    // 10
    uint8_t zero14[16];
    uint8_t cdb[10];       // cdb[0] = 0x25 (READ CAPACITY)
};
static_assert(sizeof(read_capacity_request) == 40);
static_assert(offsetof(read_capacity_request, cdb_length) == 13);
static_assert(offsetof(read_capacity_request, cdb) == 30);
constexpr uint8_t SCSI_READ_CAPACITY = 0x25;
constexpr uint8_t CAPACITY_CDB_LENGTH = 10;
constexpr uint32_t capacity_block(const read_capacity_request &r) {
    return uint32_t(r.target) << 24 | uint32_t(r.bus) << 16;
}
enum : unsigned { CAP_LAST_BLOCK = 0, CAP_BLOCK_SIZE = 4 };   // u32, most significant byte first

// Requests of the fibre channel (FCP-SCSI) driver on the SCSI disk nodes
// "/dev/sda".."/dev/sdz", and the records they pass that hold no buffer
// address. The pass-through records carry 32-bit addresses and stay inside
// platform/ (platform/records.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned long {
    FCA_SCSI_GET_PCI = 0x5387,         // 12-byte buffer out; answers for PCI SCSI hosts only
    FCA_GET_PCI_INFO = 0x80085A01,     // fca_pci_info out
    FCA_GET_DRIVER_VERSION = 0x80045A09,  // u32 out (fca_version_* below)
    FCA_PASSTHROUGH = 0xC0145A0B,      // fca_ioctl_arg (platform/records.h)
};

constexpr size_t FCA_SCSI_PCI_SIZE = 12;
constexpr size_t FCA_SCSI_PCI_KERNEL_SIZE = 20;   // what the kernel may write
constexpr int FCA_MAX_NODES = 26;      // "/dev/sda".."/dev/sdz"

// The driver's PCI information of the adapter behind a node (8 bytes).
struct fca_pci_info {
    uint8_t bus;
    uint8_t devfn;                     // device in bits 3-7, function in bits 0-2
    uint8_t reserved[2];
    uint8_t board_id[4];               // little-endian 32-bit id of the adapter
};
static_assert(sizeof(fca_pci_info) == 8);
static_assert(offsetof(fca_pci_info, board_id) == 4);

// Fields of the driver version word.
constexpr unsigned fca_version_major(uint32_t v) { return v >> 16; }
constexpr unsigned fca_version_minor(uint32_t v) { return (v >> 8) & 0xFF; }
constexpr unsigned fca_version_revision(uint32_t v) { return v & 0xFF; }

// Layout of the 76-byte pass-through request, as offsets (the record
// itself, with its buffer address, is platform/records.h's fca_request).
constexpr size_t FCA_CDB_SIZE = 16;
constexpr uint8_t FCA_REQUEST_MARK = 0x26;   // request byte 72; also byte 0 of a controller command
constexpr uint16_t FCA_ENCLOSURE_TARGET = 7;

// Byte positions of a controller (array) command descriptor block.
enum : size_t {
    FCA_CDB_MARK = 0,                  // FCA_REQUEST_MARK
    FCA_CDB_UNIT = 1,
    FCA_CDB_PARAM2 = 2,                // parameter bytes 2 to 5
    FCA_CDB_PARAM3 = 3,
    FCA_CDB_PARAM4 = 4,
    FCA_CDB_PARAM5 = 5,
    FCA_CDB_COMMAND = 6,
    FCA_CDB_LEN_HIGH = 7,
    FCA_CDB_LEN_LOW = 8,
    FCA_CDB_SCSI_LENGTH = 15,          // enclosure commands: length of the SCSI block
};

// Controller command codes (the controller's own command set).
enum : uint8_t {
    FCA_CMD_ID_LOGDRV = 0x10,
    FCA_CMD_ID_CTLR = 0x11,
    FCA_CMD_SENSE_LOGDRV = 0x12,
    FCA_CMD_ID_PHYDRV = 0x15,
    FCA_CMD_SENSE_CONFIG = 0x50,
    FCA_CMD_SENSE_BOX = 0x64,
    FCA_CMD_SENSE_BUS = 0x65,
    FCA_CMD_SENSE_SUBSYS = 0x66,
    FCA_CMD_LOGDRV_PARAMS = 0x70,
    FCA_CMD_MONITOR_DATA = 0xA0,
    FCA_CMD_THRESHOLDS = 0xA2,
    FCA_CMD_MONITOR_CTRL = 0xA4,
    FCA_CMD_ACCEL_STATUS = 0xC1,
    FCA_CMD_READ_EVENT = 0xD0,
};

// Enclosure pages read with SCSI READ(6) {0x08, 0, 0, page, 252, 0}.
constexpr uint8_t FCA_SCSI_READ6 = 0x08;
constexpr uint8_t FCA_PAGE_LENGTH = 252;
enum : uint8_t {
    FCA_PAGE_FANS = 0x83,
    FCA_PAGE_POWER = 0x84,
    FCA_PAGE_TEMPERATURE = 0x85,
    FCA_PAGE_BACKPLANE = 0x87,
};

// Replies read by discovery: sense subsystem information (0x66, 512 bytes)
// and sense logical drive status (0x12, 1024 bytes).
constexpr uint32_t FCA_SUBSYS_LEN = 512;
constexpr uint32_t FCA_LOGDRV_STATUS_LEN = 1024;
enum : size_t {
    FCA_SUBSYS_SLOT = 0,               // the controller's slot in its box, 0 or 1
    FCA_SUBSYS_BOX_SERIAL = 4,         // text, 32 bytes
    FCA_SUBSYS_CTLR_WWN = 36,          // 8 bytes
    FCA_SUBSYS_CTLR_SERIAL = 44,       // text, 32 bytes
    FCA_SUBSYS_ACCEL_SERIAL = 76,      // text
    FCA_SUBSYS_SYSTEM_BOARD = 180,     // 23 characters and 3 revision bytes
    FCA_SUBSYS_POWER_BOARD = 212,
    FCA_SUBSYS_SCSI_BOARD = 244,
    FCA_SUBSYS_FAN_BOARD = 276,        // revision at 299
    FCA_SUBSYS_SUPPLY1 = 308,          // serial 23, revision 3 at 331, firmware 334/335
    FCA_SUBSYS_SUPPLY2 = 340,
};
constexpr size_t FCA_BOARD_SERIAL_LEN = 23;
constexpr uint8_t FCA_LOGDRV_NOT_CONFIGURED = 2;   // 0x12 reply byte 0

// Reply lengths and the fields read from each controller command's reply
// (byte offsets; multi-byte values little-endian; "text" ends at a NUL).
enum : uint32_t {
    FCA_ID_LOGDRV_LEN = 512,
    FCA_ID_CTLR_LEN = 512,
    FCA_ID_PHYDRV_LEN = 256,
    FCA_CONFIG_LEN = 512,
    FCA_BOX_LEN = 512,
    FCA_BUS_LEN = 512,
    FCA_LOGDRV_PARAMS_LEN = 608,
    FCA_MONITOR_DATA_LEN = 256,
    FCA_THRESHOLDS_LEN = 160,
    FCA_MONITOR_CTRL_LEN = 128,
    FCA_ACCEL_LEN = 512,
    FCA_EVENT_LEN = 512,
};
enum : size_t {
    FCA_IDL_BLOCK_SIZE = 0, FCA_IDL_BLOCKS = 2,                       // 0x10
    FCA_IDC_LOGDRVS = 0, FCA_IDC_FIRMWARE = 5, FCA_IDC_DRIVE_MAP = 18,  // 0x11
    FCA_IDC_PLACEMENT = 22, FCA_IDC_BOARD_ID = 26, FCA_IDC_PRODUCT_REV = 40, FCA_IDC_TIME = 49,
    FCA_IDC_RED_MODE = 105, FCA_IDC_RED_TYPE = 106, FCA_IDC_RED_STATUS = 107, FCA_IDC_RED_ERROR = 108,
    FCA_LDS_STATUS = 0, FCA_LDS_FAILED_MAP = 1, FCA_LDS_BLOCKS_LEFT = 421,  // 0x12
    FCA_LDS_REBUILD_BAY = 425, FCA_LDS_SPARES_USED = 494, FCA_LDS_CONFIG_FLAG = 498, FCA_LDS_REPLACED = 499,
    FCA_IDP_BUS = 0, FCA_IDP_BAY = 1, FCA_IDP_BLOCK_SIZE = 2, FCA_IDP_BLOCKS = 4,   // 0x15
    FCA_IDP_MODEL = 12, FCA_IDP_SERIAL = 52, FCA_IDP_FIRMWARE = 92, FCA_IDP_MONITOR = 101,
    FCA_IDP_FAILURE = 102, FCA_IDP_TRANSFER = 103, FCA_IDP_PREFAIL = 104,
    FCA_CFG_WORD = 0, FCA_CFG_DRIVES = 10, FCA_CFG_FAULT_TOL = 12, FCA_CFG_DATA_MAP = 46,  // 0x50
    FCA_CFG_STRIPE = 50, FCA_CFG_SPARE_MAP = 52, FCA_CFG_REBUILD = 78,
    FCA_BOX_CHASSIS = 82,                                             // 0x64
    FCA_BUS_FIRMWARE = 32,                                            // 0x65
    FCA_LDP_DELAY = 100,                                              // 0x70
    FCA_THR_SPIN_UP = 42, FCA_THR_TESTS = 46, FCA_THR_REALLOC = 52,  // 0xA2
    FCA_MON_CONTROLS = 29,                                            // 0xA4: 29, 33, 35, 37, 41
    FCA_ACC_UNUSED_MAP = 0, FCA_ACC_READ_CACHE = 4, FCA_ACC_WRITE_CACHE = 6, FCA_ACC_NOT_USABLE = 8,  // 0xC1
    FCA_ACC_FLAGS = 32, FCA_ACC_ERROR = 36, FCA_ACC_MEMORY = 38, FCA_ACC_BATTERIES = 40,
    FCA_ACC_CHARGED = 42, FCA_ACC_READ_ERRORS = 44, FCA_ACC_WRITE_ERRORS = 46, FCA_ACC_FAILED_BATT = 208,
    FCA_EVT_CLASS = 4, FCA_EVT_SUBCLASS = 6, FCA_EVT_DETAIL = 8, FCA_EVT_OLD = 12, FCA_EVT_NEW = 13,  // 0xD0
};
constexpr size_t FCA_IDP_MODEL_LEN = 40, FCA_IDP_SERIAL_LEN = 40, FCA_IDP_FIRMWARE_LEN = 8;
constexpr uint32_t FCA_BOARD_ID_MODEL2 = 0xE0015A4E;
// Enclosure page bytes: power supplies at 2 and 4, sensors at 2, 6, 10,
// the fans' and the backplane's bytes at 4 and 6.
enum : size_t {
    FCA_PG_FAN_STATE = 4, FCA_PG_SUPPLY1 = 2, FCA_PG_SUPPLY2 = 4, FCA_PG_SENSOR1 = 2,
    FCA_PG_BAYS = 4, FCA_PG_DUPLEX = 6,
};
constexpr int FCA_BAYS = 14;            // drive bays 0..13; map bits above are ignored
constexpr int FCA_UNITS = 32;           // logical drive units 0..31

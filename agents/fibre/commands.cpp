/*
 * Turns a command code into a request block, sends it, and decodes the raw little-endian reply
 * into plain structs. The table gives each code its reply length and the place of its argument;
 * spec_of finds the row, block_for fills the block, and fca_command sizes the reply before the
 * transport writes into it. The parsers run afterwards on that buffer and touch no device. They
 * read through helpers that give 0 for bytes past the end, so a short reply yields zero fields
 * instead of an overrun.
 */
#include "agents/fibre/commands.h"

#include <cstring>

#include "agents/fibre/transport.h"
#include "hex.h"

namespace {

// Where a command's argument goes in its request.
enum class arg_at {
    none,
    unit,             // byte 1
    unit_and_word,    // byte 1 and the word at 18
    byte5,            // byte 5
    byte5_and_word,   // byte 5 and the word at 18
    byte2_and_word,   // byte 2 and the word at 18
    one_in_byte5,     // the constant 1 in byte 5
};

// The length serves twice: as the length field of the request and as the size of the reply buffer.
struct command_spec {
    uint8_t code;
    uint32_t length;
    arg_at arg;
};

// 0x70 carries its unit in byte 1 as 0x10 does, so that each logical drive
// gets its own parameters.
constexpr command_spec commands[] = {
    {FCA_CMD_ID_LOGDRV, FCA_ID_LOGDRV_LEN, arg_at::unit},
    {FCA_CMD_ID_CTLR, FCA_ID_CTLR_LEN, arg_at::none},
    {FCA_CMD_SENSE_LOGDRV, FCA_LOGDRV_STATUS_LEN, arg_at::unit_and_word},
    {FCA_CMD_ID_PHYDRV, FCA_ID_PHYDRV_LEN, arg_at::byte5_and_word},
    {FCA_CMD_SENSE_CONFIG, FCA_CONFIG_LEN, arg_at::unit_and_word},
    {FCA_CMD_SENSE_BOX, FCA_BOX_LEN, arg_at::none},
    {FCA_CMD_SENSE_BUS, FCA_BUS_LEN, arg_at::byte5},
    {FCA_CMD_SENSE_SUBSYS, FCA_SUBSYS_LEN, arg_at::none},
    {FCA_CMD_LOGDRV_PARAMS, FCA_LOGDRV_PARAMS_LEN, arg_at::unit},
    {FCA_CMD_MONITOR_DATA, FCA_MONITOR_DATA_LEN, arg_at::byte2_and_word},
    {FCA_CMD_THRESHOLDS, FCA_THRESHOLDS_LEN, arg_at::byte2_and_word},
    {FCA_CMD_MONITOR_CTRL, FCA_MONITOR_CTRL_LEN, arg_at::byte2_and_word},
    {FCA_CMD_ACCEL_STATUS, FCA_ACCEL_LEN, arg_at::none},
    {FCA_CMD_READ_EVENT, FCA_EVENT_LEN, arg_at::one_in_byte5},
};

// Gives null for a code without a row, which fca_command turns into -1 and fca_command_length into
// 0.
const command_spec *spec_of(uint8_t code) {
    for (const auto &c : commands)
        if (c.code == code) return &c;
    return nullptr;
}

// Fields that the argument does not touch keep the block's defaults. param starts at byte 2 of the
// request, so param[3] is byte 5; drive is the word at 18. With arg 3, byte5_and_word sets both
// param[3] and drive to 3.
fca_cmd_block block_for(const command_spec &c, unsigned arg) {
    fca_cmd_block b;
    b.code = c.code;
    b.length = c.length;
    // Only the low byte of the argument is sent, in the word as well: 0x105 would go out as 5.
    const uint8_t a = uint8_t(arg);
    switch (c.arg) {
    case arg_at::none: break;
    case arg_at::unit: b.unit = a; break;
    case arg_at::unit_and_word: b.unit = a, b.drive = a; break;
    case arg_at::byte5: b.param[3] = a; break;
    case arg_at::byte5_and_word: b.param[3] = a, b.drive = a; break;
    case arg_at::byte2_and_word: b.param[0] = a, b.drive = a; break;
    case arg_at::one_in_byte5: b.param[3] = 1; break;
    }
    return b;
}

// The bounds check for all the readers: u16, u32 and hex_at go through here and need none of their
// own.
uint8_t u8(const std::vector<uint8_t> &r, size_t off) { return off < r.size() ? r[off] : 0; }
// Low byte first: the bytes 0x34, 0x12 give 0x1234.
uint16_t u16(const std::vector<uint8_t> &r, size_t off) { return uint16_t(u8(r, off) | u8(r, off + 1) << 8); }
// Low half first: 0x78, 0x56, 0x34, 0x12 give 0x12345678. The cast comes before the shift because
// a 16-bit value promotes to int, where a set top bit shifted by 16 would overflow.
uint32_t u32(const std::vector<uint8_t> &r, size_t off) { return u16(r, off) | uint32_t(u16(r, off + 2)) << 16; }

// Bytes past the reply's end come out as 00, so the text has 2n digits whatever the reply's size.
std::string hex_at(const std::vector<uint8_t> &r, size_t off, size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = u8(r, off + i);
    return fca_hex_string(b.data(), n);
}

// The revision follows the full width of the serial field, so its offset stays the same when the
// serial ends early at a NUL.
fca_board board_at(const std::vector<uint8_t> &r, size_t off) {
    return {fca_reply_text(r, off, FCA_BOARD_SERIAL_LEN), hex_at(r, off + FCA_BOARD_SERIAL_LEN, 3)};
}

constexpr size_t SUBSYS_TEXT_MAX = 31;
constexpr size_t SUPPLY_FIRMWARE = 26;   // after the supply's serial and revision

}  // namespace

uint32_t fca_command_length(uint8_t code) {
    const command_spec *c = spec_of(code);
    return c ? c->length : 0;
}

// The reply is cleared before the code is checked: an unknown code leaves it empty and sends
// nothing, and a buffer reused from an earlier command shows none of its old bytes.
int fca_command(const fca_handle *h, uint8_t code, unsigned arg, std::vector<uint8_t> &reply) {
    const command_spec *c = spec_of(code);
    reply.assign(c ? c->length : 0, 0);
    if (!c) return -1;
    return FcaPassthrough(h, block_for(*c, arg), reply.data());
}

// block_for places the bay in param[0] and drive; the selector and the constant 2 are added here
// because the table has room for one argument only. The row is used without a null check, so the
// table must keep its FCA_CMD_MONITOR_DATA entry.
int fca_monitor_data(const fca_handle *h, unsigned bay, uint8_t selector, std::vector<uint8_t> &reply) {
    fca_cmd_block b = block_for(*spec_of(FCA_CMD_MONITOR_DATA), bay);
    b.param[1] = selector;
    b.param[2] = 2;
    reply.assign(b.length, 0);
    return FcaPassthrough(h, b, reply.data());
}

// Bypasses the command table and sends a six-byte SCSI read, with the page number in the low
// address byte and the transfer length in byte 4. That length has one byte to fit in, which 252
// does.
int fca_read_enclosure_page(const fca_handle *h, uint8_t page, uint16_t bus, std::vector<uint8_t> &out) {
    fca_scsi_block b;
    const uint8_t read6[] = {FCA_SCSI_READ6, 0, 0, page, FCA_PAGE_LENGTH, 0};
    std::memcpy(b.cdb, read6, sizeof read6);
    // The cdb array also carries the length of the command itself, here 6.
    b.cdb[FCA_CDB_SCSI_LENGTH] = sizeof read6;
    b.bus = bus;
    out.assign(FCA_PAGE_LENGTH, 0);
    return FcaScsiPassthrough(h, b, FCA_PAGE_LENGTH, out.data());
}

std::string fca_hex_string(const uint8_t *p, size_t n) { return hex_text(p, n, true); }

// Stops at whichever comes first: max bytes, a NUL or the end of the reply. With off 10 and max 4
// it reads bytes 10 to 13 at most; an offset past the end gives an empty string. Trailing blanks
// are kept.
std::string fca_reply_text(const std::vector<uint8_t> &r, size_t off, size_t max) {
    std::string s;
    for (size_t i = off; i < r.size() && i - off < max && r[i]; ++i) s += char(r[i]);
    return s;
}

fca_logdrv_id fca_parse_logdrv_id(const std::vector<uint8_t> &r) {
    return {u16(r, FCA_IDL_BLOCK_SIZE), u32(r, FCA_IDL_BLOCKS)};
}

fca_ctlr_id fca_parse_ctlr_id(const std::vector<uint8_t> &r) {
    fca_ctlr_id c;
    c.logdrvs = u8(r, FCA_IDC_LOGDRVS);
    c.firmware = fca_reply_text(r, FCA_IDC_FIRMWARE, 4);
    c.drive_map = u32(r, FCA_IDC_DRIVE_MAP);
    c.placement = u32(r, FCA_IDC_PLACEMENT);
    c.board_id = u32(r, FCA_IDC_BOARD_ID);
    // 0x42 gives "B"; zero, digits and bytes from 0x7F up give an empty string.
    const uint8_t letter = u8(r, FCA_IDC_PRODUCT_REV);
    // Only a letter's code (above 0x40) names a revision.
    c.product_revision = letter > 0x40 && letter < 0x7F ? std::string(1, char(letter)) : "";
    c.time = u32(r, FCA_IDC_TIME);
    c.red_mode = u8(r, FCA_IDC_RED_MODE);
    c.red_type = u8(r, FCA_IDC_RED_TYPE);
    c.red_status = u8(r, FCA_IDC_RED_STATUS);
    c.red_error = u8(r, FCA_IDC_RED_ERROR);
    return c;
}

fca_logdrv_status fca_parse_logdrv_status(const std::vector<uint8_t> &r) {
    fca_logdrv_status s;
    s.status = u8(r, FCA_LDS_STATUS);
    s.failed_map = u32(r, FCA_LDS_FAILED_MAP);
    s.blocks_left = u32(r, FCA_LDS_BLOCKS_LEFT);
    s.rebuild_bay = u8(r, FCA_LDS_REBUILD_BAY);
    s.spares_used = u32(r, FCA_LDS_SPARES_USED);
    // Only bit 0 counts; the other bits of the byte are dropped.
    s.config_flag = u8(r, FCA_LDS_CONFIG_FLAG) & 1;
    // One byte for each bay that may hold a spare. As the value is bus * 7 + bay, 9 stands for bus
    // 1, bay 2.
    for (int b = 0; b < FCA_BAYS; ++b) s.replaced[b] = u8(r, FCA_LDS_REPLACED + size_t(b));
    return s;
}

fca_phydrv_id fca_parse_phydrv_id(const std::vector<uint8_t> &r) {
    fca_phydrv_id p;
    p.bus = u8(r, FCA_IDP_BUS);
    p.bay = u8(r, FCA_IDP_BAY);
    p.block_size = u16(r, FCA_IDP_BLOCK_SIZE);
    p.blocks = u32(r, FCA_IDP_BLOCKS);
    // The length limits keep a text that fills its field without a NUL from running on into the
    // bytes behind it.
    p.model = fca_reply_text(r, FCA_IDP_MODEL, FCA_IDP_MODEL_LEN);
    p.serial = fca_reply_text(r, FCA_IDP_SERIAL, FCA_IDP_SERIAL_LEN);
    p.firmware = fca_reply_text(r, FCA_IDP_FIRMWARE, FCA_IDP_FIRMWARE_LEN);
    p.keeps_monitor_data = u8(r, FCA_IDP_MONITOR) != 0;
    p.failure = u8(r, FCA_IDP_FAILURE);
    p.transfer = u8(r, FCA_IDP_TRANSFER);
    p.prefail = u8(r, FCA_IDP_PREFAIL);
    return p;
}

// Filled by position, so the readers must stay in the order of fca_config's members.
fca_config fca_parse_config(const std::vector<uint8_t> &r) {
    return {u32(r, FCA_CFG_WORD),     u16(r, FCA_CFG_DRIVES), u16(r, FCA_CFG_FAULT_TOL), u32(r, FCA_CFG_DATA_MAP),
            u16(r, FCA_CFG_STRIPE),   u32(r, FCA_CFG_SPARE_MAP), u32(r, FCA_CFG_REBUILD)};
}

std::string fca_parse_chassis(const std::vector<uint8_t> &r) { return fca_reply_text(r, FCA_BOX_CHASSIS, SUBSYS_TEXT_MAX); }
std::string fca_parse_bus_firmware(const std::vector<uint8_t> &r) { return fca_reply_text(r, FCA_BUS_FIRMWARE, 4); }
uint16_t fca_parse_logdrv_delay(const std::vector<uint8_t> &r) { return u16(r, FCA_LDP_DELAY); }

fca_thresholds fca_parse_thresholds(const std::vector<uint8_t> &r) {
    // The three test thresholds are consecutive 16-bit words, hence the steps of 2.
    return {u16(r, FCA_THR_SPIN_UP), {u16(r, FCA_THR_TESTS), u16(r, FCA_THR_TESTS + 2), u16(r, FCA_THR_TESTS + 4)},
            u32(r, FCA_THR_REALLOC)};
}

fca_monitor_ctrl fca_parse_monitor_ctrl(const std::vector<uint8_t> &r) {
    // The control bytes are unevenly spaced, so their offsets are listed: control[0] comes from
    // byte 29 and control[4] from byte 41.
    static constexpr size_t at[5] = {29, 33, 35, 37, 41};
    fca_monitor_ctrl m;
    for (int i = 0; i < 5; ++i) m.control[i] = u8(r, at[i]);
    return m;
}

fca_accel_status fca_parse_accel_status(const std::vector<uint8_t> &r) {
    fca_accel_status a;
    a.unused_map = u32(r, FCA_ACC_UNUSED_MAP);
    a.read_cache = u16(r, FCA_ACC_READ_CACHE);
    a.write_cache = u16(r, FCA_ACC_WRITE_CACHE);
    a.not_usable = u8(r, FCA_ACC_NOT_USABLE) != 0;
    a.flags = u32(r, FCA_ACC_FLAGS);
    a.error = u16(r, FCA_ACC_ERROR);
    a.memory = u16(r, FCA_ACC_MEMORY);
    a.batteries = u16(r, FCA_ACC_BATTERIES);
    a.charged = u16(r, FCA_ACC_CHARGED);
    a.read_errors = u16(r, FCA_ACC_READ_ERRORS);
    a.write_errors = u16(r, FCA_ACC_WRITE_ERRORS);
    a.failed_batteries = u16(r, FCA_ACC_FAILED_BATT);
    return a;
}

// A reply of zeros parses to an event whose empty() is true, which the change scan takes as the
// end of the queue.
fca_event fca_parse_event(const std::vector<uint8_t> &r) {
    return {u16(r, FCA_EVT_CLASS), u16(r, FCA_EVT_SUBCLASS), u16(r, FCA_EVT_DETAIL), u8(r, FCA_EVT_OLD),
            u8(r, FCA_EVT_NEW)};
}

fca_subsys fca_parse_subsys(const std::vector<uint8_t> &r) {
    fca_subsys s;
    s.slot = u8(r, FCA_SUBSYS_SLOT);
    s.box_serial = fca_reply_text(r, FCA_SUBSYS_BOX_SERIAL, SUBSYS_TEXT_MAX);
    // The world wide name is 8 raw bytes and becomes 16 hex digits, while the serials around it
    // are already text.
    s.wwn = hex_at(r, FCA_SUBSYS_CTLR_WWN, 8);
    s.ctlr_serial = fca_reply_text(r, FCA_SUBSYS_CTLR_SERIAL, SUBSYS_TEXT_MAX);
    s.accel_serial = fca_reply_text(r, FCA_SUBSYS_ACCEL_SERIAL, SUBSYS_TEXT_MAX);
    s.system = board_at(r, FCA_SUBSYS_SYSTEM_BOARD);
    s.power = board_at(r, FCA_SUBSYS_POWER_BOARD);
    s.scsi = board_at(r, FCA_SUBSYS_SCSI_BOARD);
    s.fan = board_at(r, FCA_SUBSYS_FAN_BOARD);
    const size_t supply[2] = {FCA_SUBSYS_SUPPLY1, FCA_SUBSYS_SUPPLY2};
    // Each supply is laid out as a board with two firmware bytes behind it, major then minor.
    for (int i = 0; i < 2; ++i) {
        s.supply[i] = board_at(r, supply[i]);
        s.supply_fw[i][0] = u8(r, supply[i] + SUPPLY_FIRMWARE);
        s.supply_fw[i][1] = u8(r, supply[i] + SUPPLY_FIRMWARE + 1);
    }
    return s;
}

// A page of zeros, as a failed read leaves it, shows the fan as neither installed nor failed.
fca_page_item fca_parse_fan_page(const std::vector<uint8_t> &p) { return {u8(p, FCA_PG_FAN_STATE)}; }

void fca_parse_power_page(const std::vector<uint8_t> &p, fca_page_item out[2]) {
    out[0] = {u8(p, FCA_PG_SUPPLY1)};
    out[1] = {u8(p, FCA_PG_SUPPLY2)};
}

// Each sensor takes four bytes: flags, current, limit, hysteresis. The third one (i = 2) starts 8
// bytes after the first. The caller provides room for all three.
void fca_parse_temp_page(const std::vector<uint8_t> &p, fca_sensor out[3]) {
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = FCA_PG_SENSOR1 + 4 * i;
        out[i] = {{u8(p, at)}, u8(p, at + 1), u8(p, at + 2), u8(p, at + 3)};
    }
}

fca_backplane_page fca_parse_backplane_page(const std::vector<uint8_t> &p) {
    return {u8(p, FCA_PG_BAYS), u8(p, FCA_PG_DUPLEX)};
}

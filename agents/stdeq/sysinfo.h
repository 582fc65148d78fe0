// The system information objects' inventory: identification of the
// machine, ROM dates, security and port-control settings, form factor and
// the server system id, read from CMOS, the BIOS area, firmware variables,
// ROM calls, the ROM System Information Table and SMBIOS into sinfo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/obj.h"
#include "common/objkit.h"

using sinfo_k = kit_kind<"stdeq", "sinfo">;

// sinfo in obj_list, or none before it is made.
kit_object<sinfo_k> sinfo_obj();

int inventory_service_number();
int inventory_product();     // -1 when CMOS byte 0x24 cannot be read
int inventory_rom_dates();
int flash_rom_support();
int inventory_security();    // -1 when CMOS byte 0x24 or 0x13 cannot be read
int form_factor_setup();
int inventory_board_ids();

// The capability mask of machine id `id` (bit 0x01 power-on password,
// 0x02 network server mode, 0x04 diskette boot control, 0x08 QuickLock
// password, 0x10 QuickBlank); -1 when no ROM date can be read.
int security_capabilities(int8_t id);
// The port-control chip of a system board product number: 0 none, 1..6;
// -1 when the port cannot be read back.
int port_chip_kind(uint16_t product);

// Room for a ROM date text: at most 11 characters and the NUL.
constexpr size_t ROM_DATE_TEXT = 12;
// The ROM date as "MM/DD/YYYY" (ROM table) or "MM/DD/YY" (BIOS date); 0, or
// -1 when neither can be read.
int rom_date_text(char out[ROM_DATE_TEXT]);
// The ROM date against month/day/two-digit year: 1 after, 0 equal, -1
// before, -2 when it cannot be read.
int rom_date_after(int month, int day, int yy);
// 0 when the date text is not before month/day/two-digit year, -1 when it is.
int rom_date_at_least(const char *text, int month, int day, int yy);
// The four-digit year of a two-digit ROM year: 1980 to 2079.
int rom_full_year(int yy);

// The board name of a 5-byte EISA id from the board-ID database.
std::string board_name_of_id(const uint8_t id[5]);
// The revision date text "MM/DD/YY" of packed month, day and year fields;
// always fits the 9-byte revision date items.
std::string revision_date_text(unsigned month, unsigned day, unsigned year);

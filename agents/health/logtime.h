// The packed time of the firmware's memory error logs (entry bytes 1-3):
// hour, day, month and a 7-bit year.
#pragma once

#include <cstdint>

inline int log_hour(const uint8_t t[3]) { return t[0] & 0x1F; }
inline int log_day(const uint8_t t[3]) { return (t[0] >> 5) | ((t[1] & 3) << 3); }
inline int log_month(const uint8_t t[3]) { return (t[1] >> 2) & 0x0F; }
// 0 to 127 as packed.
inline int log_year(const uint8_t t[3]) { return (t[1] >> 6) | ((t[2] & 0x1F) << 2); }
// Four digits: 0 to 79 are 2000 on, 80 to 127 the 1900s.
inline int log_full_year(const uint8_t t[3]) { return log_year(t) <= 79 ? log_year(t) + 2000 : log_year(t) + 1900; }

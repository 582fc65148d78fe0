// What a physical drive error log entry means: a text and a description
// code chosen from the entry's sense code or CAM status through two fixed
// tables. Codes 1 to 11 name the eleven texts, 12 an unlisted sense code,
// 13 an unlisted CAM status, 256 a listed code without a text.
#pragma once

#include <cstdint>
#include <string>

struct error_description {
    std::string text;
    int code;
};

// From the sense code (entry byte 6).
error_description sense_code_description(uint8_t sense_code);
// From a CAM error's status (entry byte 3), falling back on the sense code
// for the statuses that carry sense data.
error_description cam_status_description(uint8_t cam_status, uint8_t sense_code);

// The whole text of a file ("" when it cannot be read), for tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_text_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

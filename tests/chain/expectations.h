// The demo's expectations as data: what the bundled scenarios imply, one
// line each, read from "platform/scenarios/<scenario>.expect". A line is
//
//   OBJECT TYPE VALUE         a GET of OBJECT answers TYPE and VALUE
//   OBJECT TYPE ~PATTERN      ... a value the pattern (ECMAScript) finds
//   set OBJECT TYPE VALUE     a SET that must be taken
//   refuse OBJECT TYPE VALUE  a SET that must be refused
//   file PATH PATTERN         a line of the file (under the root) matches
//   lacks PATH PATTERN        no line of the file matches
//   include FILE              the lines of FILE (beside this one)
//
// OBJECT is a dotted OID or a MIB object name with its index
// ("vrnHeMibRevMinor.0"); TYPE is INTEGER, Counter32, Gauge32, Timeticks,
// STRING, Hex-STRING or OID. A STRING value may be quoted (to keep leading
// blanks); a Hex-STRING value is its bytes in hex. Blank lines and lines
// starting with "#" are comments.
#pragma once

#include <string>
#include <vector>

namespace snmptest {
struct Var;
}

struct expectation {
    enum kind_t { value, set, refuse, file_has, file_lacks } kind = value;
    std::string where;    // "FILE:LINE"
    std::string object;   // as written
    std::string oid;      // dotted, without a leading dot
    std::string path;     // the file kinds: a path under the root
    std::string type;
    std::string text;     // the value, or the pattern
    bool pattern = false;
};

// The lines of `file` and of the files it includes; throws
// std::runtime_error naming the line it could not read.
std::vector<expectation> read_expectations(const std::string &file);

// The dotted OID of "NAME[.INDEX...]" or of a dotted OID ("" when the name is
// in no MIB group of the catalogue).
std::string resolve_oid(const std::string &object);

// A value as GET answered it.
struct observed {
    std::string type;   // as the expectation writes it, or the exception's name
    std::string text;   // decimal, the string's bytes, or the dotted OID
    std::string hex;    // a string's bytes in hex ("07 E8 ...")
};
observed describe(const snmptest::Var &var);

// "" when `seen` is what `e` (a value line) expects; else what was seen.
std::string mismatch(const expectation &e, const observed &seen);

/*
 * Turns expectation lines into records and compares them with what a GET answered.
 * read_expectations walks a file and its includes through read_into, which resolves each object to
 * an OID and compiles each pattern once, so that a mistake in the data shows while reading and not
 * while comparing. describe renders an answered variable in the spelling the records use, and
 * mismatch then compares the two as text. The file kinds are only parsed here, as mismatch is for
 * value lines.
 */
#include "chain/expectations.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "mib/catalogue.h"
#include "snmp/client.h"

namespace {

// The names must stay spelled as describe writes them, because mismatch compares them as text.
// Hex-STRING is the exception: describe reports such a value as STRING and fills in its hex form.
const char *const TYPES[] = {"INTEGER", "Counter32", "Gauge32", "Timeticks", "STRING", "Hex-STRING", "OID"};

bool known_type(const std::string &t) {
    for (const char *k : TYPES)
        if (t == k) return true;
    return false;
}

bool dotted_oid(const std::string &s) { return mib_cat_parse_oid(s).len > 0; }

// Upper-case hex bytes, one blank between them.
std::string normal_hex(const std::string &text) {
    // Reading word by word collapses runs of blanks, so "07  e8" becomes "07 E8", the form
    // describe gives. Digits are not checked, and a lone "7" stays "7".
    std::istringstream in(text);
    std::string out;
    for (std::string byte; in >> byte;) {
        for (char &c : byte) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += (out.empty() ? "" : " ") + byte;
    }
    return out;
}

// Appends to out in reading order, with included lines standing where their include line stood.
// The first bad line ends the reading with an exception.
void read_into(const std::string &file, std::vector<expectation> &out, int depth) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        const std::string where = file + ":" + std::to_string(n);
        auto bad = [&](const std::string &why) { return std::runtime_error(where + ": " + why); };
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (first == "include") {
            // The top file has depth 0, so includes may go down to depth 5. The limit also ends a
            // file that includes itself.
            if (depth > 4) throw bad("includes nest too deep");
            const std::string included = (std::filesystem::path(file).parent_path() / rest).string();
            // Tried here so that the error names the line with the include.
            if (!std::ifstream(included)) throw bad(included + " cannot be read");
            read_into(included, out, depth + 1);
            continue;
        }
        expectation e;
        e.where = where;
        if (first == "file" || first == "lacks") {
            e.kind = first == "file" ? expectation::file_has : expectation::file_lacks;
            std::istringstream r(rest);
            r >> e.path;
            std::getline(r >> std::ws, e.text);
            if (e.path.empty() || e.text.empty()) throw bad("wants a path and a pattern");
            e.pattern = true;
            // Built only for its exception: a malformed pattern throws regex_error, which
            // read_expectations catches.
            std::regex check(e.text);
            out.push_back(e);
            continue;
        }
        if (first == "set" || first == "refuse") {
            e.kind = first == "set" ? expectation::set : expectation::refuse;
            // Shifts the words by one: "set X.0 INTEGER 5" leaves "X.0" in first and "INTEGER 5"
            // in rest, so the code below reads it like a value line.
            std::istringstream r(rest);
            r >> first;
            std::getline(r >> std::ws, rest);
        }
        e.object = first;
        e.oid = resolve_oid(first);
        if (e.oid.empty()) throw bad("no object " + first);
        std::istringstream r(rest);
        r >> e.type;
        if (!known_type(e.type)) throw bad("no type " + e.type);
        // Drops just the one character after the type, so further blanks belong to the value. With
        // nothing after the type the text stays empty.
        std::getline(r.ignore(1), e.text);
        // In a set or refuse line a leading "~" is part of the value.
        if (e.kind == expectation::value && !e.text.empty() && e.text[0] == '~') {
            e.pattern = true;
            e.text.erase(0, 1);
            std::regex check(e.text);
        } else if (e.text.size() >= 2 && e.text.front() == '"' && e.text.back() == '"') {
            e.text = e.text.substr(1, e.text.size() - 2);
        }
        // Lets ".1.3.6" and "1.3.6" mean the same value; a pattern is left as written.
        if (e.type == "OID" && !e.pattern && !e.text.empty() && e.text[0] == '.') e.text.erase(0, 1);
        if ((e.kind != expectation::value) && e.type != "INTEGER" && e.type != "STRING")
            throw bad("a set takes INTEGER or STRING");
        out.push_back(e);
    }
}

}  // namespace

std::vector<expectation> read_expectations(const std::string &file) {
    std::vector<expectation> out;
    try {
        read_into(file, out, 0);
    } catch (const std::regex_error &e) {
        throw std::runtime_error(file + ": a pattern does not parse: " + e.what());
    }
    return out;
}

std::string resolve_oid(const std::string &object) {
    // A dotted OID comes back without its leading dot. Otherwise the first dot splits name and
    // index: "vrnHeMibRevMinor.0" gives "vrnHeMibRevMinor" and ".0". The index keeps its dot so
    // that it can be appended directly to the object's OID.
    std::string s = object[0] == '.' ? object.substr(1) : object;
    if (dotted_oid(s)) return s;
    const size_t dot = s.find('.');
    const std::string name = s.substr(0, dot), index = dot == std::string::npos ? "" : s.substr(dot);
    if (!index.empty() && !dotted_oid(index.substr(1))) return "";
    for (const mib_cat_group *g : mib_catalogue) {
        // Items without an OID are passed over, and the first match in catalogue order wins. A
        // group's unserved objects resolve too, so an expectation can name them.
        for (const mib_cat_kind &k : g->kinds)
            for (const mib_cat_item &it : k.items)
                if (it.oid && name == it.name) return it.oid + index;
        for (const mib_cat_def &d : g->unserved)
            if (name == d.name) return d.oid + index;
    }
    return "";
}

observed describe(const snmptest::Var &v) {
    observed o;
    auto is = [&o](const char *type, std::string text) {
        o.type = type;
        o.text = std::move(text);
    };
    switch (v.type) {
    case ASN_INTEGER: is("INTEGER", std::to_string(v.number)); break;
    // The cast prints the low 32 bits as unsigned: a number held as -1 reads 4294967295.
    case ASN_COUNTER: is("Counter32", std::to_string(static_cast<uint32_t>(v.number))); break;
    case ASN_GAUGE: is("Gauge32", std::to_string(static_cast<uint32_t>(v.number))); break;
    case ASN_TIMETICKS: is("Timeticks", std::to_string(static_cast<uint32_t>(v.number))); break;
    case ASN_OBJECT_ID: is("OID", snmptest::dotted(v.objid)); break;
    case ASN_OCTET_STR: {
        is("STRING", v.octets);
        char b[4];
        // The unsigned char keeps bytes from 80 up at two digits; a negative char would widen to
        // FFFFFFE8 and be cut by the buffer.
        for (unsigned char c : v.octets) {
            std::snprintf(b, sizeof b, "%02X", c);
            o.hex += (o.hex.empty() ? "" : " ") + std::string(b);
        }
        break;
    }
    // The exceptions carry names that known_type rejects, so no expectation read from a file can
    // match them.
    case SNMP_NOSUCHOBJECT: is("noSuchObject", ""); break;
    case SNMP_NOSUCHINSTANCE: is("noSuchInstance", ""); break;
    case SNMP_ENDOFMIBVIEW: is("endOfMibView", ""); break;
    default: is("type", std::to_string(v.type)); break;
    }
    return o;
}

std::string mismatch(const expectation &e, const observed &seen) {
    const bool hex = e.type == "Hex-STRING";
    const bool type_ok = seen.type == e.type || (hex && seen.type == "STRING");
    const std::string &got = hex ? seen.hex : seen.text;
    // A pattern may match anywhere in the value, so it needs ^ and $ to cover the whole. For
    // Hex-STRING it searches the upper-case hex text; only a plain hex value is normalised first.
    bool value_ok = e.pattern ? std::regex_search(got, std::regex(e.text)) : got == (hex ? normal_hex(e.text) : e.text);
    if (type_ok && value_ok) return "";
    return type_ok ? e.type + " " + got : seen.type + " " + got;
}

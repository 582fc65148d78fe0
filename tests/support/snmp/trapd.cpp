/*
 * Runs the machine's snmptrapd as a child process and turns its log back into structured traps.
 * The constructor writes a configuration that prints a trap as one line, with "|" between the
 * header fields and tabs between the variables, and traps() splits the lines by that same format,
 * so the two must change together. The log file is the only link between daemon and test: traps()
 * rereads it from the start on each call, and wait_for() polls traps() until enough have come.
 */
#include "snmp/trapd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "snmp/daemon.h"
#include "snmp/snmpd.h"
#include "text_file.h"

namespace snmptest {

namespace fs = std::filesystem;

namespace {

// True when some socket is bound to 127.0.0.1:port (UDP), as the kernel
// lists it; looking does not disturb the daemon that is about to bind.
bool udp_port_bound(uint16_t port) {
    std::ifstream in("/proc/net/udp");
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", port);
    for (std::string line; std::getline(in, line);)
        if (line.find(want) != std::string::npos) return true;
    return false;
}

// Empty fields are kept, since traps() finds the header fields by position: "a||b" gives three
// parts, and an empty string gives one empty part.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

// "OID = TYPE: VALUE"; a value printed without a type (an empty string is
// printed as "") has type "".
Varbind parse_varbind(const std::string &text) {
    Varbind v;
    const size_t eq = text.find(" = ");
    v.oid = text.substr(0, eq);
    std::string rest = eq == std::string::npos ? "" : text.substr(eq + 3);
    const size_t colon = rest.find(": ");
    // A value that starts with a quote has no type, so a ": " inside its text must not be taken
    // for the end of one.
    if (colon != std::string::npos && rest.compare(0, 1, "\"") != 0) {
        v.type = rest.substr(0, colon);
        rest = rest.substr(colon + 2);
    }
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    v.value = rest;
    return v;
}

}  // namespace

std::vector<uint8_t> Varbind::octets() const {
    std::vector<uint8_t> out;
    if (type == "Hex-STRING") {
        std::istringstream in(value);
        for (std::string byte; in >> byte;) out.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    } else {
        out.assign(value.begin(), value.end());
    }
    return out;
}

TrapReceiver::TrapReceiver() {
    char tmpl[] = "/tmp/vlxtrapd.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    fs::create_directories(dir_ + "/persist");
    // One line per trap: the trap's fields, then the variables apart by tabs.
    std::ofstream(dir_ + "/snmptrapd.conf") << "disableAuthorization yes\n"
                                            << "format print1 TRAP %a|%N|%w|%q|%u|%V\t%v\\n\n";
    // A port free when chosen may be taken before the receiver binds it.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start_once()) return;
    // The log is read before its directory goes. The removal has to happen here, because the
    // destructor does not run for a constructor that throws.
    const std::string text = log();
    fs::remove_all(dir_);
    throw std::runtime_error("snmptrapd did not start:\n" + text);
}

bool TrapReceiver::start_once() {
    port_ = free_udp_port();
    const std::string conf = dir_ + "/snmptrapd.conf", traps = dir_ + "/traps.log", log_path = dir_ + "/daemon.log";
    const std::string endpoint = "udp:" + address();
    // With -f the daemon stays in the foreground, so pid_ is the receiver itself and waitpid below
    // can tell that it ended. -On prints the numeric OIDs that Varbind promises.
    pid_ = spawn_daemon({"/usr/sbin/snmptrapd", "-f", "-C", "-c", conf, "-n", "-On", "-Lf", traps, endpoint}, log_path,
                        dir_ + "/persist");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
        int status;
        // An early end, such as a port lost to another process, is reaped here; pid_ is cleared
        // because the number may be reused.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (udp_port_bound(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

TrapReceiver::~TrapReceiver() {
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string TrapReceiver::log() const { return read_text_file(dir_ + "/daemon.log") + read_text_file(dir_ + "/traps.log"); }

void TrapReceiver::stop() { stop_daemon(pid_); }

std::vector<ReceivedTrap> TrapReceiver::traps() const {
    std::vector<ReceivedTrap> out;
    std::istringstream in(read_text_file(dir_ + "/traps.log"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("TRAP ", 0) != 0) continue;
        const auto fields = split(line.substr(5), '|');
        if (fields.size() < 6) continue;
        ReceivedTrap t;
        t.agent = fields[0];
        t.enterprise = fields[1];
        t.generic = std::stoi(fields[2]);
        // Takes what follows the last dot, so ".12" and "6.12" both give 12; without a dot, npos +
        // 1 wraps to 0 and the whole field is read.
        t.specific = std::stoi(fields[3].substr(fields[3].rfind('.') + 1));
        t.community = fields[4];
        // The variables may hold "|" themselves.
        std::string vars = fields[5];
        for (size_t i = 6; i < fields.size(); ++i) vars += "|" + fields[i];
        // The format puts a tab before the variables, so the first part is empty and is dropped.
        for (const auto &v : split(vars, '\t'))
            if (!v.empty()) t.vars.push_back(parse_varbind(v));
        out.push_back(t);
    }
    return out;
}

bool TrapReceiver::wait_for(size_t n, int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (traps().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A last look counts traps that came during the final sleep, and makes a wait of 0 ms check
    // once.
    return traps().size() >= n;
}

}  // namespace snmptest

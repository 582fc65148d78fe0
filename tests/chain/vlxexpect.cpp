// vlxexpect: checks a running chain against expectation files (see
// expectations.h), in their order: each value is awaited (objects appear as
// the agents poll), each set made, each file line looked for. Prints every
// expectation not met.
//
//   vlxexpect --agent 127.0.0.1:PORT --root DIR [--wait SECONDS] FILE...
//
// Exit status 0 when all were met, 1 when one was not, 2 when a file could
// not be read.
#include <chrono>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "chain/expectations.h"
#include "snmp/client.h"

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

namespace {

constexpr const char *USAGE = "usage: vlxexpect --agent 127.0.0.1:PORT --root DIR [--wait SECONDS] FILE...\n";

// Whether a line of the file matches.
bool file_matches(const std::string &path, const std::string &pattern) {
    std::ifstream in(path);
    const std::regex re(pattern);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, re)) return true;
    return false;
}

snmptest::Var set_var(const expectation &e) {
    const snmptest::Oid oid = snmptest::parse_oid(e.oid);
    return e.type == "INTEGER" ? snmptest::Var::integer(oid, std::stol(e.text)) : snmptest::Var::string(oid, e.text);
}

}  // namespace

int main(int argc, char **argv) {
    std::string agent, root;
    std::chrono::seconds wait = 60s;
    std::vector<expectation> all;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "-h" || a == "--help") {
                std::cout << USAGE;
                return 0;
            }
            if (a == "--agent" && i + 1 < argc) agent = argv[++i];
            else if (a == "--root" && i + 1 < argc) root = argv[++i];
            else if (a == "--wait" && i + 1 < argc) wait = std::chrono::seconds(std::stoi(argv[++i]));
            else if (a.rfind("--", 0) == 0) throw std::runtime_error("unknown option " + a);
            else for (expectation &e : read_expectations(a)) all.push_back(e);
        }
        if (agent.empty() || root.empty() || all.empty()) throw std::runtime_error("nothing to check");
    } catch (const std::exception &e) {
        std::cerr << "vlxexpect: " << e.what() << "\n" << USAGE;
        return 2;
    }
    snmptest::Client reader(agent, "public", 2000, 1), writer(agent, "private", 30000, 0);
    int unmet = 0;
    for (const expectation &e : all) {
        // Once one expectation has not come true, the others get one look each.
        const auto until = steady::now() + (unmet ? 0s : wait);
        std::string failure;
        switch (e.kind) {
        case expectation::value:
            for (;;) {
                snmptest::Response r = reader.get({snmptest::parse_oid(e.oid)});
                failure = !r.answered ? "no answer" : r.vars.empty() ? "an error" : mismatch(e, describe(r.vars[0]));
                if (failure.empty() || steady::now() >= until) break;
                std::this_thread::sleep_for(100ms);
            }
            if (!failure.empty())
                failure = e.object + ": expected " + e.type + (e.pattern ? " ~" : " ") + e.text + ", got " + failure;
            break;
        case expectation::set:
        case expectation::refuse: {
            snmptest::Response r = writer.set({set_var(e)});
            const bool taken = r.answered && r.errstat == 0;
            if (!r.answered) failure = "no answer to the set of " + e.object;
            else if (taken != (e.kind == expectation::set))
                failure = e.object + ": a set of " + e.text + (taken ? " was taken" : " was refused");
            break;
        }
        case expectation::file_has:
            while (!file_matches(root + "/" + e.path, e.text) && steady::now() < until) std::this_thread::sleep_for(100ms);
            if (!file_matches(root + "/" + e.path, e.text)) failure = e.path + " has no line like /" + e.text + "/";
            break;
        case expectation::file_lacks:
            if (file_matches(root + "/" + e.path, e.text)) failure = e.path + " has a line like /" + e.text + "/";
            break;
        }
        if (!failure.empty()) {
            std::cerr << e.where << ": " << failure << "\n";
            ++unmet;
        }
    }
    std::cout << all.size() - unmet << " of " << all.size() << " expectations met\n";
    return unmet ? 1 : 0;
}

// vlxexpect: checks a running chain against expectation files (see
// expectations.h), in their order: the values and file lines between two
// sets are awaited together (objects appear as the agents poll), each set
// is made in its place. Prints every expectation not met.
//
//   vlxexpect --agent 127.0.0.1:PORT --root DIR [--wait SECONDS] FILE...
//
// Exit status 0 when all were met, 1 when one was not, 2 when a file could
// not be read.
#include <algorithm>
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
    // What is wrong with a value or file line now ("" when it holds).
    auto look = [&](const expectation &e) -> std::string {
        const std::string path = root + "/" + e.path;
        switch (e.kind) {
        case expectation::value: {
            snmptest::Response r = reader.get({snmptest::parse_oid(e.oid)});
            std::string got = !r.answered ? "no answer" : r.vars.empty() ? "an error" : mismatch(e, describe(r.vars[0]));
            return got.empty() ? "" : e.object + ": expected " + e.type + (e.pattern ? " ~" : " ") + e.text + ", got " + got;
        }
        case expectation::file_has:
            return file_matches(path, e.text) ? "" : e.path + " has no line like /" + e.text + "/";
        case expectation::file_lacks:
            return file_matches(path, e.text) ? e.path + " has a line like /" + e.text + "/" : "";
        default:
            return "";
        }
    };
    int unmet = 0;
    auto report = [&](const expectation &e, const std::string &failure) {
        std::cerr << e.where << ": " << failure << "\n";
        ++unmet;
    };
    // The values and files between two sets are awaited together, until
    // `wait` after the start (objects come with the agents' polls), and for
    // a few seconds at least after a set.
    const auto deadline = steady::now() + wait;
    for (size_t i = 0; i < all.size();) {
        const expectation &e = all[i];
        if (e.kind == expectation::set || e.kind == expectation::refuse) {
            snmptest::Response r = writer.set({set_var(e)});
            const bool taken = r.answered && r.errstat == 0;
            if (!r.answered) report(e, "no answer to the set of " + e.object);
            else if (taken != (e.kind == expectation::set))
                report(e, e.object + ": a set of " + e.text + (taken ? " was taken" : " was refused"));
            ++i;
            continue;
        }
        size_t j = i;
        while (j < all.size() && all[j].kind != expectation::set && all[j].kind != expectation::refuse) ++j;
        std::vector<std::string> failures(j - i, "?");
        const auto until = std::max(deadline, steady::now() + 5s);
        for (bool pending = true; pending;) {
            pending = false;
            for (size_t k = i; k < j; ++k)
                if (!failures[k - i].empty()) pending = !(failures[k - i] = look(all[k])).empty() || pending;
            if (!pending || steady::now() >= until) break;
            std::this_thread::sleep_for(200ms);
        }
        for (size_t k = i; k < j; ++k)
            if (!failures[k - i].empty()) report(all[k], failures[k - i]);
        i = j;
    }
    std::cout << all.size() - unmet << " of " << all.size() << " expectations met\n";
    return unmet ? 1 : 0;
}

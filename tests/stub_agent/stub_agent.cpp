// Stub agent for the tests: runs the common agent main loop around a few
// registry objects with settable items and raises traps on demand. Built
// once per family (stub_agent_server, stub_agent_storage); its program name
// (what it sends in C_CONNECT) is argv[0] after its last "/".
//
// Options: the common ones (-h, -p secs, -s OK|NOT_OK, -t OK|NOT_OK, -i),
// plus -g DIR (group directory under the registry root, default "stub"),
// -c FILE (command file, see below) and -k KIND (repeatable, see below).
//
// Objects, in this order in obj_list (name: item position name type access):
//   DIR/stub_info
//     0 stubPollCount  UNSIGNED RD     polls done so far
//     1 stubLabel      STRING 16 RD/WR no callback; starts "initial"
//     2 stubLevel      SIGNED  RD/WR   callback: refuses negative values in
//                                      both phases, stores in phase 2 (file rewritten)
//     3 stubPollFreq   SIGNED  RD/WR   callback: refuses negative values,
//                                      phase 2 calls set_poll_period (file rewritten)
//     4 stubMemo       STRING 16 WR    callback: stores in phase 2 and gives 5,
//                                      so the file is not rewritten
//     5 stubSerial     STRING 16 RD    callback (never reached); "SN-0001"
//     6 stubLocked     SIGNED  RD/WR   state DISABLED, callback (never reached)
//     7 stubBytes      RAW 8   RD/WR   no callback
//   DIR/stub_row.1, DIR/stub_row.2
//     0 stubRowIndex   SIGNED  RD      the row's index
//     1 stubRowStatus  SIGNED  RD/WR   no callback; starts 2
// Every callback logs "stub: callback NAME phase P value V\n".
//
// -k DIR/OBJECT[.I1...] adds an object of that kind of the MIB catalogue
// (include/mib), named with the index values given (none for a scalar
// kind), its items in catalogue order with their access and state and no
// callbacks; its values are those of fill_kind_values (tests/catalogue_obj.h):
// numbers 1000 * the first index value + the item's position, texts the
// item's name. The last index value may be a range FIRST:LAST, which adds
// one object per value. Its file is written at start and when a set
// changes it, and removed at the end.
//
// Command file: at each poll, when FILE exists, the stub reads it, removes
// it and runs its lines in order (write it elsewhere and rename it into
// place, so that a poll never sees half of it):
//   trap ID OBJ ITEMS TEXT  send_trap with trap id ID; OBJ an object name
//                           (DIR/stub_info) or "-" for none; ITEMS item
//                           positions joined by "," or "-" for none; TEXT
//                           the rest of the line
//   object NAME ITEM...     writes the object DIR/NAME (replacing one of
//                           that name) for traps to carry; each ITEM is
//                           MIBNAME=TYPE:VALUE with TYPE unsigned, signed,
//                           string (no blanks), raw (hex digits) or oid
//   sleep MS                the poll lasts MS milliseconds more (signals do
//                           not cut it short)
//   end                     the poll gives 1, which ends the agent
// SIGUSR1 makes the loop poll at once instead of at the next alarm, so a
// test can have its command file read without waiting.
//
// Log lines on standard error: "stub: poll N start\n" and "stub: poll N
// done\n" around each poll,
// "stub: trap ID result R\n" for each trap, "stub: object NAME result R\n"
// for each object written, "stub: stop\n" in agent_stop.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/agent.h"
#include "common/agentcli.h"
#include "common/agentgroup.h"
#include "common/catobj.h"
#include "common/log.h"
#include "common/obj.h"
#include "common/objkit.h"
#include "common/paths.h"
#include "common/registry.h"
#include "catalogue_obj.h"

queue_t obj_list = nullptr;

namespace {

// The stub's own object kinds: no MIB definition serves them, so they are
// defined here rather than in the catalogue.
constexpr mib_cat_item info_items[] = {
    {"stubPollCount", nullptr, UNSIGNED, 4, RD},
    {"stubLabel", nullptr, STRING, 16, RDWR},
    {"stubLevel", nullptr, SIGNED, 4, RDWR},
    {"stubPollFreq", nullptr, SIGNED, 4, RDWR},
    {"stubMemo", nullptr, STRING, 16, WR},
    {"stubSerial", nullptr, STRING, 16, RD},
    {"stubLocked", nullptr, SIGNED, 4, RDWR, 0, 0, DISABLED},
    {"stubBytes", nullptr, RAW, 8, RDWR},
};
constexpr mib_cat_kind info_kind = {"stub", "stub_info", 0, info_items};
constexpr mib_cat_item row_items[] = {
    {"stubRowIndex", nullptr, SIGNED, 4, RD},
    {"stubRowStatus", nullptr, SIGNED, 4, RDWR},
};
constexpr mib_cat_kind row_kind = {"stub", "stub_row", 1, row_items};

using info_k = kit_own_kind<info_kind>;
using row_k = kit_own_kind<row_kind>;
constexpr info_k::number POLL_COUNT = "stubPollCount", POLL_FREQ = "stubPollFreq";
constexpr info_k::text LABEL = "stubLabel", SERIAL = "stubSerial";
constexpr row_k::number ROW_INDEX = "stubRowIndex", ROW_STATUS = "stubRowStatus";

// Everything the stub keeps between polls.
struct stub_state {
    agent_group group{"stub"};
    std::string command_file;
    std::vector<std::string> kind_objects;  // the -k arguments
    kit_object<info_k> info;
};
stub_state &stub() {
    static stub_state s;
    return s;
}

int32_t int_value(const void *value, int len) {
    int32_t v = 0;
    std::memcpy(&v, value, len < 4 ? len : 4);
    return v;
}

void log_callback(const mib_item *item, int phase, const void *value, int len) {
    if (item->type == STRING)
        log_printf(stderr, "stub: callback %s phase %d value %s\n", item->name, phase,
                   static_cast<const char *>(value));
    else
        log_printf(stderr, "stub: callback %s phase %d value %d\n", item->name, phase, int_value(value, len));
}

int level_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    log_callback(item, phase, value, len);
    int32_t v = int_value(value, len);
    if (v < 0) return -1;
    if (phase == 2) std::memcpy(item_value(item), &v, sizeof v);
    return 0;
}

int pollfreq_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    log_callback(item, phase, value, len);
    int32_t v = int_value(value, len);
    if (v < 0) return -1;
    if (phase == 2) {
        set_poll_period(v);
        std::memcpy(item_value(item), &poll_period, sizeof(int32_t));
    }
    return 0;
}

int memo_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    log_callback(item, phase, value, len);
    if (phase == 2) {
        char *dst = static_cast<char *>(item_value(item));
        std::memset(dst, 0, item->max_size);
        std::memcpy(dst, value, len < item->max_size ? len : item->max_size - 1);
    }
    return 5;
}

// Attached to items that the library must refuse before any callback.
int never_set_action(int phase, mib_obj *, mib_item *item, const void *value, int len) {
    log_callback(item, phase, value, len);
    return 0;
}

int make_info() {
    // The callbacks in item order.
    static constexpr set_callback callbacks[] = {nullptr,          nullptr,          level_set_action,
                                                 pollfreq_set_action, memo_set_action, never_set_action,
                                                 never_set_action, nullptr};
    const kit_object<info_k> info(
        cat_create_obj(&obj_list, info_k::kind, stub().group.path("stub_info").c_str(), 0, callbacks));
    if (!info) return -1;
    info.set_text(LABEL, "initial");
    info.set_text(SERIAL, "SN-0001");
    info.set(POLL_FREQ, poll_period);
    stub().info = info;
    return log_data(info.obj());
}

int make_row(int index) {
    const std::string path = stub().group.path(("stub_row." + std::to_string(index)).c_str());
    const kit_object<row_k> row(cat_create_obj(&obj_list, row_k::kind, path.c_str()));
    if (!row) return -1;
    row.set(ROW_INDEX, index);
    row.set(ROW_STATUS, 2);
    return log_data(row.obj());
}

// The objects of one -k argument; -1 when it names no catalogue kind or
// an object cannot be made.
int make_kind_objects(const std::string &arg) {
    std::string name = arg;
    int first = 0, last = 0;
    bool range = false;
    size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
        size_t dot = name.rfind('.', colon);
        if (dot == std::string::npos) return -1;
        first = std::atoi(name.substr(dot + 1, colon - dot - 1).c_str());
        last = std::atoi(name.substr(colon + 1).c_str());
        name = name.substr(0, dot);
        range = true;
    }
    const mib_cat_kind *kind = mib_cat_kind_of(name);
    if (!kind) {
        log_printf(stderr, "stub: no catalogue kind for %s\n", arg.c_str());
        return -1;
    }
    for (int i = first; i <= last; ++i) {
        std::string instance = range ? name + "." + std::to_string(i) : name;
        std::string path = registry_root() + "/" + instance;
        mib_obj *obj = cat_create_obj(&obj_list, *kind, path.c_str());
        if (!obj) return -1;
        fill_kind_values(obj);
        if (log_data(obj) != 0) return -1;
    }
    return 0;
}

void on_usr1(int) { poll_due = 1; }

// Sleeps the whole time even when signals arrive.
void sleep_ms(long ms) {
    struct timespec left {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

// One item of an "object" command: its name, type and value bytes.
struct object_item {
    std::string name;
    int type;
    std::vector<unsigned char> value;
};

bool parse_item_value(const std::string &word, object_item *out) {
    const size_t eq = word.find('='), colon = word.find(':', eq);
    if (eq == std::string::npos || colon == std::string::npos) return false;
    out->name = word.substr(0, eq);
    const std::string type = word.substr(eq + 1, colon - eq - 1), value = word.substr(colon + 1);
    out->value.clear();
    if (type == "unsigned" || type == "signed") {
        const uint32_t v = type == "signed" ? uint32_t(std::strtol(value.c_str(), nullptr, 10))
                                            : uint32_t(std::strtoul(value.c_str(), nullptr, 10));
        out->type = type == "signed" ? SIGNED : UNSIGNED;
        out->value.resize(4);
        std::memcpy(out->value.data(), &v, 4);
    } else if (type == "string" || type == "oid") {
        out->type = type == "oid" ? OID : STRING;
        out->value.assign(value.begin(), value.end());
        out->value.push_back(0);
    } else if (type == "raw") {
        out->type = RAW;
        for (size_t i = 0; i + 1 < value.size(); i += 2)
            out->value.push_back(static_cast<unsigned char>(std::strtoul(value.substr(i, 2).c_str(), nullptr, 16)));
    } else {
        return false;
    }
    return true;
}

// The "object" command: 0 written, -1 not.
int write_object(const std::string &name, const std::vector<object_item> &items) {
    const agent_group &group = stub().group;
    const std::string full = group.name() + "/" + name;
    if (mib_obj *old = find_obj(&obj_list, 0, full.c_str())) delete_obj(&obj_list, old, 0);
    unsigned size = 0;
    for (const auto &i : items) size += static_cast<unsigned>(i.value.size());
    mib_obj *obj = create_obj(&obj_list, next_obj_key(), group.path(name.c_str()).c_str(), 0, size,
                              static_cast<unsigned>(items.size()));
    if (!obj) return -1;
    unsigned char *at = obj_data(obj);
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i].value.empty()) std::memcpy(at, items[i].value.data(), items[i].value.size());
        define_item(static_cast<int>(i), &obj_items(obj)[i], items[i].name.c_str(),
                    static_cast<int>(items[i].value.size()), items[i].type, RD, ENABLED, at, nullptr);
        at += items[i].value.size();
    }
    return log_data(obj);
}

std::vector<int> parse_items(const std::string &text) {
    std::vector<int> items;
    if (text == "-") return items;
    std::stringstream in(text);
    std::string one;
    while (std::getline(in, one, ',')) items.push_back(std::atoi(one.c_str()));
    return items;
}

// Runs the command file; 1 when it asks the agent to end.
int run_commands() {
    const std::string &command_file = stub().command_file;
    if (command_file.empty()) return 0;
    std::ifstream in(command_file);
    if (!in) return 0;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    unlink(command_file.c_str());
    int end = 0;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "trap") {
            int id = 0;
            std::string obj_name, item_text;
            words >> id >> obj_name >> item_text;
            std::string text;
            std::getline(words >> std::ws, text);
            mib_obj *obj = obj_name == "-" ? nullptr : find_obj(&obj_list, 0, obj_name.c_str());
            std::vector<int> items = parse_items(item_text);
            int rc = send_trap(obj, items.empty() ? nullptr : items.data(), static_cast<int>(items.size()),
                               text.c_str(), id);
            log_printf(stderr, "stub: trap %d result %d\n", id, rc);
        } else if (verb == "object") {
            std::string name, word;
            words >> name;
            std::vector<object_item> items;
            bool ok = !name.empty();
            while (ok && words >> word) {
                object_item item;
                ok = parse_item_value(word, &item);
                items.push_back(item);
            }
            log_printf(stderr, "stub: object %s result %d\n", name.c_str(), ok ? write_object(name, items) : -1);
        } else if (verb == "sleep") {
            long ms = 0;
            words >> ms;
            sleep_ms(ms);
        } else if (verb == "end") {
            end = 1;
        }
    }
    return end;
}

int take_group(const char *arg) {
    stub().group = agent_group(arg);
    return 0;
}
int take_command_file(const char *arg) {
    stub().command_file = arg;
    return 0;
}
int take_kind(const char *arg) {
    stub().kind_objects.push_back(arg);
    return 0;
}

constexpr agent_option own_options[] = {
    {'g', true, take_group},
    {'c', true, take_command_file},
    {'k', true, take_kind},
};
constexpr const char *own_usage[] = {
    "  -g arg : group directory\n",
    "  -c arg : command file\n",
    "  -k arg : object of a catalogue kind (DIR/OBJECT[.INDEX...][:LAST])\n",
};
const agent_cmdline cmdline = {.own_usage = own_usage, .own = own_options};

}  // namespace

int init_agent(int argc, char **argv) {
    if (agent_read_options(cmdline, argc, argv) != 0) return -1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_usr1;
    sigaction(SIGUSR1, &sa, nullptr);

    stub().group.create();
    if (make_info() != 0) return -1;
    for (int i = 1; i <= 2; ++i)
        if (make_row(i) != 0) return -1;
    for (const std::string &k : stub().kind_objects)
        if (make_kind_objects(k) != 0) return -1;
    return 0;
}

int get_data() {
    const kit_object<info_k> &info = stub().info;
    const auto polls = uint32_t(info.get(POLL_COUNT)) + 1;
    info.set(POLL_COUNT, int32_t(polls));
    log_printf(stderr, "stub: poll %u start\n", polls);
    log_data(info.obj());
    int end = run_commands();
    log_printf(stderr, "stub: poll %u done\n", polls);
    return end;
}

int agent_stop() {
    delete_obj(&obj_list, nullptr, 0);
    stub().group.remove();
    log_printf(stderr, "stub: stop\n");
    return 0;
}

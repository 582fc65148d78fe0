// snapshot_<agent>: what one agent leaves behind over a few polls on the
// simulated platform, printed so that the outputs of two builds can be
// compared with diff. A refactoring that changes no behaviour changes none
// of it. Not a test: tests/tools/snapshot-compare runs it on two builds.
//
// The agent runs in this process, unconnected, as its program does
// (agent_init, then get_data once per poll, then agent_stop), under a
// private VLX_ROOT with the stand-in mail program, the board-ID database
// (as the demo installs them) and a copy of a scenario, bundled or given;
// --change and --edit alter it after the first polls. SIGALRM is ignored
// after the start: the polls are made here. Printed for the start, each
// poll and the stop: the file events in order (inotify), the files added,
// changed or removed, the mail sent (traps mailed while unconnected), the
// journal lines of the simulated platform, and the agent's stderr and
// stdout. At the end: every file under the root, with its mode, size and a
// 64-bit FNV-1a hash, and its bytes in hex with --hex.
//
// Fixed by the run, so that two runs of one build print the same:
// - the clock: the scenario's "clock": {"now": ...} is --now at the start
//   and moves on by --step seconds (default: the agent's poll period) each
//   poll; TZ is UTC;
// - the board's pass-through queue ("crqd": {"passthru"}) is emptied: its
//   child would relay to the machine's SNMP daemon, whose answer and timing
//   are not ours. The child still starts; it idles and is killed at the end;
// - the root is one whose family key path (queue and shared segment keys)
//   no queue or segment on the machine uses, so the agent neither connects
//   to nor attaches what another run made. It is made before the start.
// Normalised:
// - the private root's name: "<root>" in texts, the same-length
//   "/tmp/vlxsnap.XXXXXX/root" in file bytes;
// - log lines: the time stamp and the "host prog[pid]: " prefix are cut;
// - journal lines: their "pid" is dropped ("child": true when another
//   process wrote the line), in the journal file's listing too;
// - object files: an owner mailbox equal to this process id reads 0 (the
//   listing says "mbox=pid");
// - "*.pid" files holding a number (or nothing yet): "<pid>\n";
// - temporary files of the atomic write (".<name>.XXXXXX"): their events
//   are not shown (the rename onto the name is), and a left-over one is
//   listed as ".<name>.XXXXXX"; the mail files under tmp/ are not shown.
// Not seen: events inside a directory made during the same step (its files
// show in the step's changes); what the pass-through child relays.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/stdeq/boardid.h"
#include "common/agent.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/segment.h"
#include "family.h"
#include "fake_mail.h"
#include "obj_image.h"
#include "platform/platform.h"
#include "platform/sim_inspect.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char *ROOT_TEMPLATE = "/tmp/vlxsnap.XXXXXX";
constexpr const char *ROOT_PLACEHOLDER = "/tmp/vlxsnap.XXXXXX/root";
constexpr int ROOT_ATTEMPTS = 64;
constexpr long DEFAULT_NOW = 1709647629;  // 2024-03-05 14:07:09 UTC

// Where the tool's own complaints go: stderr as it was before the capture.
int complaints = STDERR_FILENO;

struct options {
    std::string scenario = SNAPSHOT_SCENARIO;
    int polls = 4, more = 2;
    std::string change;                  // a scenario replacing the first after `polls`
    std::vector<std::string> edits;      // "/json/pointer=value", applied after `polls`
    long now = DEFAULT_NOW;
    long step = -1;                      // -1: the agent's poll period
    bool hex = false;
    std::vector<std::string> agent_args{"-p", "30"};
};

[[noreturn]] void fail(const std::string &why) {
    dprintf(complaints, "snapshot_%s: %s\n", SNAPSHOT_PROGRAM, why.c_str());
    std::exit(2);
}

[[noreturn]] void usage(const char *why) {
    dprintf(complaints,
                 "%s\nusage: snapshot_%s [--scenario NAME|FILE] [--polls N] [--change NAME|FILE]\n"
                 "       [--edit /pointer=JSON]... [--more M] [--now SECONDS] [--step SECONDS] [--hex]\n"
                 "       [-- agent options (default: -p 30)]\n",
                 why, SNAPSHOT_PROGRAM);
    std::exit(2);
}

options parse(int argc, char **argv) {
    options o;
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc) usage("an option lacks its value");
        return argv[++i];
    };
    auto number = [&](int &i) -> long {
        const std::string v = value(i);
        char *end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || n < 0) usage("not a number");
        return n;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenario") o.scenario = value(i);
        else if (a == "--polls") o.polls = int(number(i));
        else if (a == "--more") o.more = int(number(i));
        else if (a == "--change") o.change = value(i);
        else if (a == "--edit") o.edits.push_back(value(i));
        else if (a == "--now") o.now = number(i);
        else if (a == "--step") o.step = number(i);
        else if (a == "--hex") o.hex = true;
        else if (a == "--") {
            o.agent_args.assign(argv + i + 1, argv + argc);
            break;
        } else usage(("unknown option " + a).c_str());
    }
    if (o.change.empty() && o.edits.empty()) o.more = 0;
    return o;
}

// A bundled scenario by name ("healthy-server"), or a file.
json load_scenario(const std::string &name) {
    std::string path = name;
    if (name.find('/') == std::string::npos) {
        path = std::string(VLX_SOURCE_DIR) + "/platform/scenarios/" + name;
        if (!name.ends_with(".json")) path += ".json";
    }
    std::ifstream in(path);
    if (!in) fail("cannot read the scenario " + path);
    return json::parse(in);
}

void apply_edit(json &doc, const std::string &edit) {
    const size_t eq = edit.find('=');
    if (edit.empty() || edit[0] != '/' || eq == std::string::npos) usage(("bad edit " + edit).c_str());
    doc[json::json_pointer(edit.substr(0, eq))] = json::parse(edit.substr(eq + 1));
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t fnv1a(const std::string &bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

// Journal lines without their pid.
std::string journal_text(const std::string &raw) {
    std::istringstream in(raw);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        json e = json::parse(line, nullptr, false);
        if (!e.is_discarded()) {
            if (e.value("pid", 0) != getpid()) e["child"] = true;
            e.erase("pid");
            line = e.dump();
        }
        out += line + "\n";
    }
    return out;
}

// log_data's temporary name: "." + the object's name + "." + 6 characters.
bool temp_name(const std::string &name) {
    return name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.';
}

struct entry {
    char type;
    unsigned mode;
    std::string bytes;  // normalised content of a regular file, link target of a link
    std::string note;
    std::string line() const {
        char head[64];
        if (type != 'f') {
            std::snprintf(head, sizeof head, "%c %04o", type, mode);
            return std::string(head) + (type == 'l' ? " -> " + bytes : "");
        }
        std::snprintf(head, sizeof head, "f %04o %6zu %016llx", mode, bytes.size(),
                      static_cast<unsigned long long>(fnv1a(bytes)));
        return std::string(head) + (note.empty() ? "" : " " + note);
    }
    bool operator==(const entry &o) const { return type == o.type && mode == o.mode && bytes == o.bytes; }
};

class snapshot {
public:
    explicit snapshot(options o) : opt_(std::move(o)) {}
    int run();

private:
    void make_root();
    void install_files() const;
    void write_scenario(json doc, long now);
    void capture_output();
    void watch_tree(const std::string &rel);
    std::map<std::string, entry> listing() const;
    entry describe(const fs::path &p, const std::string &rel) const;
    void step(const std::string &label, int rc);
    std::string events();
    std::string file_changes();
    std::string new_bytes(const std::string &path, size_t &offset) const;
    std::string log_lines(const std::string &text) const;
    std::string text(const std::string &s) const { return replace_all(s, root_, "<root>"); }
    void stop_children() const;
    void print_final();

    options opt_;
    std::string dir_, root_, scenario_path_, out_;
    json doc_;
    int saved_stdout_ = -1, inotify_ = -1;
    std::map<int, std::string> watches_;
    std::map<std::string, entry> files_;
    size_t mail_at_ = 0, journal_at_ = 0, err_at_ = 0, std_at_ = 0;
};

void snapshot::make_root() {
    for (int attempt = 0; attempt < ROOT_ATTEMPTS; ++attempt) {
        std::string tmpl = ROOT_TEMPLATE;
        if (!mkdtemp(tmpl.data())) fail("mkdtemp failed");
        dir_ = tmpl;
        root_ = dir_ + "/root";
        setenv("VLX_ROOT", root_.c_str(), 1);
        const std::string key_path = vlx_path(QUEUE_KEY_PATH);
        fs::create_directories(key_path);
        const key_t queue_key = ftok(key_path.c_str(), QUEUE_PROJECT);
        bool free = queue_key != -1 && msgget(queue_key, 0) == -1 && errno == ENOENT;
        if (FAMILY_IS_SERVER && free) {
            const key_t seg_key = seheshm_key();
            free = seg_key != -1 && shmget(seg_key, 0, 0) == -1 && errno == ENOENT;
        }
        if (free) {
            install_files();
            return;
        }
        fs::remove_all(dir_);
    }
    fail("no root whose keys are free");
}

// What an installation puts under the root besides the programs, as the
// demo does: the stand-in mail program and the board-ID database.
void snapshot::install_files() const {
    install_fake_mail(root_);
    if (!FAMILY_IS_SERVER) return;
    const std::string db = vlx_path(BOARDID_FILE);
    fs::create_directories(fs::path(db).parent_path());
    fs::copy_file(std::string(VLX_SOURCE_DIR) + "/agents/stdeq/vrnbssa.txt", db);
}

void snapshot::write_scenario(json doc, long now) {
    doc["clock"]["now"] = now;
    if (doc.contains("crqd") && doc["crqd"].is_object()) doc["crqd"]["passthru"] = json::array();
    const std::string tmp = scenario_path_ + ".tmp";
    std::ofstream(tmp) << doc.dump(1);
    fs::rename(tmp, scenario_path_);
}

// The agent's stdout and stderr go to files beside the root; the listing
// goes to the saved stdout at the end.
void snapshot::capture_output() {
    std::fflush(nullptr);
    saved_stdout_ = dup(STDOUT_FILENO);
    complaints = dup(STDERR_FILENO);
    const int out = open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (saved_stdout_ < 0 || complaints < 0 || out < 0 || err < 0) fail("cannot capture the agent's output");
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
}

constexpr uint32_t WATCHED = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB;

void snapshot::watch_tree(const std::string &rel) {
    const std::string path = rel.empty() ? root_ : root_ + "/" + rel;
    const int wd = inotify_add_watch(inotify_, path.c_str(), WATCHED | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return;
    watches_[wd] = rel;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(path, ec))
        if (e.is_directory() && !e.is_symlink()) watch_tree((rel.empty() ? "" : rel + "/") + e.path().filename().string());
}

entry snapshot::describe(const fs::path &p, const std::string &rel) const {
    struct stat st {};
    lstat(p.c_str(), &st);
    entry e{'?', unsigned(st.st_mode & 07777), {}, {}};
    if (S_ISDIR(st.st_mode)) e.type = 'd';
    else if (S_ISLNK(st.st_mode)) {
        e.type = 'l';
        std::error_code ec;
        e.bytes = text(fs::read_symlink(p, ec).string());
    } else if (S_ISFIFO(st.st_mode)) e.type = 'p';
    else if (S_ISSOCK(st.st_mode)) e.type = 's';
    else if (S_ISREG(st.st_mode)) {
        e.type = 'f';
        e.bytes = read_all(p);
        if (p == sim_journal_path()) e.bytes = journal_text(e.bytes);
        e.bytes = replace_all(e.bytes, root_, ROOT_PLACEHOLDER);
        int32_t mbox = 0;
        uint32_t size = 0;
        if (e.bytes.size() >= OBJ_HEADER_SIZE) {
            std::memcpy(&mbox, e.bytes.data() + offsetof(mib_obj, mbox), sizeof mbox);
            std::memcpy(&size, e.bytes.data() + offsetof(mib_obj, size), sizeof size);
        }
        if (size == e.bytes.size() && mbox == getpid()) {
            std::memset(e.bytes.data() + offsetof(mib_obj, mbox), 0, sizeof mbox);
            e.note = "mbox=pid";
        }
        if (rel.ends_with(".pid") && e.bytes.find_first_not_of("0123456789\n") == std::string::npos)
            e.bytes = "<pid>\n";
    }
    return e;
}

std::map<std::string, entry> snapshot::listing() const {
    std::map<std::string, entry> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root_, ec).string();
        const std::string name = it->path().filename().string();
        if (temp_name(name)) rel = rel.substr(0, rel.size() - 6) + "XXXXXX";
        out[rel] = describe(it->path(), rel);
    }
    return out;
}

std::string snapshot::events() {
    std::string out;
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
        const ssize_t n = read(inotify_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + at);
            at += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                out += "(events lost: queue overflow)\n";
                continue;
            }
            if (ev->mask & IN_IGNORED) {
                watches_.erase(ev->wd);
                continue;
            }
            auto w = watches_.find(ev->wd);
            if (w == watches_.end() || ev->len == 0) continue;
            const std::string name = ev->name;
            const std::string rel = (w->second.empty() ? "" : w->second + "/") + name;
            if (temp_name(name) || rel.starts_with("tmp/")) continue;
            const bool dir = ev->mask & IN_ISDIR;
            if (dir && (ev->mask & (IN_CREATE | IN_MOVED_TO))) watch_tree(rel);
            static const std::pair<uint32_t, const char *> kinds[] = {
                {IN_CREATE, "create"}, {IN_CLOSE_WRITE, "written"}, {IN_MOVED_TO, "renamed onto"},
                {IN_MOVED_FROM, "renamed away"}, {IN_DELETE, "removed"}, {IN_ATTRIB, "attributes"}};
            for (const auto &[bit, word] : kinds)
                if (ev->mask & bit) out += std::string(word) + (dir ? " dir " : " ") + rel + "\n";
        }
    }
    return out;
}

std::string snapshot::file_changes() {
    std::map<std::string, entry> now = listing();
    std::string out;
    for (const auto &[rel, e] : now) {
        auto was = files_.find(rel);
        if (was == files_.end()) out += "+ " + e.line() + " " + rel + "\n";
        else if (!(was->second == e)) out += "~ " + e.line() + " " + rel + "\n";
    }
    for (const auto &[rel, e] : files_)
        if (!now.count(rel)) out += "- " + rel + "\n";
    files_ = std::move(now);
    return out;
}

std::string snapshot::new_bytes(const std::string &path, size_t &offset) const {
    const std::string all = read_all(path);
    if (all.size() < offset) offset = 0;
    std::string fresh = all.substr(offset);
    offset = all.size();
    return fresh;
}


// The lines without log_printf's "%b %d %H:%M:%S " stamp and prefix.
std::string snapshot::log_lines(const std::string &raw) const {
    std::istringstream in(raw);
    std::string out;
    const std::string prefix = log_prefix();
    for (std::string line; std::getline(in, line);) {
        auto digit = [&](size_t i) { return i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ' '); };
        const bool stamped = line.size() >= 16 && std::isupper(static_cast<unsigned char>(line[0])) && line[3] == ' ' &&
                             digit(4) && digit(5) && line[6] == ' ' && line[9] == ':' && line[12] == ':' && line[15] == ' ';
        if (stamped) {
            line.erase(0, 16);
            if (line.starts_with(prefix)) line.erase(0, prefix.size());
        }
        out += text(line) + "\n";
    }
    return out;
}

void snapshot::step(const std::string &label, int rc) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ += "== " + label + ": " + std::to_string(rc) + "\n";
    const std::pair<const char *, std::string> parts[] = {
        {"events", events()},
        {"files", file_changes()},
        {"mail", text(new_bytes(root_ + "/mail.out", mail_at_))},
        {"journal", text(journal_text(new_bytes(sim_journal_path(), journal_at_)))},
        {"stderr", log_lines(new_bytes(dir_ + "/stderr", err_at_))},
        {"stdout", log_lines(new_bytes(dir_ + "/stdout", std_at_))},
    };
    for (const auto &[name, body] : parts)
        if (!body.empty()) out_ += std::string("-- ") + name + "\n" + body;
}

// The board's pass-through child, and any other child left: killed.
void snapshot::stop_children() const {
    const pid_t me = getpid();
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == me) {
            const pid_t child = std::stoi(name);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
}

void snapshot::print_final() {
    out_ += "== files after the polls\n";
    for (const auto &[rel, e] : files_) {
        out_ += e.line() + " " + rel + "\n";
        if (!opt_.hex || e.type != 'f') continue;
        for (size_t at = 0; at < e.bytes.size(); at += 16) {
            char line[96];
            int n = std::snprintf(line, sizeof line, "  %06zx ", at);
            std::string ascii;
            for (size_t i = at; i < at + 16 && i < e.bytes.size(); ++i) {
                const unsigned char c = e.bytes[i];
                n += std::snprintf(line + n, sizeof line - n, " %02x", c);
                ascii += std::isprint(c) ? char(c) : '.';
            }
            out_ += std::string(line) + std::string(3 * (16 - ascii.size()), ' ') + "  " + ascii + "\n";
        }
    }
}

int snapshot::run() {
    setenv("TZ", "UTC", 1);
    make_root();
    scenario_path_ = dir_ + "/scenario.json";
    setenv(PLAT_SCENARIO_ENV, scenario_path_.c_str(), 1);
    doc_ = load_scenario(opt_.scenario);
    json changed = opt_.change.empty() ? doc_ : load_scenario(opt_.change);
    for (const std::string &e : opt_.edits) apply_edit(changed, e);
    write_scenario(doc_, opt_.now);

    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) fail("inotify_init1 failed");
    watch_tree("");
    files_ = listing();
    out_ = "# " + std::string(SNAPSHOT_PROGRAM) + " on " + opt_.scenario + ": " + std::to_string(opt_.polls) +
           " polls";
    if (opt_.more) out_ += ", then " + (opt_.change.empty() ? std::string("edits") : opt_.change) + ": " +
                           std::to_string(opt_.more) + " polls";
    out_ += "\n";

    capture_output();
    std::vector<std::string> args{SNAPSHOT_PROGRAM};
    args.insert(args.end(), opt_.agent_args.begin(), opt_.agent_args.end());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    my_pid = getpid();
    agentlog_init(argv[0]);
    const int started = agent_init(int(args.size()), argv.data());
    std::signal(SIGALRM, SIG_IGN);
    alarm(0);
    step("start", started);
    if (agent_connected) fail("the agent connected to a Peer Manager's queue");
    const long period = opt_.step >= 0 ? opt_.step : poll_period;
    for (int i = 1; started == 0 && i <= opt_.polls + opt_.more; ++i) {
        write_scenario(i > opt_.polls ? changed : doc_, opt_.now + i * period);
        const int rc = get_data();
        step("poll " + std::to_string(i) + (i == opt_.polls + 1 ? " (changed)" : ""), rc);
        if (rc != 0) break;
    }
    print_final();
    const int stopped = agent_stop();
    step("stop", stopped);
    stop_children();

    std::fflush(nullptr);
    dup2(saved_stdout_, STDOUT_FILENO);
    std::fwrite(out_.data(), 1, out_.size(), stdout);
    std::fflush(stdout);
    fs::remove_all(dir_);
    return 0;
}

}  // namespace

int main(int argc, char **argv) { return snapshot(parse(argc, argv)).run(); }

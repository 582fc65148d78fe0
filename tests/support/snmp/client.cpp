/*
 * Sends SNMP v2c requests with the net-snmp library, turns its PDUs into plain values, encodes and
 * decodes single messages without a session, and runs command-line tools whose output it parses.
 * Outgoing variables pass through add_var and incoming ones through from_pdu, so both directions
 * share one mapping of types. A synchronous request goes through exchange, while send leaves its
 * answer to a callback that files it by request id until collect takes it out. The entry points
 * that use the library without a session, and the Client constructor, first call init_library.
 */
#include "snmp/client.h"
#include "snmp/program_dir.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace snmptest {

namespace {

// The library reads no configuration and keeps no state on disk; MIB files
// are not wanted either (numeric OIDs only).
const std::string &private_dir() {
    // Made here, so the library does not announce making it.
    static const program_dir dir("vlxsnmpclient", "cert_indexes");
    return dir.path();
}

// The environment and the options must be set before init_snmp, which is what reads them. The once
// flag lets every entry point call this without keeping track of who came first.
void init_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("MIBS", "", 1);
        setenv("SNMP_PERSISTENT_DIR", private_dir().c_str(), 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        init_snmp("vlxtest");
    });
}

// Copies element by element because the library's oid can be wider than 32 bits, so the two arrays
// cannot be assumed to share a layout.
std::vector<oid> to_netsnmp(const Oid &o) { return std::vector<oid>(o.begin(), o.end()); }

// Copies everything out of the variable, so the result outlives the PDU. Types without a case,
// such as null or the v2c exceptions like noSuchObject, come back with just their OID and type.
Var from_netsnmp(const netsnmp_variable_list *vb) {
    Var v;
    v.oid.assign(vb->name, vb->name + vb->name_length);
    v.type = vb->type;
    switch (vb->type) {
    case ASN_INTEGER:
        v.number = *vb->val.integer;
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        // These types are unsigned 32-bit values held in a long. Masking drops any sign extension:
        // where long has 64 bits, a stored -1 becomes 4294967295.
        v.number = static_cast<long>(static_cast<unsigned long>(*vb->val.integer) & 0xffffffffUL);
        break;
    case ASN_OCTET_STR:
        v.octets.assign(reinterpret_cast<const char *>(vb->val.string), vb->val_len);
        break;
    case ASN_OBJECT_ID:
        // val_len counts bytes, not sub-identifiers: 80 bytes with an 8-byte oid make 10 elements.
        v.objid.assign(vb->val.objid, vb->val.objid + vb->val_len / sizeof(oid));
        break;
    default:
        break;
    }
    return v;
}

// An error reply also counts as answered; callers must look at errstat to tell it from success.
Response from_pdu(const netsnmp_pdu *pdu) {
    Response r;
    r.answered = true;
    r.errstat = pdu->errstat;
    r.errindex = pdu->errindex;
    for (const netsnmp_variable_list *vb = pdu->variables; vb; vb = vb->next_variable) r.vars.push_back(from_netsnmp(vb));
    return r;
}

// The library copies the name and the value into the PDU, so the local buffers may go when this
// returns. Object identifier lengths are passed in bytes for the value but in elements for the
// name.
void add_var(netsnmp_pdu *pdu, const Var &v) {
    auto name = to_netsnmp(v.oid);
    switch (v.type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        long n = v.number;
        snmp_pdu_add_variable(pdu, name.data(), name.size(), static_cast<u_char>(v.type), &n, sizeof n);
        break;
    }
    case ASN_OCTET_STR:
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, v.octets.data(), v.octets.size());
        break;
    case ASN_OBJECT_ID: {
        auto value = to_netsnmp(v.objid);
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, value.data(), value.size() * sizeof(oid));
        break;
    }
    default:
        snmp_add_null_var(pdu, name.data(), name.size());
        break;
    }
}

}  // namespace

// A leading dot is dropped first, since it would yield an empty part on which std::stoul throws.
// Both ".1.3.6" and "1.3.6" give {1, 3, 6}, and empty text gives an empty Oid.
Oid parse_oid(const std::string &text) {
    Oid o;
    std::stringstream ss(text[0] == '.' ? text.substr(1) : text);
    std::string part;
    while (std::getline(ss, part, '.')) o.push_back(static_cast<uint32_t>(std::stoul(part)));
    return o;
}

std::string dotted(const Oid &o) {
    std::string s;
    for (size_t i = 0; i < o.size(); ++i) s += (i ? "." : "") + std::to_string(o[i]);
    return s;
}

// The type set by these makers decides which of number, octets and objid add_var reads when the
// variable is sent.
Var Var::integer(const Oid &oid, long v) { Var x; x.oid = oid; x.type = ASN_INTEGER; x.number = v; return x; }
Var Var::counter(const Oid &oid, unsigned long v) { Var x; x.oid = oid; x.type = ASN_COUNTER; x.number = static_cast<long>(v); return x; }
Var Var::gauge(const Oid &oid, unsigned long v) { Var x; x.oid = oid; x.type = ASN_GAUGE; x.number = static_cast<long>(v); return x; }
Var Var::timeticks(const Oid &oid, unsigned long v) { Var x; x.oid = oid; x.type = ASN_TIMETICKS; x.number = static_cast<long>(v); return x; }
Var Var::string(const Oid &oid, const std::string &v) { Var x; x.oid = oid; x.type = ASN_OCTET_STR; x.octets = v; return x; }
Var Var::object_id(const Oid &oid, const Oid &v) { Var x; x.oid = oid; x.type = ASN_OBJECT_ID; x.objid = v; return x; }

// Answers by request id. The library holds a pointer to this map for each outstanding request, so
// it must stay in place as long as the session is open.
struct Client::Async {
    std::map<int, Response> done;
};

namespace {
// Runs inside snmp_sess_read or snmp_sess_timeout. A timeout or other failure is filed as an empty
// Response, so collect stops waiting for it too. Returning 1 tells the library that the request is
// finished.
int async_arrived(int op, netsnmp_session *, int reqid, netsnmp_pdu *pdu, void *magic) {
    auto *done = static_cast<std::map<int, Response> *>(magic);
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE && pdu) (*done)[reqid] = from_pdu(pdu);
    else (*done)[reqid] = Response{};
    return 1;
}
}  // namespace

Client::Client(const std::string &address, const std::string &community, int timeout_ms, int retries) {
    init_library();
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    // The casts only satisfy the C interface: snmp_sess_open makes its own copies of the address
    // and community, so the session does not depend on the caller's strings.
    s.peername = const_cast<char *>(address.c_str());
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(community.c_str()));
    s.community_len = community.size();
    // The library counts in microseconds: 500 ms becomes 500000. The timeout applies to each try,
    // so retries lengthen the total wait.
    s.timeout = static_cast<long>(timeout_ms) * 1000;
    s.retries = retries;
    session_ = snmp_sess_open(&s);
    if (!session_) throw std::runtime_error("cannot open an SNMP session to " + address);
    async_ = new Async;
}

Client::~Client() {
    // The session closes before the map is deleted, because its outstanding requests still point
    // at the map.
    if (session_) snmp_sess_close(session_);
    delete async_;
}

// Blocks until an answer comes or the library gives up; without a usable answer the result is a
// default Response. The library takes over the request PDU, so only the reply is freed here.
Response Client::exchange(int command, const std::vector<Var> &vars, long non_repeaters, long max_repetitions) {
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    // In net-snmp these two fields are other names for errstat and errindex, so they are left
    // alone for the other commands.
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = non_repeaters;
        pdu->max_repetitions = max_repetitions;
    }
    for (const auto &v : vars) add_var(pdu, v);
    netsnmp_pdu *resp = nullptr;
    int rc = snmp_sess_synch_response(session_, pdu, &resp);
    Response r;
    if (rc == STAT_SUCCESS && resp) r = from_pdu(resp);
    if (resp) snmp_free_pdu(resp);
    return r;
}

namespace {
// Reads name variables without giving values; ASN_NULL sends them to the default branch of
// add_var.
std::vector<Var> null_vars(const std::vector<Oid> &oids) {
    std::vector<Var> vars;
    for (const auto &o : oids) {
        Var v;
        v.oid = o;
        v.type = ASN_NULL;
        vars.push_back(v);
    }
    return vars;
}
}  // namespace

Response Client::get(const std::vector<Oid> &oids) { return exchange(SNMP_MSG_GET, null_vars(oids)); }
Response Client::getnext(const std::vector<Oid> &oids) { return exchange(SNMP_MSG_GETNEXT, null_vars(oids)); }
Response Client::getbulk(int non_repeaters, int max_repetitions, const std::vector<Oid> &oids) {
    return exchange(SNMP_MSG_GETBULK, null_vars(oids), non_repeaters, max_repetitions);
}
Response Client::set(const std::vector<Var> &vars) { return exchange(SNMP_MSG_SET, vars); }

int Client::send_get(const std::vector<Oid> &oids) { return send(SNMP_MSG_GET, oids); }
int Client::send_getnext(const std::vector<Oid> &oids) { return send(SNMP_MSG_GETNEXT, oids); }

int Client::send(int command, const std::vector<Oid> &oids) {
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    for (const auto &v : null_vars(oids)) add_var(pdu, v);
    // The id is read before sending, because after a successful send the PDU belongs to the
    // library and may no longer be touched.
    int reqid = pdu->reqid;
    // A result of 0 means that the library did not take the PDU, so it is still ours to free.
    if (!snmp_sess_async_send(session_, pdu, async_arrived, &async_->done)) {
        snmp_free_pdu(pdu);
        throw std::runtime_error("cannot send an SNMP request");
    }
    return reqid;
}

// Answers to other requests that arrive meanwhile stay in the map, so requests may be collected in
// any order. An answer is handed out once, as it is erased on return. Running out of time gives an
// empty Response but does not cancel the request.
Response Client::collect(int request, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!async_->done.count(request)) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Response{};
        int fds = 0, block = 0;
        fd_set readable;
        FD_ZERO(&readable);
        struct timeval tv = {0, 0};
        snmp_sess_select_info(session_, &fds, &readable, &tv, &block);
        // Split because tv_usec must stay below one million: 2500000 microseconds left become 2 s
        // and 500000 us.
        struct timeval wait = {static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
        if (!block && timercmp(&tv, &wait, <)) wait = tv;
        int n = select(fds, &readable, nullptr, nullptr, &wait);
        // Reading lets the library match the reply and call async_arrived, which ends the loop.
        // When select sees nothing, the library gets its chance to resend or expire requests; if
        // select fails, the loop tries again until the deadline.
        if (n > 0) snmp_sess_read(session_, &readable);
        else if (n == 0) snmp_sess_timeout(session_);
    }
    Response r = async_->done[request];
    async_->done.erase(request);
    return r;
}

// Each step asks for the successor of the last OID returned. No answer or an error status also
// ends the walk, and the variables gathered so far are returned.
std::vector<Var> Client::walk(const Oid &root) {
    std::vector<Var> out;
    Oid at = root;
    for (;;) {
        Response r = getnext({at});
        if (!r.answered || r.errstat || r.vars.empty()) break;
        const Var &v = r.vars.front();
        if (v.type == SNMP_ENDOFMIBVIEW || v.oid.size() < root.size() ||
            !std::equal(root.begin(), root.end(), v.oid.begin()))
            break;
        out.push_back(v);
        at = v.oid;
    }
    return out;
}

namespace {

std::vector<uint8_t> encode(int command, const std::vector<Var> &vars, long reqid, const std::string &community) {
    init_library();
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = reqid;
    // Must be a heap copy, because snmp_free_pdu frees the community along with the PDU.
    pdu->community = static_cast<u_char *>(netsnmp_memdup(community.data(), community.size()));
    pdu->community_len = community.size();
    for (const Var &v : vars) add_var(pdu, v);
    size_t size = 65536, used = 0;
    // Comes from malloc because snmp_build receives the addresses of buffer and size and may
    // reallocate it.
    auto *buf = static_cast<u_char *>(malloc(size));
    const int rc = snmp_build(&buf, &size, &used, &s, pdu);
    snmp_free_pdu(pdu);
    // The library encodes backwards, from the end of the buffer.
    std::vector<uint8_t> out;
    // Uses the size as snmp_build left it. With size 65536 and 40 bytes used, the message is bytes
    // 65496 to 65535.
    if (rc == 0) out.assign(buf + size - used, buf + size);
    free(buf);
    if (rc != 0) throw std::runtime_error("snmp_build failed");
    return out;
}

}  // namespace

std::vector<uint8_t> encode_get(const std::vector<Oid> &oids, long reqid, const std::string &community) {
    return encode(SNMP_MSG_GET, null_vars(oids), reqid, community);
}

std::vector<uint8_t> encode_response(const std::vector<Var> &vars, long reqid, const std::string &community) {
    return encode(SNMP_MSG_RESPONSE, vars, reqid, community);
}

// Parses one message without a session. If parsing fails, the result is a default Response and
// command and reqid are left unwritten; either pointer may be null.
Response decode_message(const std::vector<uint8_t> &wire, int *command, long *reqid) {
    init_library();
    netsnmp_session s;
    snmp_sess_init(&s);
    // Allocated with calloc because snmp_free_pdu releases the structure itself, and zeroed so
    // that it can be freed even after a failed parse.
    auto *pdu = static_cast<netsnmp_pdu *>(calloc(1, sizeof(netsnmp_pdu)));
    std::vector<u_char> data(wire.begin(), wire.end());
    Response r;
    if (snmp_parse(nullptr, &s, pdu, data.data(), data.size()) == 0) {
        r = from_pdu(pdu);
        if (command) *command = pdu->command;
        if (reqid) *reqid = pdu->reqid;
    }
    snmp_free_pdu(pdu);
    return r;
}

namespace {

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

std::vector<ToolLine> parse_lines(const std::string &out) {
    std::vector<ToolLine> lines;
    std::stringstream ss(out);
    std::string line;
    while (std::getline(ss, line)) {
        auto eq = line.find(" = ");
        if (line.empty() || line[0] != '.' || eq == std::string::npos) continue;
        ToolLine t;
        t.oid = line.substr(1, eq - 1);
        std::string rest = line.substr(eq + 3);
        auto colon = rest.find(": ");
        if (colon != std::string::npos) {
            t.type = rest.substr(0, colon);
            t.value = rest.substr(colon + 2);
        } else {
            t.value = rest;
        }
        lines.push_back(t);
    }
    return lines;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string> &argv) {
    // Also makes the private directory before the fork, so the child only uses its path.
    init_library();
    // Output goes to files rather than pipes: the parent reads only after waitpid, and a child
    // filling a pipe would block forever.
    char out_tmpl[] = "/tmp/vlxtool.out.XXXXXX", err_tmpl[] = "/tmp/vlxtool.err.XXXXXX";
    int out = mkstemp(out_tmpl), err = mkstemp(err_tmpl);
    ToolRun run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        setenv("MIBS", "", 1);
        setenv("SNMP_PERSISTENT_DIR", private_dir().c_str(), 1);
        setenv("SNMPCONFPATH", private_dir().c_str(), 1);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 is the shell's status for a command not found. _exit
        // keeps the child from running the parent's exit handlers or flushing its copied stdio
        // buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The child's descriptors share their file offset with these, so after its writes the offset
    // stands at the end and must be rewound.
    lseek(out, 0, SEEK_SET);
    lseek(err, 0, SEEK_SET);
    run.out = read_all(out);
    run.err = read_all(err);
    close(out);
    close(err);
    unlink(out_tmpl);
    unlink(err_tmpl);
    run.lines = parse_lines(run.out);
    return run;
}

}  // namespace snmptest

// A small SNMPv2c manager for tests, on the SNMP library: GET, GETNEXT,
// GETBULK and SET with typed values, and the machine's command-line tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace snmptest {

using Oid = std::vector<uint32_t>;

Oid parse_oid(const std::string &dotted);  // "1.3.6..." or ".1.3.6..."
std::string dotted(const Oid &oid);        // "1.3.6..."

// One variable of a request or response. `type` is the ASN.1 tag
// (ASN_INTEGER, ASN_COUNTER, ASN_OCTET_STR, ASN_OBJECT_ID, or an exception
// such as SNMP_NOSUCHINSTANCE).
struct Var {
    Oid oid;
    int type = 0;
    long number = 0;     // the integer types
    std::string octets;  // OCTET STRING
    Oid objid;           // OBJECT IDENTIFIER

    static Var integer(const Oid &oid, long v);
    static Var counter(const Oid &oid, unsigned long v);
    static Var gauge(const Oid &oid, unsigned long v);
    static Var string(const Oid &oid, const std::string &v);
    static Var object_id(const Oid &oid, const Oid &v);
    static Var timeticks(const Oid &oid, unsigned long v);
};

struct Response {
    bool answered = false;  // false: no response within the client's time-out
    long errstat = 0;
    long errindex = 0;
    std::vector<Var> vars;
};

class Client {
public:
    // `address` as "127.0.0.1:PORT".
    explicit Client(const std::string &address, const std::string &community = "public",
                    int timeout_ms = 5000, int retries = 0);
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    Response get(const std::vector<Oid> &oids);
    Response getnext(const std::vector<Oid> &oids);
    Response getbulk(int non_repeaters, int max_repetitions, const std::vector<Oid> &oids);
    Response set(const std::vector<Var> &vars);

    // Sends a request without waiting; collect() waits for its response.
    int send_get(const std::vector<Oid> &oids);
    int send_getnext(const std::vector<Oid> &oids);
    Response collect(int request, int timeout_ms);

    // GETNEXT from `root` while the answers stay under it.
    std::vector<Var> walk(const Oid &root);

private:
    int send(int command, const std::vector<Oid> &oids);
    Response exchange(int command, const std::vector<Var> &vars, long non_repeaters = 0, long max_repetitions = 0);
    void *session_ = nullptr;
    struct Async;
    Async *async_ = nullptr;
};

// An SNMPv2c GET message for `oids` as it travels on the wire, encoded by
// the SNMP library, with request id `reqid`.
std::vector<uint8_t> encode_get(const std::vector<Oid> &oids, long reqid, const std::string &community = "public");
// A message on the wire decoded by the SNMP library; `answered` is false
// when it does not parse. `command` gets its PDU type, `reqid` its request id.
Response decode_message(const std::vector<uint8_t> &wire, int *command = nullptr, long *reqid = nullptr);
// An SNMPv2c response message with these variables and request id (the
// bytes a daemon would answer with).
std::vector<uint8_t> encode_response(const std::vector<Var> &vars, long reqid, const std::string &community = "public");

// A line of the command-line tools' output with -On: ".1.3... = TYPE: value".
struct ToolLine {
    std::string oid;  // without the leading dot
    std::string type;
    std::string value;
};

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<ToolLine> lines;
};

// Runs one of the machine's tools (snmpwalk, snmpbulkwalk, ...) with the
// environment the tests use (no MIB files, private persistent directory).
ToolRun run_tool(const std::vector<std::string> &argv);

}  // namespace snmptest

// The client of the local SNMP daemon: one SNMPv1 session, GETs of single
// variables.
#include "peer/traps/snmpclient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/vrnoid.h"
#include "peer/traps/snmpconf.h"

namespace {

char appname[32];
netsnmp_session *local_session = nullptr;

// Also the size of the name array in snmp_get_var; to_library_oid refuses longer OIDs, so its copy
// stays inside.
constexpr int MAX_GET_SUBIDS = 128;

// The request for `text` as the library's OID, false when it cannot be made.
bool to_library_oid(const char *text, oid *out, size_t *len) {
    vrn_oid *o = vrn_make_oid_from_dot(text);
    if (!o || o->len <= 0 || o->len > MAX_GET_SUBIDS) {
        vrn_free_oid(o);
        return false;
    }
    for (int i = 0; i < o->len; ++i) out[i] = o->ids[i];
    *len = size_t(o->len);
    vrn_free_oid(o);
    return true;
}

bool missing(u_char type) {
    return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

}  // namespace

int init_snmp_appname(const char *name) {
    // A null name is kept as "", which init_snmp_connection treats as not set.
    std::snprintf(appname, sizeof appname, "%s", name ? name : "");
    return 0;
}

const char *snmp_appname() { return appname; }

int init_snmp_connection(const char *peer, long timeout, int retries) {
    if (!appname[0]) {
        log_printf(stderr, "init_snmp_connection: init_snmp_appname () must be called first!\n");
        return -1;
    }
    // Closing first keeps a second call from leaking the old session. If the open below fails,
    // local_session is null and the GETs return SNMP_GET_FAILED.
    close_snmp_connection();
    netsnmp_session s;
    snmp_sess_init(&s);
    if (timeout >= 0) s.timeout = timeout;
    if (retries >= 0) s.retries = retries;
    s.version = SNMP_VERSION_1;
    init_snmp(appname);
    // snmp_open makes its own copy of the session and its strings, so the pointers need to last
    // only until that call.
    s.peername = const_cast<char *>(peer);
    // local_community() is empty until the configuration files have been read, so
    // find_community_string has to run before this for a configured community to be used.
    const char *community = *local_community() ? local_community() : "public";
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    s.community_len = std::strlen(community);
    local_session = snmp_open(&s);
    if (!local_session) {
        snmp_sess_perror("snmpget", &s);
        return -1;
    }
    return 0;
}

int init_snmp_connection_default(const char *peer) { return init_snmp_connection(peer, -1, -1); }

void close_snmp_connection() {
    if (local_session) snmp_close(local_session);
    // Makes a second close harmless and lets snmp_get_var see that no session is open.
    local_session = nullptr;
}

int snmp_get_var(const char *oid_text, snmp_pdu **response, int *snmp_err) {
    *response = nullptr;
    oid name[MAX_GET_SUBIDS];
    size_t name_len = 0;
    if (!to_library_oid(oid_text, name, &name_len)) {
        snmp_perror(oid_text);
        return SNMP_GET_FAILED;
    }
    if (!local_session) return SNMP_GET_FAILED;
    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
    if (!request) return SNMP_GET_FAILED;
    snmp_add_null_var(request, name, name_len);
    for (;;) {
        netsnmp_pdu *answer = nullptr;
        // The library takes over the request whether or not it can be sent, so no path here frees
        // it.
        int status = snmp_synch_response(local_session, request, &answer);
        *snmp_err = local_session->s_snmp_errno;
        if (status == STAT_TIMEOUT) return SNMP_GET_TIMEOUT;
        if (status != STAT_SUCCESS || !answer) {
            if (answer) snmp_free_pdu(answer);
            return SNMP_GET_FAILED;
        }
        if (answer->errstat == SNMP_ERR_NOERROR) {
            // These exception types arrive inside an answer without error status, so the variable
            // itself has to be looked at.
            if (!answer->variables || missing(answer->variables->type)) {
                snmp_free_pdu(answer);
                return SNMP_GET_NO_SUCH;
            }
            *response = answer;
            return SNMP_GET_OK;
        }
        // The request again without the failing variable, while one is left.
        request = snmp_fix_pdu(answer, SNMP_MSG_GET);
        // Freed only now, because snmp_fix_pdu builds the new request from the answer.
        snmp_free_pdu(answer);
        // The request carries one variable, so nothing is left once the failing one is removed: an
        // SNMPv1 noSuchName answer ends here, not as SNMP_GET_NO_SUCH.
        if (!request) return SNMP_GET_NO_RESPONSE;
    }
}

int snmp_get_int(const char *oid_text, long *value, int *snmp_err) {
    netsnmp_pdu *answer = nullptr;
    int r = snmp_get_var(oid_text, &answer, snmp_err);
    if (r != SNMP_GET_OK) return r;
    const netsnmp_variable_list *v = answer->variables;
    // TimeTicks are not in the list and give SNMP_GET_NO_SUCH. *value is written only on success.
    switch (v->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER:
        *value = *v->val.integer;
        break;
    default:
        r = SNMP_GET_NO_SUCH;
    }
    snmp_free_pdu(answer);
    return r;
}

int snmp_get_string(const char *oid_text, char *buf, size_t *size, int *snmp_err) {
    netsnmp_pdu *answer = nullptr;
    int r = snmp_get_var(oid_text, &answer, snmp_err);
    if (r != SNMP_GET_OK) return r;
    const netsnmp_variable_list *v = answer->variables;
    if (v->type == ASN_OCTET_STR) {
        // With *size 4, a 10-byte value copies 4 bytes and leaves *size at 4; a 3-byte value
        // copies up to 3 and sets it to 3.
        const size_t n = v->val_len < *size ? v->val_len : *size;
        for (size_t i = 0; i < n; ++i) {
            buf[i] = char(v->val.string[i]);
            // The NUL is stored before the loop stops. The size reported below is still the
            // value's full length, not the number of bytes copied.
            if (!buf[i]) break;
        }
        if (v->val_len < *size) *size = v->val_len;
    } else {
        r = SNMP_GET_NO_SUCH;
    }
    // The typed calls own the answer and free it on both outcomes, so their callers have nothing
    // to release.
    snmp_free_pdu(answer);
    return r;
}

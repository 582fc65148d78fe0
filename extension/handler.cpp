#include "extension/handler.h"

#include <exception>
#include <memory>
#include <optional>

#include "extension/peers.h"
#include "extension/reply.h"
#include "extension/request.h"
#include "extension/settings.h"
#include "extension/stats.h"
#include "extension/subtrees.h"

namespace ext {

namespace {

oid_vec oid_of(const netsnmp_variable_list *vb) { return oid_vec(vb->name, vb->name + vb->name_length); }

// Whether the next repetition of a GETBULK is sent ahead once this reply
// is in: only for a GETBULK whose call holds this one request (several
// would each want the one request a Peer Manager may have in flight).
struct ahead_request {
    bool bulk = false;
    uint16_t port = 0;
    uint64_t tag = 0;  // the daemon's transaction
    std::chrono::milliseconds wait{0};
};

// What an answer needs once the reply (or the time-out) comes.
struct pending_request {
    netsnmp_delegated_cache *cache;
    int mode;  // the mode the handler was called in
    oid_vec root;  // of the group's subtree
    ahead_request ahead;
};

void put_value(netsnmp_variable_list *vb, const answer_value &v) {
    switch (v.type) {
    case answer_value::INTEGER:
        snmp_set_var_typed_integer(vb, ASN_INTEGER, v.integer);
        break;
    case answer_value::COUNTER:
        snmp_set_var_typed_integer(vb, ASN_COUNTER, static_cast<uint32_t>(v.integer));
        break;
    case answer_value::OCTETS: {
        static const unsigned char none = 0;
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, v.octets.empty() ? &none : v.octets.data(), v.octets.size());
        break;
    }
    case answer_value::OBJECT_ID: {
        std::vector<oid> ids(v.objid.begin(), v.objid.end());
        static const oid none = 0;
        snmp_set_var_typed_value(vb, ASN_OBJECT_ID, ids.empty() ? reinterpret_cast<const u_char *>(&none)
                                                                : reinterpret_cast<const u_char *>(ids.data()),
                                 ids.size() * sizeof(oid));
        break;
    }
    }
}

void answer_get(netsnmp_agent_request_info *ri, netsnmp_request_info *r, const peer_reply *reply) {
    if (!reply) {
        netsnmp_set_request_error(ri, r, SNMP_ERR_GENERR);
        return;
    }
    // The error reply, and a value the daemon could not encode (which would
    // fail its whole response), fail this object alone.
    auto v = reply_value(*reply);
    if (!v) netsnmp_set_request_error(ri, r, SNMP_NOSUCHINSTANCE);
    else put_value(r->requestvb, *v);
}

void answer_getnext(netsnmp_agent_request_info *ri, netsnmp_request_info *r, const peer_reply *reply, const oid_vec &root) {
    if (!reply) {
        netsnmp_set_request_error(ri, r, SNMP_ERR_GENERR);
        return;
    }
    // The error reply, an object past this subtree, an answer that does not
    // come after the request (a damaged object; taken, the walk would never
    // end) or a value the daemon cannot encode: nothing more here; the
    // daemon goes on with the next subtree.
    auto v = reply_value(*reply);
    if (!v || !oid_has_prefix(reply->oid, root) || oid_compare(reply->oid, oid_of(r->requestvb)) <= 0) {
        r->requestvb->type = ASN_NULL;
        return;
    }
    std::vector<oid> name(reply->oid.begin(), reply->oid.end());
    snmp_set_var_objid(r->requestvb, name.data(), name.size());
    put_value(r->requestvb, *v);
}

void answer_set(netsnmp_agent_request_info *ri, netsnmp_request_info *r, const peer_reply *reply) {
    // The varbind keeps the value the manager sent; the echo only confirms.
    if (!reply) netsnmp_set_request_error(ri, r, SNMP_ERR_GENERR);
    else if (reply->value_type == EXT_VAL_ERROR)
        netsnmp_set_request_error(ri, r,
                                  reply->integer == EXT_SET_WRONG_TYPE ? SNMP_ERR_WRONGTYPE : SNMP_ERR_COMMITFAILED);
}

// Asks at once for the repetition the daemon will ask for next: the object
// after the one just answered, in this subtree.
void send_ahead(const netsnmp_request_info *r, const peer_reply *reply, const oid_vec &root, const ahead_request &ahead) {
    if (!ahead.bulk || r->repeat <= 0 || !reply || r->status != SNMP_ERR_NOERROR || r->requestvb->type == ASN_NULL)
        return;
    prefetch(ahead.port, getnext_request(reply->oid, root), ahead.tag, ahead.wait);
}

// Fills in the answer of request `r` of the daemon's call in mode `mode`.
void fill(netsnmp_agent_request_info *ri, netsnmp_request_info *r, int mode, const oid_vec &root, const peer_reply *reply,
          const ahead_request &ahead) {
    switch (mode) {
    case MODE_GET:
        answer_get(ri, r, reply);
        break;
    case MODE_GETNEXT:
        answer_getnext(ri, r, reply, root);
        send_ahead(r, reply, root, ahead);
        // A GETBULK reaches the handler as GETNEXT; once the handler has
        // returned, its next repetition follows from the varbind just
        // answered. (Within the handler the daemon's bulk helper does this.)
        if (ri->mode == MODE_GETBULK) netsnmp_bulk_to_next_fix_requests(r);
        break;
    default:
        answer_set(ri, r, reply);
        break;
    }
}

void answer(const pending_request &p, const peer_reply *reply) {
    netsnmp_delegated_cache *c = netsnmp_handler_check_cache(p.cache);
    if (!c) {
        // The daemon has finished with the request (its session went away).
        netsnmp_free_delegated_cache(p.cache);
        return;
    }
    c->requests->delegated = 0;
    fill(c->reqinfo, c->requests, p.mode, p.root, reply, p.ahead);
    netsnmp_free_delegated_cache(c);
}

void delegate(const subtree_group &g, netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
              netsnmp_agent_request_info *reqinfo, netsnmp_request_info *r, peer_request req,
              std::chrono::milliseconds wait, const ahead_request &ahead = {}) {
    netsnmp_delegated_cache *c = netsnmp_create_delegated_cache(handler, reginfo, reqinfo, r, nullptr);
    if (!c) {
        netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        return;
    }
    r->delegated = 1;
    pending_request p{c, reqinfo->mode, g.root, ahead};
    submit(g.port, std::move(req), wait, [p](const peer_reply *reply) { answer(p, reply); });
}

// A request whose reply the handler waits for itself, shared with the
// request's end, which may come while the handler waits or after.
struct waited_request {
    enum wait_state { WAITING, ENDED, DELEGATED, ABANDONED } state = WAITING;
    std::optional<peer_reply> reply;  // ENDED: what came (none: no reply)
    pending_request pending{};           // DELEGATED: where the answer goes
};

// Sends a GET or GETNEXT to the group's Peer Manager, or takes over the one
// sent ahead for it: as snmpd took the PDU in (extension/early.h), or as the
// GETBULK's repetition before was answered (send_ahead). While nothing else
// is queued for the Peer Manager, the handler waits up to the reply-poll
// bound for the reply and answers at once; otherwise, or when no reply came
// in that time, the request is delegated and answered when its reply comes.
// (A SET is always delegated: the Peer Manager asks the owning agent, which
// takes longer.)
void forward(const subtree_group &g, netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
             netsnmp_agent_request_info *reqinfo, netsnmp_request_info *r, peer_request req,
             std::chrono::milliseconds wait, const ahead_request &ahead) {
    const auto bound = settings().reply_poll;
    auto w = std::make_shared<waited_request>();
    peer_link::done_fn done = [w](const peer_reply *reply) {
        switch (w->state) {
        case waited_request::WAITING:
            w->state = waited_request::ENDED;
            if (reply) w->reply = *reply;
            break;
        case waited_request::DELEGATED:
            answer(w->pending, reply);
            break;
        default:
            break;
        }
    };
    ++wait_counts().forwarded;
    peer_link::ahead_kind sent_as{};
    bool claimed = claim(g.port, req, ahead.tag, done, &sent_as);
    if (claimed) {
        if (sent_as == peer_link::ahead_kind::EARLY) {
            ++wait_counts().claimed_early;
            DEBUGMSGTL(("vlxext", "group %u: the request was sent as the daemon took it in\n", g.id));
        } else {
            ++wait_counts().claimed_ahead;
            DEBUGMSGTL(("vlxext", "group %u: the repetition was asked for ahead\n", g.id));
        }
    } else {
        if (bound.count() == 0 || !may_wait(g.port)) {
            DEBUGMSGTL(("vlxext", "group %u: delegated without a wait\n", g.id));
            delegate(g, handler, reginfo, reqinfo, r, std::move(req), wait, ahead);
            return;
        }
        submit(g.port, std::move(req), wait, done);
    }
    if (bound.count() > 0) wait_in_handler(g.port, [&w] { return w->state == waited_request::ENDED; }, bound);
    if (w->state == waited_request::ENDED) {
        DEBUGMSGTL(("vlxext", "group %u: answered within the handler\n", g.id));
        fill(reqinfo, r, reqinfo->mode, g.root, w->reply ? &*w->reply : nullptr, ahead);
        return;
    }
    DEBUGMSGTL(("vlxext", "group %u: no reply within the handler's wait, delegated\n", g.id));
    netsnmp_delegated_cache *c = netsnmp_create_delegated_cache(handler, reginfo, reqinfo, r, nullptr);
    if (!c) {
        w->state = waited_request::ABANDONED;
        netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
        return;
    }
    r->delegated = 1;
    w->pending = pending_request{c, reqinfo->mode, g.root, ahead};
    w->state = waited_request::DELEGATED;
}

snmp_set_value set_value_of(const netsnmp_variable_list *vb) {
    snmp_set_value v;
    switch (vb->type) {
    case ASN_INTEGER:
        v.type = snmp_set_value::INTEGER;
        v.number = *vb->val.integer;
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
        v.type = snmp_set_value::UNSIGNED;
        v.number = *vb->val.integer;
        break;
    case ASN_OCTET_STR:
        v.type = snmp_set_value::OCTETS;
        v.octets.assign(vb->val.string, vb->val.string + vb->val_len);
        break;
    case ASN_OBJECT_ID:
        v.type = snmp_set_value::OBJECT_ID;
        v.objid.assign(vb->val.objid, vb->val.objid + vb->val_len / sizeof(oid));
        break;
    default:
        break;
    }
    return v;
}

// The checks of the first SET phase; nothing is sent yet.
int check_set(const subtree_group &g, const netsnmp_variable_list *vb) {
    if (!g.serving) return SNMP_ERR_NOTWRITABLE;
    if (vb->name_length > MAX_OID) return SNMP_ERR_NOCREATION;
    switch (check_set_value(set_value_of(vb))) {
    case set_check::OK:
        return SNMP_ERR_NOERROR;
    case set_check::WRONG_LENGTH:
        return SNMP_ERR_WRONGLENGTH;
    default:
        return SNMP_ERR_WRONGTYPE;
    }
}

int handle(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
           netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests) {
    auto &g = *static_cast<subtree_group *>(handler->myvoid);
    note_transaction(g, reqinfo->asp->pdu->transid);
    const auto request_wait = settings().request_wait;
    const auto set_wait = settings().set_wait;
    ahead_request ahead;
    ahead.bulk = reqinfo->asp->pdu->command == SNMP_MSG_GETBULK && requests && !requests->next;
    ahead.port = g.port;
    ahead.tag = static_cast<uint32_t>(reqinfo->asp->pdu->transid);
    ahead.wait = request_wait;
    switch (reqinfo->mode) {
    case MODE_GET:
        for (netsnmp_request_info *r = requests; r; r = r->next) {
            if (r->processed) continue;
            if (!g.serving) netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
            else if (r->requestvb->name_length > MAX_OID) netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
            else forward(g, handler, reginfo, reqinfo, r, get_request(oid_of(r->requestvb)), request_wait, ahead);
        }
        break;
    case MODE_GETNEXT:
        for (netsnmp_request_info *r = requests; r; r = r->next) {
            if (r->processed || !g.serving) continue;  // left empty: nothing here
            forward(g, handler, reginfo, reqinfo, r, getnext_request(oid_of(r->requestvb), g.root), request_wait,
                    ahead);
        }
        break;
    case MODE_SET_RESERVE1:
        for (netsnmp_request_info *r = requests; r; r = r->next) {
            int err = check_set(g, r->requestvb);
            if (err != SNMP_ERR_NOERROR) netsnmp_set_request_error(reqinfo, r, err);
        }
        break;
    case MODE_SET_ACTION:
        // The Peer Manager checks and carries out the SET within this one
        // request; it cannot be taken back afterwards.
        for (netsnmp_request_info *r = requests; r; r = r->next) {
            oid_vec name = oid_of(r->requestvb);
            delegate(g, handler, reginfo, reqinfo, r, set_request(name, set_value_of(r->requestvb)), set_wait);
        }
        break;
    case MODE_SET_FREE:
    case MODE_SET_UNDO:
        // The daemon drops the SET: the Peer Manager drops what it holds
        // pending. Nobody waits for its echo.
        if (g.serving && requests)
            submit(g.port, discard_request(oid_of(requests->requestvb)), request_wait, [](const peer_reply *) {});
        break;
    default:  // RESERVE2 and COMMIT: nothing to do
        break;
    }
    return SNMP_ERR_NOERROR;
}

}  // namespace

int group_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                  netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests) {
    // No exception may unwind into the daemon.
    try {
        return handle(handler, reginfo, reqinfo, requests);
    } catch (const std::exception &e) {
        snmp_log(LOG_ERR, "vlxext: %s\n", e.what());
        return SNMP_ERR_GENERR;
    }
}

}  // namespace ext

// The peer manager's use of the Net-SNMP client library.
//
// The SNMP master's configuration is read with the library's configuration
// reader: the handlers are registered for the file type "snmpd", and only that
// type's files ("snmpd.conf", "snmpd.local.conf" in each SNMPCONFPATH
// directory) are read, through read_config_files_of_type(). read_configs()
// would read every registered type again as well ("snmp.conf" and the
// application's own files) and run the library's post-read hooks a second
// time, so it is not used. Unknown-token warnings are off while reading: the
// file belongs to snmpd, which has far more keys than the few kept here.
#include "snmp_glue.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log.h"
#include "mib.h"

namespace {

// An application name longer than this is cut, while a community longer than its limit makes the
// whole line be ignored.
constexpr size_t APPNAME_MAX = 31;
constexpr size_t COMMUNITY_MAX = 64;
constexpr size_t TRAP_COMMUNITY_MAX = 63;
constexpr char DEFAULT_COMMUNITY[] = "public";
constexpr char CONFIG_TYPE[] = "snmpd";

std::string g_appname;
// Set just before init_snmp(), which must run only once in the process.
bool g_library_ready = false;
// The one session for local GETs. init_snmp_connection() replaces it, and null means not
// connected.
netsnmp_session *g_session = nullptr;

// What the configuration gave.
std::string g_community;
bool g_community_rw = false;
std::string g_trap_community;
// One trap destination. has_community keeps a line without a community apart from one that gives
// it, and trap_sinks() reports the former as a null pointer.
struct trap_sink {
    std::string host;
    bool has_community;
    std::string community;
};
std::vector<trap_sink> g_sinks;
// Counts the calls of find_community_string(); only the call that finds 0 reads the files.
int g_config_reads = 0;

bool g_handlers_registered = false;
bool g_reading = false;   // the handlers act only during our own read

// Keys bound to ignored_line(), so the reader finds a handler for them and nothing is kept.
const char *const IGNORED_KEYS[] = {
    "com2sec", "group", "view", "access", "sysLocation", "sysContact", "proc", "exec", "disk", "load",
    "engineBoots", "oldEngineID", "trap2sink", "informsink",
    // Further keys of the snmpd.conf Debian installs and of common setups.
    "sysName", "sysServices", "sysDescr", "sysObjectID", "master", "agentXSocket", "agentaddress",
    "rocommunity6", "rwcommunity6", "rouser", "rwuser", "createUser", "authtrapenable", "trapsess",
    "iquerySecName", "agentSecName", "defaultMonitors", "linkUpDownNotifications", "includeAllDisks",
    "extend", "pass", "pass_persist", "dontLogTCPWrappersConnects", "v1trapaddress",
};

// Options that each take one value, so trapsink_line() steps over two words for each.
const char *const TRAPSINK_OPTIONS[] = {"-profile", "-name", "-tag", "-s"};

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits at blanks only; quotes have no meaning here. Leading, trailing and repeated blanks yield
// no empty words, so a blank line gives an empty list.
std::vector<std::string> split_words(const char *text)
{
    std::vector<std::string> words;
    const char *p = text;
    for (;;) {
        while (*p != '\0' && is_blank(*p))
            ++p;
        if (*p == '\0')
            return words;
        const char *start = p;
        while (*p != '\0' && !is_blank(*p))
            ++p;
        words.emplace_back(start, static_cast<size_t>(p - start));
    }
}

// "rocommunity" / "rwcommunity": community [source [OID]]. The community
// serves the local GETs when the line admits every source, or the local host
// alone over the whole tree.
void community_line(const char *token, char *line)
{
    // The first line that qualifies wins: once g_community is filled, later lines change neither
    // it nor the read-write flag.
    if (!g_reading || !g_community.empty())
        return;
    const std::vector<std::string> words = split_words(line);
    if (words.empty() || words[0].size() > COMMUNITY_MAX)
        return;
    const bool local = words.size() == 1 ||
                       (words.size() == 2 && (words[1] == "127.0.0.1" || words[1] == "localhost"));
    if (!local)
        return;
    g_community = words[0];
    // One handler serves both keys, and the token tells which one the line used.
    g_community_rw = strcasecmp(token, "rwcommunity") == 0;
}

// "trapcommunity": community. A later line replaces an earlier one; an empty
// value is ignored.
void trap_community_line(const char *, char *line)
{
    if (!g_reading)
        return;
    // The rest of the line is one value, so blanks inside it are kept and only those at the two
    // ends are trimmed. split_words() would break such a text apart.
    const char *begin = line;
    while (*begin != '\0' && is_blank(*begin))
        ++begin;
    const char *end = begin + std::strlen(begin);
    while (end > begin && is_blank(end[-1]))
        --end;
    // A quoted value (the reader's syntax for texts with blanks) loses its
    // quotes; '""' is the empty value.
    if (end - begin >= 2 && (*begin == '"' || *begin == '\'') && end[-1] == *begin) {
        // Quotes go only as a matching pair: "my trap" in quotes becomes my trap, while a lone
        // quote character is one byte long and stays as it is.
        ++begin;
        --end;
    }
    // Checked after the quotes are gone, so they do not count towards the 63 bytes. A value that
    // is refused leaves the earlier one in place.
    const size_t length = static_cast<size_t>(end - begin);
    if (length == 0 || length > TRAP_COMMUNITY_MAX)
        return;
    g_trap_community.assign(begin, length);
}

// True when the transport address already ends in a port: "host:162",
// "udp:host:162", "[::1]:162".
bool has_port(const std::string &host)
{
    // The last colon counts only when it stands after a closing bracket, if there is one, and has
    // digits alone behind it. "[::1]" has its last colon inside the brackets and "host:" has
    // nothing after it, so both are without a port.
    const size_t bracket = host.rfind(']');
    const size_t colon = host.rfind(':');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket) || colon + 1 == host.size())
        return false;
    return host.find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

// "trapsink": [-profile p] [-name n] [-tag t] [-s src] host [community [port]].
// The port applies when the host text names none; the sink's host text then
// carries it. One sink per distinct host text.
void trapsink_line(const char *, char *line)
{
    if (!g_reading)
        return;
    const std::vector<std::string> words = split_words(line);
    size_t i = 0;
    while (i + 1 < words.size() &&
           std::find(std::begin(TRAPSINK_OPTIONS), std::end(TRAPSINK_OPTIONS), words[i]) != std::end(TRAPSINK_OPTIONS))
        i += 2;
    if (i >= words.size())
        return;
    trap_sink sink{words[i], false, {}};
    if (i + 1 < words.size()) {
        sink.has_community = true;
        sink.community = words[i + 1];
    }
    if (i + 2 < words.size() && !has_port(sink.host))
        sink.host += ":" + words[i + 2];
    // Compared after the port was added, so "mgr:162" and "mgr:1162" are two sinks. For equal
    // texts the first line stays, with its community.
    for (const trap_sink &known : g_sinks)
        if (known.host == sink.host)
            return;
    g_sinks.push_back(std::move(sink));
}

void ignored_line(const char *, char *) {}

void register_handlers()
{
    // The library keeps the handlers for the rest of the process, so they are registered once even
    // when the configuration is read again after a reset.
    if (g_handlers_registered)
        return;
    g_handlers_registered = true;
    register_config_handler(CONFIG_TYPE, "rocommunity", community_line, nullptr, nullptr);
    register_config_handler(CONFIG_TYPE, "rwcommunity", community_line, nullptr, nullptr);
    register_config_handler(CONFIG_TYPE, "trapcommunity", trap_community_line, nullptr, nullptr);
    register_config_handler(CONFIG_TYPE, "trapsink", trapsink_line, nullptr, nullptr);
    for (const char *key : IGNORED_KEYS)
        register_config_handler(CONFIG_TYPE, key, ignored_line, nullptr, nullptr);
}

void read_master_config()
{
    // A list of one file type, which keeps the reader to the "snmpd" files. The handlers are
    // looked up here, so register_handlers() must have run before.
    config_files files{};
    files.fileHeader = const_cast<char *>(CONFIG_TYPE);
    files.start = read_config_get_handlers(CONFIG_TYPE);
    files.next = nullptr;
    // The setting belongs to the whole library, so its old value is saved and put back after the
    // read.
    const int warned = netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
    g_reading = true;
    read_config_files_of_type(NORMAL_CONFIG, &files);
    g_reading = false;
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, warned);
}

void clear_config()
{
    // community_line() takes a value only while this is empty, so a new read has to start from
    // cleared values.
    g_community.clear();
    g_community_rw = false;
    g_trap_community.clear();
    g_sinks.clear();
}

// Gives a malloc'ed copy with its NUL, which the receiver releases with free(), or null when
// memory runs out.
char *copy_text(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int accept_every_event(int, netsnmp_session *, int, netsnmp_pdu *, void *)
{
    // 1 tells the library that the event was dealt with.
    return 1;
}

// Sends a GET of the one object oid_text over the local session and gives
// the answer's variable to take().
template <class Take>
int get_one(const char *oid_text, int *lib_error, Take take)
{
    // Stands in for a null lib_error, so the code below can store errors without testing the
    // pointer. The code is the library's after a failed exchange and the agent's error status
    // after an error response.
    int ignored = 0;
    if (lib_error == nullptr)
        lib_error = &ignored;
    *lib_error = 0;
    if (g_session == nullptr || oid_text == nullptr)
        return SNMP_GLUE_FAILED;
    vdn_oid *parsed = vdn_make_oid_from_dot(oid_text);
    if (parsed == nullptr)
        return SNMP_GLUE_FAILED;
    oid name[MAX_OID_LEN];
    // A count of zero or less becomes 0 and is refused below, as is an OID too long for the name
    // array.
    const size_t name_length = parsed->count > 0 ? static_cast<size_t>(parsed->count) : 0;
    if (name_length == 0 || name_length > MAX_OID_LEN) {
        vdn_free_oid(parsed);
        return SNMP_GLUE_FAILED;
    }
    // Copied arc by arc because the library's oid type may be wider than the 32-bit arcs of
    // vdn_oid.
    for (size_t i = 0; i < name_length; ++i)
        name[i] = parsed->arcs[i];
    vdn_free_oid(parsed);

    netsnmp_pdu *request = snmp_pdu_create(SNMP_MSG_GET);
    if (request == nullptr)
        return SNMP_GLUE_NO_MEMORY;
    // Until it is sent the request still belongs to this function, so a failure here has to free
    // it.
    if (snmp_add_null_var(request, name, name_length) == nullptr) {
        snmp_free_pdu(request);
        return SNMP_GLUE_NO_MEMORY;
    }
    // Runs at most twice: the first noSuchName leads to one repeated request, and a second one
    // ends the loop with SNMP_GLUE_NO_SUCH.
    for (bool retried = false;; retried = true) {
        netsnmp_pdu *response = nullptr;
        // The library frees the request in every case.
        const int status = snmp_synch_response(g_session, request, &response);
        if (status != STAT_SUCCESS || response == nullptr) {
            if (response != nullptr)
                snmp_free_pdu(response);
            *lib_error = g_session->s_snmp_errno;
            return status == STAT_TIMEOUT ? SNMP_GLUE_TIMEOUT : SNMP_GLUE_FAILED;
        }
        if (response->errstat == SNMP_ERR_NOERROR) {
            // Only the first variable is looked at, since one object was asked for.
            const netsnmp_variable_list *var = response->variables;
            int rc = SNMP_GLUE_FAILED;
            if (var != nullptr) {
                // These types report a missing object inside a response whose error status is 0,
                // so they are sorted out before take() sees the variable.
                if (var->type == SNMP_NOSUCHOBJECT || var->type == SNMP_NOSUCHINSTANCE ||
                    var->type == SNMP_ENDOFMIBVIEW)
                    rc = SNMP_GLUE_NO_SUCH;
                else
                    rc = take(var);
            }
            // Frees the variable too, so take() has to copy out what it wants to keep.
            snmp_free_pdu(response);
            return rc;
        }
        *lib_error = static_cast<int>(response->errstat);
        // Any other error status is final; only noSuchName is worth a second request.
        if (response->errstat != SNMP_ERR_NOSUCHNAME) {
            snmp_free_pdu(response);
            return SNMP_GLUE_FAILED;
        }
        if (retried) {
            snmp_free_pdu(response);
            return SNMP_GLUE_NO_SUCH;
        }
        // noSuchName: ask again without the failing variable. When it was
        // the only one, the object is not there.
        const bool only_one = response->variables != nullptr && response->variables->next_variable == nullptr;
        // Builds a new request without the variable that the response marks as failing, and gives
        // null when it cannot. only_one was worked out beforehand because the response is freed
        // before that result is judged.
        request = snmp_fix_pdu(response, SNMP_MSG_GET);
        snmp_free_pdu(response);
        if (request == nullptr)
            return only_one ? SNMP_GLUE_NO_SUCH : SNMP_GLUE_NO_MEMORY;
    }
}

}  // namespace

int init_snmp_appname(const char *name)
{
    // A null name counts as empty and leaves the library uninitialised. A later call can change
    // the stored name, but does not initialise the library again.
    g_appname.assign(name != nullptr ? name : "");
    if (g_appname.size() > APPNAME_MAX)
        g_appname.resize(APPNAME_MAX);
    if (!g_library_ready && !g_appname.empty()) {
        g_library_ready = true;
        init_snmp(g_appname.c_str());
    }
    return 0;
}

int init_snmp_connection(const char *host)
{
    if (g_appname.empty()) {
        agentlog_fprintf(stderr, "init_snmp_connection: init_snmp_appname () must be called first!\n");
        return -1;
    }
    // A repeated call drops the old session first, so there is never more than one. If the open
    // then fails, no session is left and GETs return SNMP_GLUE_FAILED.
    close_snmp_connection();
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    session.peername = const_cast<char *>(host);
    // find_community_string() has to run before this for the configured community to be used;
    // otherwise the default applies.
    const char *community = g_community.empty() ? DEFAULT_COMMUNITY : g_community.c_str();
    // Points into g_community or the constant without a copy. That is enough, because snmp_open()
    // makes its own copy of the session data.
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    session.community_len = std::strlen(community);
    g_session = snmp_open(&session);
    if (g_session == nullptr) {
        // No session was opened, so the error is taken from the local structure.
        snmp_sess_perror("snmpget", &session);
        return -1;
    }
    return 0;
}

void close_snmp_connection()
{
    if (g_session != nullptr)
        snmp_close(g_session);
    // Reset so that a second close does nothing and get_one() sees that there is no connection.
    g_session = nullptr;
}

int snmp_get_int(const char *oid_text, int32_t *out, int *lib_error)
{
    // The casts to int give every return in the lambda the same type, which the deduction of its
    // return type requires.
    return get_one(oid_text, lib_error, [out](const netsnmp_variable_list *var) {
        switch (var->type) {
        case ASN_INTEGER:
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_UINTEGER:
            if (var->val.integer == nullptr)
                return static_cast<int>(SNMP_GLUE_FAILED);
            // A null out only asks whether the object exists as a number. The result is 32 bits
            // wide and signed, so a gauge of 4294967295 arrives as -1.
            if (out != nullptr)
                *out = static_cast<int32_t>(*var->val.integer);
            return static_cast<int>(SNMP_GLUE_OK);
        default:
            return static_cast<int>(SNMP_GLUE_NO_SUCH);
        }
    });
}

int snmp_get_string(const char *oid_text, char *buf, int32_t *length, int *lib_error)
{
    return get_one(oid_text, lib_error, [buf, length](const netsnmp_variable_list *var) {
        if (var->type != ASN_OCTET_STR)
            return static_cast<int>(SNMP_GLUE_NO_SUCH);
        size_t count = var->val_len;
        // length is the room in buf on entry and the number of bytes given on return. With room
        // for 16 and a value of 20 bytes, 16 are copied and length becomes 16. No NUL is added,
        // and a null or non-positive length leaves no room at all.
        const size_t capacity = length != nullptr && *length > 0 ? static_cast<size_t>(*length) : 0;
        if (count > capacity)
            count = capacity;
        if (count > 0 && buf != nullptr && var->val.string != nullptr)
            std::memcpy(buf, var->val.string, count);
        if (length != nullptr)
            *length = static_cast<int32_t>(count);
        return static_cast<int>(SNMP_GLUE_OK);
    });
}

void find_community_string()
{
    // The files are read once per process, whatever that read yielded; only
    // snmp_glue_reset_for_tests() allows another.
    if (g_config_reads++ > 0)
        return;
    // A path already set in the environment is respected. Otherwise it has to be set before the
    // read below, since the library looks for the files in its directories.
    if (std::getenv("SNMPCONFPATH") == nullptr) {
        const char *home = std::getenv("HOME");
        const std::string path =
            std::string("/usr/share/snmp:/usr/lib/snmp:") + (home != nullptr ? home : "~") + "/.snmp:/var/ucd-snmp";
        if (setenv("SNMPCONFPATH", path.c_str(), 1) != 0)
            agentlog_fprintf(stderr, "find_community_string: setenv on SNMPCONFPATH failed!\n");
    }
    // The order matters: old values would block or mix with new ones, and the read can only call
    // handlers that are already registered.
    clear_config();
    register_handlers();
    read_master_config();
}

const char *local_community()
{
    // Empty when no line qualified; the default community is not filled in here. The pointer goes
    // stale once the configuration is cleared or read again.
    return g_community.c_str();
}

bool local_community_rw()
{
    return g_community_rw;
}

char *default_trap_community()
{
    // The caller owns the copy and releases it with free(). It is null only when memory runs out.
    return copy_text(g_trap_community.empty() ? DEFAULT_COMMUNITY : g_trap_community);
}

int trap_sinks(int *count, char ***hosts, char ***communities)
{
    // Gives two parallel arrays, where hosts[i] belongs to communities[i]. The caller owns both
    // arrays and the texts in them. With no sinks, both pointers are null and the count is 0.
    int n = static_cast<int>(g_sinks.size());
    char **host_copies = nullptr;
    char **community_copies = nullptr;
    if (n > 0) {
        // Zeroed memory matters: the clean-up below frees every slot, including those the loop
        // never reached, and free() accepts null.
        host_copies = static_cast<char **>(std::calloc(g_sinks.size(), sizeof(char *)));
        community_copies = static_cast<char **>(std::calloc(g_sinks.size(), sizeof(char *)));
        bool ok = host_copies != nullptr && community_copies != nullptr;
        for (size_t i = 0; ok && i < g_sinks.size(); ++i) {
            host_copies[i] = copy_text(g_sinks[i].host);
            if (g_sinks[i].has_community)
                community_copies[i] = copy_text(g_sinks[i].community);
            // A null community is a failure only when the sink has one; for other sinks it is the
            // regular result.
            ok = host_copies[i] != nullptr && (!g_sinks[i].has_community || community_copies[i] != nullptr);
        }
        if (!ok) {
            // All or nothing: when one copy fails, everything is released and the caller gets the
            // same result as for no sinks.
            for (size_t i = 0; i < g_sinks.size(); ++i) {
                if (host_copies != nullptr)
                    std::free(host_copies[i]);
                if (community_copies != nullptr)
                    std::free(community_copies[i]);
            }
            std::free(host_copies);
            std::free(community_copies);
            host_copies = community_copies = nullptr;
            n = 0;
        }
    }
    *count = n;
    *hosts = host_copies;
    *communities = community_copies;
    return n;
}

snmp_session *snmp_open_trap_session(const char *host, const char *community)
{
    // A template for the new session, which is independent of g_session and belongs to the caller.
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_1;
    if (community == nullptr)
        community = DEFAULT_COMMUNITY;
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    session.community_len = std::strlen(community);
    // Events on this session are accepted without being looked at.
    session.callback = accept_every_event;
    session.callback_magic = nullptr;
    netsnmp_session *opened = nullptr;
    // The "snmptrap" application's default target is port 162.
    netsnmp_transport *transport = host != nullptr ? netsnmp_transport_open_client("snmptrap", host) : nullptr;
    if (transport != nullptr)
        opened = snmp_add(&session, transport, nullptr, nullptr);   // closes the transport on failure
    // Covers a null host, an address that could not be opened and a failed snmp_add(); each of
    // them returns null.
    if (opened == nullptr)
        agentlog_fprintf(stderr, "snmp_open_trap_session: snmp_open() call failed\n");
    return opened;
}

void snmp_glue_reset_for_tests()
{
    // The registered handlers, the library's initialisation and SNMPCONFPATH stay as they are;
    // only the values read and the read counter start afresh.
    clear_config();
    g_config_reads = 0;
}

// bench_snmp_requests: times SNMPv2c requests to 127.0.0.1:161 from one
// process, so that no client start-up is counted.
//
//   bench_snmp_requests [-c community] [-r repeats] get|getnext OID...
//
// Sends the same PDU (GET or GETNEXT of all OIDs given, at most 128) repeats
// times over one session, one request at a time, and prints one line:
//
//   median_us mean_us min_us answered
//
// the request round trips in microseconds and how many varbinds of the last
// response carried a value (not an exception such as noSuchObject or
// endOfMibView). A request that fails or times out (20 s) ends the program
// with status 1. Measures and prints only.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Oid {
    oid arcs[MAX_OID_LEN];
    size_t len = MAX_OID_LEN;
};

// Dotted numbers, with or without a leading dot; no MIB names.
bool parse_oid(const char *text, Oid &o)
{
    o.len = 0;
    const char *p = *text == '.' ? text + 1 : text;
    while (*p != '\0') {
        char *end = nullptr;
        const unsigned long arc = std::strtoul(p, &end, 10);
        if (end == p || (*end != '.' && *end != '\0') || o.len == MAX_OID_LEN || arc > 0xFFFFFFFFUL)
            return false;
        o.arcs[o.len++] = static_cast<oid>(arc);
        p = *end == '.' ? end + 1 : end;
    }
    return o.len >= 2;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_snmp_requests [-c community] [-r repeats] get|getnext OID...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string community = "public";
    long repeats = 100;
    for (int opt; (opt = getopt(argc, argv, "c:r:")) != -1;) {
        switch (opt) {
        case 'c': community = optarg; break;
        case 'r': repeats = std::strtol(optarg, nullptr, 10); break;
        default: return usage();
        }
    }
    if (argc - optind < 2 || repeats < 1 || repeats > 100000)
        return usage();
    const std::string mode = argv[optind];
    int pdu_type;
    if (mode == "get")
        pdu_type = SNMP_MSG_GET;
    else if (mode == "getnext")
        pdu_type = SNMP_MSG_GETNEXT;
    else
        return usage();

    std::vector<Oid> oids;
    for (int i = optind + 1; i < argc; ++i) {
        Oid o;
        if (!parse_oid(argv[i], o)) {
            std::fprintf(stderr, "bench_snmp_requests: bad OID %s\n", argv[i]);
            return 2;
        }
        oids.push_back(o);
    }
    if (oids.size() > 128)
        return usage();

    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    init_snmp("bench_snmp_requests");
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.peername = const_cast<char *>("127.0.0.1:161");
    settings.version = SNMP_VERSION_2c;
    settings.community = reinterpret_cast<u_char *>(community.data());
    settings.community_len = community.size();
    settings.timeout = 20L * 1000 * 1000;
    settings.retries = 0;
    netsnmp_session *session = snmp_open(&settings);
    if (session == nullptr) {
        snmp_perror("bench_snmp_requests: snmp_open");
        return 1;
    }

    std::vector<double> times;
    times.reserve(static_cast<size_t>(repeats));
    int answered = 0;
    for (long r = 0; r < repeats; ++r) {
        netsnmp_pdu *pdu = snmp_pdu_create(pdu_type);
        for (const Oid &o : oids)
            snmp_add_null_var(pdu, o.arcs, o.len);
        netsnmp_pdu *response = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        const int status = snmp_synch_response(session, pdu, &response);
        const auto t1 = std::chrono::steady_clock::now();
        if (status != STAT_SUCCESS || response == nullptr || response->errstat != SNMP_ERR_NOERROR) {
            if (status == STAT_SUCCESS && response != nullptr)
                std::fprintf(stderr, "bench_snmp_requests: error %s at varbind %ld\n",
                             snmp_errstring(static_cast<int>(response->errstat)), response->errindex);
            else
                snmp_sess_perror("bench_snmp_requests", session);
            if (response != nullptr)
                snmp_free_pdu(response);
            snmp_close(session);
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        answered = 0;
        for (netsnmp_variable_list *v = response->variables; v != nullptr; v = v->next_variable)
            if (v->type != SNMP_NOSUCHOBJECT && v->type != SNMP_NOSUCHINSTANCE && v->type != SNMP_ENDOFMIBVIEW)
                ++answered;
        snmp_free_pdu(response);
    }
    snmp_close(session);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    std::printf("%.1f %.1f %.1f %d\n", median, mean, sorted.front(), answered);
    return 0;
}

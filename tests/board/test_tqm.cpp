// The board's packet interface (tqm_request, SMIF handshake, board time,
// trap copy) against the simulated board, with faults injected into the
// simulated server's state.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform.h"
#include "sim_device.h"
#include "tqm.h"

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Sends packets through the tqm functions to a simulated board and checks results, retries,
// recovery and what the board recorded. A Board test adjusts the profile, calls start() to write
// it and open the node, injects values or faults into the stored state, issues requests, then
// reads the state and logs back. Some tests call the platform's ioctl directly to see the driver's
// own errno without retries. The handle tqm_fd, tqm_class and the platform are globals, so profile
// changes must come before start(), and inject() after it.
constexpr const char *kNode = "/dev/vdnhealth/vtqd";

// A block of low memory for the driver.
struct Low {
    explicit Low(size_t n) : size(n), p(static_cast<uint8_t *>(vsx::low_alloc(n))) {}
    ~Low() { vsx::low_free(p); }
    // The destructor frees p, so a copy would free the same block twice.
    Low(const Low &) = delete;
    Low &operator=(const Low &) = delete;
    // Driver requests carry 32-bit addresses, which is why their buffers come from low_alloc and
    // not from the stack or a vector.
    uint32_t addr() const { return vsx::low_addr(p); }
    size_t size;
    uint8_t *p;
};

// A file that cannot be opened gives an empty string, so a log not yet written counts as having no
// entries.
std::string read_file(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts occurrences, not lines: two matches on one line give 2.
int count_lines(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

class Board : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tqm_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The last two arguments let parse errors throw and comments in the profile be skipped.
        profile_ = json::parse(read_file(fs::path(VSX_SOURCE_DIR) / "sim/profiles/server.json"), nullptr, true, true);
        ASSERT_TRUE(profile_.is_object());
        // This class makes the board answer with the long, 100-byte status.
        profile_["board"]["class"] = "yqp";
        profile_["board"]["serial"] = "SIM0042";
    }
    void TearDown() override {
        // The handle belongs to the current platform, so it is closed before that platform is
        // deleted below.
        if (tqm_fd >= 0)
            vsx::platform().close(tqm_fd);
        tqm_fd = -1;
        // The call hands back the platform installed until now, and the caller deletes it.
        delete vsx::set_platform_for_tests(nullptr);
        unsetenv("VSX_SIM");
        unsetenv("VSX_SIM_STATE");
        fs::remove_all(dir_);
    }

    // Writes the profile and opens the node on a fresh simulated platform.
    int start() {
        std::ofstream(dir_ / "profile.json") << profile_.dump(2);
        setenv("VSX_SIM", (dir_ / "profile.json").c_str(), 1);
        setenv("VSX_SIM_STATE", (dir_ / "state").c_str(), 1);
        // With no platform installed, the next vsx::platform() call makes a new one, so the
        // environment variables have to be set by then.
        delete vsx::set_platform_for_tests(nullptr);
        // Starts from the other class than the profile's yqp; set_smif() is what brings it in line
        // with the board.
        tqm_class = TQM_CLASS_ZBK;
        tqm_debug = 0;
        tqm_fd = vsx::platform().open(kNode, O_RDWR);
        return tqm_fd;
    }

    // The state lives in files under dir_, so an object made for one call sees what the simulated
    // board last stored.
    vsx::sim::SimState state() { return vsx::sim::SimState((dir_ / "state").string()); }
    void inject(const json &values) {
        state().update([&](json &doc) {
            // Merges key by key, so the board's other values stay. Injecting the same fault again
            // replaces its count.
            for (auto &[k, v] : values.items())
                doc["board"][k] = v;
        });
    }
    json board() { return state().read()["board"]; }
    // Driver requests of one kind seen so far ("0x5a00").
    int requests(const char *request) {
        // The space after the request number keeps a longer number with the same beginning from
        // matching.
        return count_lines(read_file(dir_ / "state/requests.log"), std::string("ioctl ") + kNode + " " + request + " ");
    }
    std::string board_log() { return read_file(dir_ / "state/board.log"); }

    fs::path dir_;
    json profile_;
};

// A status read with a reply area filled with 0xAA beforehand.
struct StatusRead {
    int result;
    std::vector<uint8_t> reply;
};

// Sends a bare status header through tqm_request. The reply is copied into a vector because both
// low blocks are freed on return.
StatusRead read_status(size_t reply_len = TQM_STATUS_LEN_YQP) {
    Low pkt(TQM_PKT_HDR_LEN), reply(reply_len);
    tqm_pkt_hdr h{TQM_PKT_HDR_LEN, 0, TQM_CMD_STATUS, 0};
    std::memcpy(pkt.p, &h, sizeof h);
    // The fill tells three outcomes apart: bytes still 0xAA were not touched, zeros mean
    // tqm_request cleared the area, anything else is an answer.
    std::memset(reply.p, 0xAA, reply_len);
    tqm_sendpkt_req req{pkt.addr(), TQM_PKT_HDR_LEN, 0, reply.addr(), static_cast<uint16_t>(reply_len), 0};
    int result = tqm_request(tqm_fd, TQM_SENDPKT, &req);
    return {result, std::vector<uint8_t>(reply.p, reply.p + reply_len)};
}

bool all_zero(const std::vector<uint8_t> &v) {
    for (uint8_t b : v)
        if (b)
            return false;
    return true;
}

// ---- Packed time and request layouts.

TEST(TqmTime, PacksAndUnpacksTheBitFields) {
    struct Case {
        tqm_time_fields t;
        uint32_t packed;
    } cases[] = {
        {{2001, 7, 1, 10, 20, 30}, 11u << 26 | 7u << 22 | 1u << 17 | 10u << 12 | 20u << 6 | 30u},
        {{1990, 1, 1, 0, 0, 0}, 1u << 22 | 1u << 17},
        {{2053, 12, 31, 23, 59, 59}, 63u << 26 | 12u << 22 | 31u << 17 | 23u << 12 | 59u << 6 | 59u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t.year);
        EXPECT_EQ(tqm_time_pack(c.t), c.packed);
        tqm_time_fields u = tqm_time_unpack(c.packed);
        EXPECT_EQ(std::vector<int>({u.year, u.month, u.day, u.hour, u.minute, u.second}),
                  std::vector<int>({c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second}));
    }
    // A field out of its range does not spill into its neighbour.
    EXPECT_EQ(tqm_time_pack({1990, 0, 0, 0, 0, 99}), 63u);

    std::tm tm{};
    // struct tm counts years from 1900 and months from 0, so 101 and 6 are July 2001, the date of
    // the first case.
    tm.tm_year = 101, tm.tm_mon = 6, tm.tm_mday = 1, tm.tm_hour = 10, tm.tm_min = 20, tm.tm_sec = 30;
    EXPECT_EQ(tqm_time_from_tm(tm), cases[0].packed);
    uint8_t raw[7];
    tqm_time_raw7(cases[0].packed, raw);
    // The seven-byte form puts the high byte of the year first: 0x07D1 is 2001.
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + 7), std::vector<uint8_t>({0x07, 0xD1, 7, 1, 10, 20, 30}));
}

TEST(TqmSetStatus, CopiesTheStatusIntoTheShiftedLayout) {
    tqm_status st;
    auto *bytes = reinterpret_cast<uint8_t *>(&st);
    // Each byte holds its own offset, so a mismatch in the copied request shows which status byte
    // landed there.
    for (size_t i = 0; i < sizeof st; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    for (int cls : {TQM_CLASS_ZBK, TQM_CLASS_YQP}) {
        SCOPED_TRACE(cls);
        tqm_set_status set;
        size_t len = tqm_build_set_status(st, cls, 0x1234, 0xCAFEF00D, set);
        const auto *out = reinterpret_cast<const uint8_t *>(&set);
        // The short form ends at 0x3C, which is 60; the bytes from there on are for the YQP class.
        ASSERT_EQ(len, cls == TQM_CLASS_YQP ? 100u : 60u);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
                  std::vector<uint8_t>({static_cast<uint8_t>(len), 0, 0, 0, 3, 0, 0, 0}));
        // Offset in the request -> offset in the status it came from.
        struct Span {
            size_t to, from, n;
        } spans[] = {{0x0E, 0x0E, 2}, {0x10, 0x10, 1}, {0x11, 0x12, 4}, {0x15, 0x16, 4}, {0x1E, 0x1E, 3},
                     {0x21, 0x22, 20}, {0x36, 0x36, 2}, {0x38, 0x38, 4}};
        for (const Span &s : spans)
            EXPECT_EQ(0, std::memcmp(out + s.to, bytes + s.from, s.n)) << "offset 0x" << std::hex << s.to;
        EXPECT_EQ(out[0x0C], 0x34);
        EXPECT_EQ(out[0x0D], 0x12);
        // The shift leaves this byte and the one at 0x35 without a source. They must be 0; an
        // unshifted copy of the status would put 0x19 and 0x35 there.
        EXPECT_EQ(out[0x19], 0);
        EXPECT_EQ(out[0x35], 0);
        EXPECT_EQ(+set.board_time, 0xCAFEF00Du);
        if (cls == TQM_CLASS_YQP) {
            EXPECT_EQ(0, std::memcmp(out + 0x3C, bytes + 0x3C, 9));
            // The tail has a shift of its own: 30 bytes from 0x46 go to 0x45 and end at 0x63, one
            // byte short of the length of 100.
            EXPECT_EQ(0, std::memcmp(out + 0x45, bytes + 0x46, 30));
        }
    }
}

// ---- tqm_request's retries and recovery.

struct RequestCase {
    const char *name;
    // Merged into the board's state before the request; a number is how many times the fault
    // strikes.
    json faults;
    int result;
    bool zeroed;      // reply area cleared (else it holds an answer)
    int sendpkts;     // TQM_SENDPKT attempts
    bool recovered;   // SMIF control word got the recovery bit
    int resets;
};

class TqmRequest : public Board, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TqmRequest, RetriesAndRecovers) {
    const RequestCase &c = GetParam();
    ASSERT_GE(start(), 0);
    inject(c.faults);
    StatusRead r = read_status();
    // Read before the state is examined, because the result and the reply area are the caller's
    // whole view: a recovery that worked still gives 0, since the request is not sent again after
    // it.
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(all_zero(r.reply), c.zeroed);
    EXPECT_EQ(requests("0x5a00"), c.sendpkts);
    json b = board();
    // The control word is stored with the board, so the bit shows afterwards that recovery went
    // through the handshake and not a reset.
    EXPECT_EQ((b.value("smif_control", 0u) & SMIF_CTL_RECOVER) != 0, c.recovered);
    EXPECT_EQ(b.value("resets", 0), c.resets);
}

// A busy board is tried five times: busy 4 succeeds on the fifth, busy 5 uses them all up and goes
// to recovery. Another failure, as in eio_once, is not retried. Recovery tries the handshake
// first, and resets the board when TQM_GETSMIF has failed five times too. The two nic_quirk rows
// give 1 with an answer in the area, even when the ioctl itself is made to fail.
INSTANTIATE_TEST_SUITE_P(
    Faults, TqmRequest,
    ::testing::Values(
        RequestCase{"busy4", {{"busy", 4}}, 1, false, 5, false, 0},
        RequestCase{"busy5_smif_recovers", {{"busy", 5}}, 0, true, 5, true, 0},
        RequestCase{"busy5_reset_recovers", {{"busy", 5}, {"getsmif_fail", 5}}, 0, true, 5, false, 1},
        RequestCase{"eio_once", {{"fail", 1}}, 0, true, 1, true, 0},
        RequestCase{"reset_refused", {{"fail", 1}, {"getsmif_fail", 5}, {"reset_fail", 1}}, 0, true, 1, false, 0},
        RequestCase{"dead", {{"dead", 1}}, 0, true, 1, false, 0},
        RequestCase{"wrong_code", {{"wrong_code", 1}}, 0, true, 1, false, 0},
        RequestCase{"nic_quirk", {{"nic_quirk", 1}}, 1, false, 1, false, 0},
        RequestCase{"nic_quirk_ioctl_fails", {{"nic_quirk", 1}, {"fail", 1}}, 1, false, 1, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Board, GoodStatusReplyIsReadBack) {
    ASSERT_GE(start(), 0);
    StatusRead r = read_status();
    ASSERT_EQ(r.result, 1);
    tqm_status st;
    std::memcpy(&st, r.reply.data(), sizeof st);
    // A reply code is 0x8000 plus the command number it answers.
    EXPECT_EQ(+st.hdr.code, 0x8002);
    EXPECT_EQ(+st.hdr.length, 100);
    // The serial field has a fixed width, so the string is built from the whole field and c_str()
    // then cuts it at the first NUL.
    EXPECT_STREQ(std::string(st.serial, sizeof st.serial).c_str(), "SIM0042");
    EXPECT_EQ(+st.rom_revision, 0x020A);
    EXPECT_EQ(+st.model_valid, 1);
    EXPECT_EQ(+st.model, 1);
}

TEST_F(Board, ErrorReplyGivesTwoAndIsLogged) {
    ASSERT_GE(start(), 0);
    inject({{"error_reply", 1}});
    testing::internal::CaptureStderr();
    StatusRead r = read_status();
    std::string log = testing::internal::GetCapturedStderr();
    // 2 means that the board answered with an error; unlike after a failure, which gives 0, the
    // area still holds that answer.
    EXPECT_EQ(r.result, 2);
    tqm_reply_hdr h;
    std::memcpy(&h, r.reply.data(), sizeof h);
    EXPECT_EQ(+h.code, 0xFFFF);
    EXPECT_EQ(+h.error, 0u);
    EXPECT_NE(log.find("vsxremoted : TQM Error Response/error code received\n"), std::string::npos) << log;
    EXPECT_EQ(requests("0x5a04"), 0);  // no recovery for an answer
}

TEST_F(Board, RequestWithoutArgumentRecoversWhenItFails) {
    ASSERT_GE(start(), 0);
    inject({{"fail", 1}});
    // Without a request block there is no reply area to clear, yet the failure still leads to
    // recovery. The second call finds the fault used up, and the single quiesce counted is its
    // own.
    EXPECT_EQ(tqm_request(tqm_fd, TQM_REQ_5A03, nullptr), 0);
    EXPECT_NE(board().value("smif_control", 0u) & SMIF_CTL_RECOVER, 0u);
    EXPECT_EQ(tqm_request(tqm_fd, TQM_REQ_5A03, nullptr), 1);
    EXPECT_EQ(board().value("quiesces", 0), 1);
}

TEST_F(Board, ReplyAreaTooShortForAHeaderIsAFailure) {
    ASSERT_GE(start(), 0);
    // Eight bytes cannot hold the reply header; the short replies elsewhere in these tests use 12.
    EXPECT_EQ(read_status(8).result, 0);
}

// ---- The SMIF handshake.

struct SmifCase {
    uint32_t flags;
    int mode;
    int result;
    int cls;           // tqm_class afterwards (-1: unchanged)
    uint32_t control;  // stored control word afterwards
};

class SetSmif : public Board, public ::testing::WithParamInterface<SmifCase> {};

TEST_P(SetSmif, SetsClassAndControlWord) {
    const SmifCase &c = GetParam();
    ASSERT_GE(start(), 0);
    inject({{"smif_flags", c.flags}, {"smif_control", 0x100}});
    // A marker that shows whether set_smif() wrote the class at all.
    tqm_class = 7;
    EXPECT_EQ(set_smif(c.mode), c.result);
    EXPECT_EQ(tqm_class, c.cls < 0 ? 7 : c.cls);
    EXPECT_EQ(board().value("smif_control", 0u), c.control);
}

// Bit 0x20000 selects YQP, also when 0x10000 is set with it; 0x10000 alone selects ZBK. With
// neither, the result is 3 and nothing is stored. The control word starts at 0x100: mode 0 adds
// 0x15 to give 0x115, mode 1 adds 0x40, and mode 2 adds nothing.
INSTANTIATE_TEST_SUITE_P(Flags, SetSmif,
                         ::testing::Values(SmifCase{0x10000, 0, 1, TQM_CLASS_ZBK, 0x115},
                                           SmifCase{0x20000, 1, 1, TQM_CLASS_YQP, 0x140},
                                           SmifCase{0x30000, 0, 1, TQM_CLASS_YQP, 0x115},
                                           SmifCase{0x30000, 2, 1, TQM_CLASS_YQP, 0x100},
                                           SmifCase{0x00000, 0, 3, -1, 0x100},
                                           SmifCase{0x40000, 1, 3, -1, 0x100}));

TEST_F(Board, SmifRetriesFiveTimesWhateverTheError) {
    // Four failures leave the fifth try to succeed; five use up the tries, and the log line names
    // the request that gave up.
    struct Case {
        const char *fault;
        int count;
        int result;
        const char *log;
    } cases[] = {
        {"getsmif_fail", 4, 1, nullptr},
        {"getsmif_fail", 5, 0, "vsxremoted : TQM_GETSMIF ioctl failed \n"},
        {"setsmif_fail", 4, 1, nullptr},
        {"setsmif_fail", 5, 0, "vsxremoted : TQM_SETSMIF ioctl failed\n"},
    };
    ASSERT_GE(start(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.count));
        inject({{c.fault, c.count}});
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_smif(0), c.result);
        std::string log = testing::internal::GetCapturedStderr();
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        // Takes back what is left of the fault so that it cannot reach the next case.
        inject({{c.fault, 0}});
    }
}

// ---- The board time.

TEST_F(Board, SetSmifTimeGivesTheBoardTheLocalTime) {
    ASSERT_GE(start(), 0);
    ASSERT_EQ(set_smif(0), 1);
    // Gives the board known flags, so the check at the end can tell whether setting the time also
    // altered them.
    inject({{"flags", 0x10021}});
    // The board's time is compared with the clock read on both sides of the call. It holds whole
    // seconds, hence the one second of slack at either end.
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(set_smif_time(), 1);
    std::time_t after = std::time(nullptr);

    json b = board();
    tqm_time_fields f = tqm_time_unpack(b.value("time", 0u));
    std::tm tm{};
    tm.tm_year = f.year - 1900, tm.tm_mon = f.month - 1, tm.tm_mday = f.day;
    // The packed time is local and does not say whether daylight saving applies; -1 makes mktime
    // work that out.
    tm.tm_hour = f.hour, tm.tm_min = f.minute, tm.tm_sec = f.second, tm.tm_isdst = -1;
    std::time_t board_time = std::mktime(&tm);
    EXPECT_GE(board_time, before - 1);
    EXPECT_LE(board_time, after + 1);
    EXPECT_EQ(b.value("flags", 0u), 0x10021u);  // flags unchanged
}

TEST_F(Board, SetSmifTimeStopsAtAnErrorReply) {
    ASSERT_GE(start(), 0);
    ASSERT_EQ(set_smif(0), 1);
    inject({{"error_reply", 1}});
    testing::internal::CaptureStderr();
    EXPECT_EQ(set_smif_time(), 2);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("vsxremoted : set_smif_time :Error Respone Packet received\n"), std::string::npos) << log;
    // The time key would appear with a set-status request. One packet sent and no key show that
    // the error reply to the first packet ended the sequence.
    EXPECT_FALSE(board().contains("time"));
    EXPECT_EQ(requests("0x5a00"), 1);
}

// ---- Board commands that change the board.

TEST_F(Board, SetStatusStoresLowFlagsAndClearsTheEventLog) {
    ASSERT_GE(start(), 0);
    ASSERT_EQ(set_smif(0), 1);
    // The high half, 0x30000, must survive the request. The low half goes from 0x0021 to 0x0003,
    // giving 0x30003, and the bit that clears the event log is acted on but not stored.
    inject({{"flags", 0x30021}, {"events", json::array({"one", "two"})}});
    tqm_status st{};
    // The set request is built from the current status, so that has to be read first, and
    // set_smif() before it, because tqm_class decides the layout.
    ASSERT_EQ(tqm_command(tqm_fd, TQM_CMD_STATUS, nullptr, 0, &st, tqm_status_len()), 1);
    tqm_set_status set;
    size_t len = tqm_build_set_status(st, tqm_class, 0x0003 | TQM_STS_CLEAR_EVENT_LOG, 0, set);
    uint8_t reply[12];
    ASSERT_EQ(tqm_send(tqm_fd, &set, len, reply, sizeof reply), 1);
    json b = board();
    EXPECT_EQ(b.value("flags", 0u), 0x30003u);
    EXPECT_TRUE(b["events"].empty());
    EXPECT_FALSE(b.contains("time"));  // time 0 leaves the board's alone
}

TEST_F(Board, ServerInfoCarriesTheSystemId) {
    ASSERT_GE(start(), 0);
    ASSERT_EQ(set_smif(0), 1);
    tqm_server_info info{};
    ASSERT_EQ(tqm_command(tqm_fd, TQM_CMD_SERVER_INFO, nullptr, 0, &info, tqm_server_info_len()), 1);
    EXPECT_EQ(+info.hdr.length, 386);
    // The id may fill its field without a NUL, so the length is bounded by the field.
    EXPECT_EQ(std::string(info.system_id, strnlen(info.system_id, sizeof info.system_id)),
              profile_["board"]["system_id"].get<std::string>());

    // The reply just read becomes the request: its header is overwritten with the set command, and
    // the other fields go back as they came.
    tqm_pkt_hdr h{static_cast<uint16_t>(tqm_server_info_len()), 0, TQM_CMD_SET_SERVER_INFO, 0};
    std::memcpy(&info, &h, sizeof h);
    // Clears the whole field first, so that no end of a longer old id stays behind the five new
    // characters.
    std::memset(info.system_id, 0, sizeof info.system_id);
    std::memcpy(info.system_id, "12345", 5);
    uint8_t reply[12];
    ASSERT_EQ(tqm_send(tqm_fd, &info, tqm_server_info_len(), reply, sizeof reply), 1);
    EXPECT_EQ(board().value("system_id", ""), "12345");
}

TEST_F(Board, DriverInformation) {
    // Driver values come from the profile, which is read when the platform is made, so they are
    // set before start().
    profile_["board"]["driver"] = {{"version", "1.2.3-rc9"}, {"date", "2001-05-17"}};
    ASSERT_GE(start(), 0);
    Low reply(TQM_DRVINFO_LEN);
    // This request has no packet to send, so its address and length are 0 and just the reply area
    // is given.
    tqm_sendpkt_req req{0, 0, 0, reply.addr(), TQM_DRVINFO_LEN, 0};
    ASSERT_EQ(tqm_request(tqm_fd, TQM_DRVINFO, &req), 1);
    tqm_drvinfo info;
    std::memcpy(&info, reply.p, sizeof info);
    // The version field holds six characters and no NUL, so 1.2.3-rc9 is cut after the hyphen.
    EXPECT_EQ(std::string(info.version, sizeof info.version), "1.2.3-");
    EXPECT_EQ(tqm_drv_date_year(info.date), 2001u);
    EXPECT_EQ(tqm_drv_date_month(info.date), 5u);
    EXPECT_EQ(tqm_drv_date_day(info.date), 17u);
    EXPECT_GT(strnlen(info.name, sizeof info.name), 0u);
}

// ---- The trap copy.

// A record with an INTEGER and an OCTET STRING variable.
std::vector<uint8_t> trap_record(int32_t specific) {
    // Leaves room for the header, which is written last because it holds the total length.
    std::vector<uint8_t> out(TQM_PKT_HDR_LEN);
    auto put = [&](int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    // In order: generic 6, the specific number, two variables, seven enterprise arcs, then the
    // arcs. After the 8-byte header, the variable count is thus at 16, the arc count at 20, and
    // the first variable at 24 + 7 * 4 = 52.
    for (int32_t w : {6, specific, 2, 7, 1, 3, 6, 1, 4, 1, 30187})
        put(w);
    // A variable is its type, arc count and value length, then the arcs and the bare value. Values
    // get no padding; the two used here are four bytes long.
    auto var = [&](int32_t type, std::vector<int32_t> arcs, const std::string &value) {
        put(type);
        put(static_cast<int32_t>(arcs.size()));
        put(static_cast<int32_t>(value.size()));
        for (int32_t a : arcs)
            put(a);
        out.insert(out.end(), value.begin(), value.end());
    };
    // The length is passed explicitly because the value contains NUL bytes, at which a plain
    // literal would end. The four bytes are the integer 7, low byte first.
    var(2, {1, 3, 6, 1, 4, 1, 30187, 11, 2, 11, 1}, std::string("\x07\0\0\0", 4));
    var(4, {1, 3, 6, 1, 2, 1, 1, 5}, "host");
    tqm_pkt_hdr h{static_cast<uint16_t>(out.size()), 0, TQM_CMD_TRAP, 0};
    std::memcpy(out.data(), &h, sizeof h);
    return out;
}

TEST_F(Board, TrapRecordIsLoggedOnce) {
    ASSERT_GE(start(), 0);
    std::vector<uint8_t> rec = trap_record(9005);
    uint8_t reply[12] = {};
    ASSERT_EQ(tqm_send(tqm_fd, rec.data(), rec.size(), reply, sizeof reply), 1);
    tqm_reply_hdr h;
    std::memcpy(&h, reply, sizeof h);
    EXPECT_EQ(+h.code, 0x800E);
    EXPECT_EQ(+h.error, 0u);
    EXPECT_EQ(board().value("traps", 0), 1);
    std::string log = board_log();
    // A second match would mean that the record was sent or logged twice.
    EXPECT_EQ(count_lines(log, "specific 9005"), 1) << log;
    EXPECT_NE(log.find("generic 6 specific 9005 enterprise 1.3.6.1.4.1.30187 vars 2: "
                       "1.3.6.1.4.1.30187.11.2.11.1=INTEGER:7 1.3.6.1.2.1.1.5=STRING:\"host\""),
              std::string::npos)
        << log;
}

// The one-shot send: one TQM_SENDPKT per call whatever the board does, the
// reply area as the board left it, no handshake or reset; lengths out of
// bounds issue no request at all.
TEST_F(Board, OneShotSendIssuesOneRequestAndNoRecovery) {
    ASSERT_GE(start(), 0);
    const std::vector<uint8_t> rec = trap_record(9007);
    const struct {
        const char *fault;  // injected once before the send; "" for none
        int rc;
        int error;          // errno when rc is -1
        uint16_t code;      // the reply code when rc is 0
    } cases[] = {
        {"", 0, 0, 0x800E},
        {"busy", -1, EBUSY, 0},
        {"fail", -1, EIO, 0},
        {"error_reply", 0, 0, TQM_REPLY_ERROR},
    };
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("fault ") + c.fault);
        if (*c.fault != '\0')
            inject({{c.fault, 1}});
        // Zeroed for each case, so a reply code from the case before cannot pass for a new one.
        uint8_t reply[12] = {};
        errno = 0;
        EXPECT_EQ(tqm_sendpkt_once(tqm_fd, rec.data(), rec.size(), reply, sizeof reply), c.rc);
        // Goes up by exactly one for failed sends as well: a busy board is not tried again here.
        EXPECT_EQ(requests("0x5a00"), ++sent);
        if (c.rc < 0) {
            EXPECT_EQ(errno, c.error);
        } else {
            tqm_reply_hdr h;
            std::memcpy(&h, reply, sizeof h);
            EXPECT_EQ(h.code, c.code);
        }
    }
    // Of the four sends just the one without a fault counts as a trap; the error reply is an
    // answer, but the board did not take the record.
    EXPECT_EQ(board().value("traps", 0), 1);

    // One byte less than a header, one more than the largest packet, and a reply area of 65536
    // bytes, whose length does not fit the 16-bit field of the request.
    const struct {
        size_t packet_len;
        size_t reply_len;
    } out_of_bounds[] = {{TQM_PKT_HDR_LEN - 1, 12}, {TQM_PKT_MAX + 1, 12}, {rec.size(), 0x10000}};
    // The buffers really have the lengths passed, so a missing check would show as a sent request
    // and not as a read outside memory.
    std::vector<uint8_t> big(TQM_PKT_MAX + 1);
    std::vector<uint8_t> reply(0x10000);
    for (const auto &c : out_of_bounds) {
        SCOPED_TRACE(std::to_string(c.packet_len) + " and " + std::to_string(c.reply_len) + " bytes");
        errno = 0;
        EXPECT_EQ(tqm_sendpkt_once(tqm_fd, big.data(), c.packet_len, reply.data(), c.reply_len), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(requests("0x5a00"), sent);
    for (const char *other : {"0x5a02", "0x5a04", "0x5a05"})
        EXPECT_EQ(requests(other), 0) << other;
}

TEST_F(Board, MalformedTrapRecordsAreRefused) {
    ASSERT_GE(start(), 0);
    struct Case {
        const char *name;
        // Offsets follow the layout of trap_record(): 16 is the variable count and 20 the
        // enterprise arc count. 52 starts the first variable, with its arc count at 56 and its
        // value length at 60. Eight enterprise arcs would run into that variable.
        size_t offset;  // int32 overwritten
        int32_t value;
    } cases[] = {
        {"var count beyond the record", 16, 1000},
        {"enterprise arcs beyond the fixed part", 20, 8},
        {"arc count beyond the record", 52 + 4, 900},
        {"value length beyond the record", 52 + 8, 4000},
        {"negative value length", 52 + 8, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rec = trap_record(9006);
        std::memcpy(rec.data() + c.offset, &c.value, 4);
        uint8_t reply[12] = {};
        // The frame is well formed, so the driver passes it on and the board refuses the contents
        // with an error reply, hence 2 and not 0.
        EXPECT_EQ(tqm_send(tqm_fd, rec.data(), rec.size(), reply, sizeof reply), 2);
    }
    // A length word beyond the request: the driver refuses the frame.
    std::vector<uint8_t> rec = trap_record(9006);
    // Claims four bytes more than are sent. The ioctl itself fails this time, so there is no reply
    // and the result is 0.
    uint16_t longer = static_cast<uint16_t>(rec.size() + 4);
    std::memcpy(rec.data(), &longer, 2);
    uint8_t reply[12] = {};
    EXPECT_EQ(tqm_send(tqm_fd, rec.data(), rec.size(), reply, sizeof reply), 0);
    EXPECT_EQ(board().value("traps", 0), 0);
    EXPECT_EQ(board_log().find("9006"), std::string::npos);
}

// ---- The node and its addresses.

TEST_F(Board, AddressesOutsideLowMemoryGetEfault) {
    ASSERT_GE(start(), 0);
    Low pkt(TQM_PKT_HDR_LEN), reply(TQM_REPLY_HDR_LEN);
    tqm_pkt_hdr h{TQM_PKT_HDR_LEN, 0, TQM_CMD_STATUS, 0};
    std::memcpy(pkt.p, &h, sizeof h);
    // The reply block is 12 bytes long, so the lengths 100 and 316 reach past it. The platform is
    // called directly, because tqm_request would turn the errno into a result and start recovery.
    struct Case {
        const char *name;
        tqm_sendpkt_req req;
        unsigned long request;
    } cases[] = {
        {"request not low memory", {0x1000, 8, 0, reply.addr(), 12, 0}, TQM_SENDPKT},
        {"reply past its allocation", {pkt.addr(), 8, 0, reply.addr(), 100, 0}, TQM_SENDPKT},
        {"request past its allocation", {pkt.addr(), 64, 0, reply.addr(), 12, 0}, TQM_SENDPKT},
        {"smif block not low memory", {0, 0, 0, 0x2000, 12, 0}, TQM_GETSMIF},
        {"driver block too short", {0, 0, 0, reply.addr(), 316, 0}, TQM_DRVINFO},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before the call, so that an errno left by the previous case cannot satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(vsx::platform().ioctl(tqm_fd, c.request, &c.req), -1);
        EXPECT_EQ(errno, EFAULT);
    }
    errno = 0;
    EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_SENDPKT, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

TEST_F(Board, NodeIsPresentOnlyWithBoardAndDriver) {
    struct Case {
        const char *name;
        json board_present;
        json nodes;
        bool present;
    } cases[] = {
        {"board and node", true, json::array({"vtqd"}), true},
        {"no board", false, json::array({"vtqd"}), false},
        {"node not listed", true, json::array({"crom"}), false},
        {"present not set", nullptr, json::array({"vtqd"}), false},
    };
    // start() makes a new platform in each round, so the edited profile takes effect. A null for
    // present counts as no board.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        profile_["board"]["present"] = c.board_present;
        profile_["health_driver"]["nodes"] = c.nodes;
        int fd = start();
        EXPECT_EQ(fd >= 0, c.present);
        if (fd < 0) {
            // start() does nothing after the open, so errno is still the one it set.
            EXPECT_EQ(errno, ENOENT);
        }
    }
}

// ---- Event log, packets from the board and answers to them.

// Command 15 for `wanted` entries with a reply area of `area` bytes, laid
// in a larger block filled with 0xAA so that a write past the area shows.
struct EventRead {
    int rc;
    std::vector<uint8_t> block;
};
EventRead read_events(uint16_t wanted, size_t area) {
    // The 64 bytes behind the area are real memory that the request does not mention, so an
    // overrun lands in the fill.
    Low pkt(sizeof(tqm_event_req)), reply(area + 64);
    tqm_event_req r{{sizeof(tqm_event_req), 0, TQM_CMD_EVENT_LOG, 0}, -1, wanted};
    std::memcpy(pkt.p, &r, sizeof r);
    std::memset(reply.p, 0xAA, area + 64);
    // The area is given as a 16-bit length, so 0xFFFF is the largest that can be asked for.
    tqm_sendpkt_req req{pkt.addr(), sizeof r, 0, reply.addr(), static_cast<uint16_t>(area), 0};
    const int rc = vsx::platform().ioctl(tqm_fd, TQM_SENDPKT, &req);
    return {rc, std::vector<uint8_t>(reply.p, reply.p + area + 64)};
}

TEST_F(Board, EventLogReplyHoldsWhatTheAreaTakes) {
    // Entries are numbered from 700 down to 1, so the reply starts with 700. Their text of 120
    // characters is longer than the field that takes it.
    json log = json::array();
    for (int n = 700; n > 0; --n)
        log.push_back({{"number", n}, {"time", "2002-06-03 08:15:42"}, {"text", std::string(120, 'e')}});
    profile_["board"]["events"] = log;
    ASSERT_GE(start(), 0);
    struct Case {
        const char *name;
        uint16_t wanted;
        // A reply is a 16-byte header and entries of 108 bytes. 606 entries take 65464 bytes; one
        // more would take 65572, beyond a 16-bit length. In the third case the 50 spare bytes hold
        // no further entry, so two are returned.
        size_t area;
        size_t entries;   // in the reply
    } cases[] = {
        {"probe", 1, 16 + 108, 1},
        {"the most that fits the length word", 606, 16 + 108 * 606, 606},
        {"an area smaller than asked for", 5, 16 + 108 * 2 + 50, 2},
        {"more than the log", 0xFFFF, 0xFFFF, 606},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EventRead r = read_events(c.wanted, c.area);
        ASSERT_EQ(r.rc, 0);
        tqm_event_reply_hdr h;
        std::memcpy(&h, r.block.data(), sizeof h);
        // The count is that of the whole log, not of the entries returned; the length word tells
        // how many those are.
        EXPECT_EQ(h.count, 700);
        EXPECT_EQ(h.hdr.code, TQM_REPLY_BASE + TQM_CMD_EVENT_LOG);
        EXPECT_EQ(h.hdr.length, 16 + 108 * c.entries);
        tqm_event_entry last;
        std::memcpy(&last, r.block.data() + 16 + 108 * (c.entries - 1), sizeof last);
        // For 606 entries the last one is number 700 - 605 = 95.
        EXPECT_EQ(last.number, 700 - (c.entries - 1));
        EXPECT_EQ(std::string(last.text, sizeof last.text), std::string(100, 'e')) << "the 100-byte field, no NUL";
        for (size_t i = c.area; i < r.block.size(); ++i)
            ASSERT_EQ(r.block[i], 0xAA) << "written past the area at " << i;
    }
}

// Does nothing, but has to exist: the default action of SIGALRM would end the test process.
void on_test_alarm(int) {}

TEST_F(Board, GetpktFramesTheOldestPacketAndWaitsForTheNext) {
    ASSERT_GE(start(), 0);
    // The second packet carries a length word of its own, 5000, for a message of one byte.
    inject({{"inbox", json::array({{{"seq", 5}, {"message", "30 03 02 01 01"}},
                                   {{"seq", 6}, {"message", "AB"}, {"length", 5000}}})}});
    Low word(4), area(TQM_PKT_MAX);
    tqm_sendpkt_req req{word.addr(), 4, 0, area.addr(), static_cast<uint16_t>(TQM_PKT_MAX), 0};
    ASSERT_EQ(vsx::platform().ioctl(tqm_fd, TQM_GETPKT, &req), 0);
    tqm_pkt_hdr h;
    std::memcpy(&h, area.p, sizeof h);
    // The 8-byte header and the five bytes of the message.
    EXPECT_EQ(h.length, 13);
    EXPECT_EQ(h.sequence, 5);
    EXPECT_EQ(h.command, TQM_CMD_SNMP);
    EXPECT_EQ(std::vector<uint8_t>(area.p + 8, area.p + 13), (std::vector<uint8_t>{0x30, 0x03, 0x02, 0x01, 0x01}));
    ASSERT_EQ(vsx::platform().ioctl(tqm_fd, TQM_GETPKT, &req), 0);
    std::memcpy(&h, area.p, sizeof h);
    // The driver does not correct the word to what it delivered, so a reader must check it against
    // its own area.
    EXPECT_EQ(h.length, 5000) << "the length word as the board gives it";
    EXPECT_EQ(h.sequence, 6);

    // The inbox is empty by now, so the injected failure must come back at once instead of the
    // call waiting for a packet.
    inject({{"getpkt_fail", 1}});
    errno = 0;
    EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_GETPKT, &req), -1);
    EXPECT_EQ(errno, EIO);

    // An empty inbox: the wait lasts until a signal comes.
    struct sigaction sa {}, old {};
    sa.sa_handler = on_test_alarm;
    sigemptyset(&sa.sa_mask);
    // Installed before the alarm is set, so the signal finds the handler in place.
    sigaction(SIGALRM, &sa, &old);
    alarm(1);
    errno = 0;
    EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_GETPKT, &req), -1);
    EXPECT_EQ(errno, EINTR);
    sigaction(SIGALRM, &old, nullptr);
}

TEST_F(Board, AnswersAreTakenByTheirLengthWord) {
    ASSERT_GE(start(), 0);
    struct Case {
        const char *name;
        uint16_t length;
        int rc;
        int err;
    } cases[] = {
        {"a 5-byte message", 17, 0, 0},
        {"shorter than its header", 11, -1, EINVAL},
        {"past the largest answer", 4109, -1, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Eight bytes more than the largest answer, so a length just past the limit still lies
        // inside the block and is refused for its value, with EINVAL and not EFAULT.
        Low pkt(TQM_SNMP_ANSWER_MAX + 8);
        // The header takes 12 bytes, so a message of five gives 17, and 11 is one byte short of
        // the header alone.
        const tqm_snmp_answer_hdr h{c.length, 9, TQM_SNMP_ANSWER_CODE, 0, -1};
        std::memcpy(pkt.p, &h, sizeof h);
        const uint8_t msg[] = {0x30, 0x03, 0x02, 0x01, 0x01};
        std::memcpy(pkt.p + sizeof h, msg, sizeof msg);
        // The request states the size of the header although the message follows it; the driver
        // goes by the length word inside. No reply area is given, as an answer gets no reply.
        tqm_sendpkt_req req{pkt.addr(), sizeof h, 0, 0, 0, 0};
        errno = 0;
        EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_SENDPKT, &req), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(errno, c.err);
        }
    }
    // The accepted answer appears once with its whole message, which shows that the five bytes
    // past the stated request length were read.
    EXPECT_EQ(count_lines(board_log(), "snmp-answer seq 9 status -1 length 17 3003020101\n"), 1) << board_log();
    inject({{"answer_fail", 1}});
    Low pkt(TQM_SNMP_ANSWER_MAX);
    // A length of 12 is a header without a message, which is accepted too.
    const tqm_snmp_answer_hdr h{12, 10, TQM_SNMP_ANSWER_CODE, 0, 0};
    std::memcpy(pkt.p, &h, sizeof h);
    tqm_sendpkt_req req{pkt.addr(), sizeof h, 0, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_SENDPKT, &req), -1);
    EXPECT_EQ(errno, EIO);
    // The same block is sent again and goes through, since the single injected failure is used up.
    EXPECT_EQ(vsx::platform().ioctl(tqm_fd, TQM_SENDPKT, &req), 0);
}

}  // namespace

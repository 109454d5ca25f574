// End-to-end test of the storage peer manager vsxdiskgated's trap pipeline:
// trap mail on the storage family's queue becomes an e-mail, an SNMPv1 trap
// at snmptrapd and one record in the simulated board's trap log; a row of a
// table with two index arcs gives its items the column OIDs followed by both.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "eventually.h"
#include "agentmsg.h"
#include "build_config.h"
#include "child.h"
#include "obj.h"
#include "object_files.h"
#include "stack.h"

namespace {

using namespace std::chrono_literals;

// Kept without a leading dot, as the board's log and wait_answer use it; comparisons with
// snmptrapd's output add the dot themselves.
const std::string kEnt = "1.3.6.1.4.1.30187";
// The simulator keeps its state beside the profile, under this path plus ".state". The test clears
// that directory before the start and board_traps reads board.log from it.
const std::string kSimProfile = "/tmp/sim/machine.json";

// Joins all regular files in the spool, so callers need not know which mailbox the mail went to.
// With the error code, a directory that cannot be opened gives an empty string rather than an
// exception.
std::string mail_spool()
{
    std::string out;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/var/mail", ec))
        if (entry.is_regular_file())
            out += read_file(entry.path().string());
    return out;
}

// Filters by enterprise, so that traps snmpd sends to its sink on its own account do not upset the
// counts.
std::vector<ReceivedTrap> our_traps()
{
    std::vector<ReceivedTrap> out;
    for (ReceivedTrap &t : Stack::received_traps(162))
        if (t.enterprise == "." + kEnt)
            out.push_back(std::move(t));
    return out;
}

// The board's trap log without the time stamp and process id of each line.
std::vector<std::string> board_traps()
{
    std::vector<std::string> out;
    std::istringstream in(read_file(kSimProfile + ".state/board.log"));
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find("] trap "); at != std::string::npos)
            out.push_back(line.substr(at + 7));
    return out;
}

// The logical drive row xra/log.3.1: its status (SIGNED) and rebuild
// blocks (UNSIGNED).
bool write_logical_drive()
{
    // The values 2 and 1234 come back in the expected trap, and the 3 and 1 of the object's name
    // become the last two arcs of each item's OID.
    return write_object("xra/log.3.1",
                        {int_item("vdnDaLogDrvStatus", 2),
                         int_item("vdnDaLogDrvRebuildBlks", 1234, ACCESS_RD, STATUS_ENABLED, ITEM_UNSIGNED)},
                        kNoOwner);
}

// Sends a MAIL_TRAP as an agent does: the record, the indices, the text and its NUL.
bool send_trap(const std::string &name, int32_t trap, const std::vector<int32_t> &indices, const std::string &text)
{
    peer_msg_buffer buf;
    // The zeroed buffer supplies the text's closing NUL, because only text.size() bytes are copied
    // below.
    std::memset(buf.bytes, 0, sizeof buf.bytes);
    auto *rec = reinterpret_cast<trap_rec *>(buf.msg()->payload);
    std::snprintf(rec->name, sizeof rec->name, "%s", name.c_str());
    rec->trap = trap;
    rec->count = static_cast<uint32_t>(indices.size());
    std::memcpy(rec->indices, indices.data(), 4 * indices.size());
    // The text follows the last index directly: with {1, 0} it starts 8 bytes into the index area,
    // with no indices at its very start. Indices, text and NUL together must fit the payload.
    std::memcpy(reinterpret_cast<char *>(rec->indices) + 4 * indices.size(), text.data(), text.size());
    const uint32_t length = trap_msg_length(rec->count, static_cast<uint32_t>(text.size()));
    rec->length = length;
    const int queue = vipc_find_mbox(VSX_PEER_NAME);
    // A negative queue means the peer's mailbox was not found; the function then returns false
    // without sending.
    return queue >= 0 &&
           send_msg(queue, MAIL_TRAP, buf.msg(), static_cast<int>(length), vipc_next_seq(), PEER_MBOX) == 0;
}

TEST(TrapStorage, TableRowTrapReachesMailSinkAndBoard)
{
    for (const char *name : {"vsxdiskgated", "vsxagentx", "snmpd"})
        std::filesystem::remove(Stack::log_path(name));
    // The mail command, an empty simulator state and the profile are all in place before the peer
    // manager starts.
    std::ofstream("/opt/varden/vsx.conf") << "trapemail /bin/mailx -s 'storage trap' root\n";
    std::filesystem::remove_all(kSimProfile + ".state");
    std::filesystem::create_directories("/tmp/sim");
    std::ofstream(kSimProfile) << nlohmann::json{{"health_driver", {{"nodes", {"vtqd"}}}},
                                                 {"board", {{"present", true}, {"class", "zbk"}}}}
                                      .dump();
    // Mail from earlier runs may still be in the spool, so the check at the end expects exactly
    // one more copy of each text than is counted here.
    const std::string spool_before = mail_spool();

    Stack stack;
    // The receiver comes up before anything that can send to it, and the peer has to answer a
    // query before the first trap is mailed.
    ASSERT_TRUE(stack.start_snmptrapd(162));
    ASSERT_TRUE(stack.start_snmpd({"trapsink 127.0.0.1 public"})) << read_file(Stack::log_path("snmpd"));
    ASSERT_TRUE(stack.start_agentx());
    ASSERT_TRUE(stack.start_peer("storage", {"VSX_SIM=" + kSimProfile}));
    const std::string peer_log = Stack::log_path("vsxdiskgated");
    ASSERT_TRUE(stack.wait_answer(kEnt + ".3.1.1.0", 20s)) << read_file(peer_log);
    // The row must exist before trap 9200 is sent, since the trap's last two values are taken from
    // it.
    ASSERT_TRUE(write_logical_drive());

    // The indices name items of the object and set their order in the trap: 1 is the rebuild
    // blocks, 0 the status, so 1234 comes before 2 in the expected row.
    ASSERT_TRUE(send_trap("xra/log.3.1", 9200, {1, 0}, "Trap-ID=9200\n\nlogical drive c3d1 changed"));
    // Without an object or indices the trap carries just the two leading variables.
    ASSERT_TRUE(send_trap(TRAP_NO_OBJECT, 9201, {}, "Trap-ID=9201\n\nno object"));
    // Waits for at least two traps; the exact count is asserted below, so a duplicate fails there
    // instead of being missed.
    ASSERT_TRUE(eventually([] { return our_traps().size() >= 2; }, 20s)) << read_file(peer_log);

    const std::vector<std::string> head = {".1.3.6.1.2.1.1.5 = STRING: \"vsxtest\"",
                                           "." + kEnt + ".11.2.11.1 = INTEGER: 0"};
    std::vector<std::string> row = head;
    row.push_back("." + kEnt + ".3.2.3.1.1.6.3.1 = INTEGER: 1234");
    row.push_back("." + kEnt + ".3.2.3.1.1.4.3.1 = INTEGER: 2");
    const auto traps = our_traps();
    ASSERT_EQ(traps.size(), 2u);
    EXPECT_EQ(traps[0].specific, 9200);
    EXPECT_EQ(traps[0].vars, row);
    EXPECT_EQ(traps[1].specific, 9201);
    EXPECT_EQ(traps[1].vars, head);

    const std::string board_head = "1.3.6.1.2.1.1.5=STRING:\"vsxtest\" " + kEnt + ".11.2.11.1=INTEGER:0";
    // The board's log writes OIDs without the leading dot and no spaces around the equals sign.
    // Its count includes the two leading variables, hence 4 for the row and 2 for the plain trap.
    EXPECT_EQ(board_traps(),
              (std::vector<std::string>{"generic 6 specific 9200 enterprise " + kEnt + " vars 4: " + board_head + " " +
                                            kEnt + ".3.2.3.1.1.6.3.1=INTEGER:1234 " + kEnt +
                                            ".3.2.3.1.1.4.3.1=INTEGER:2",
                                        "generic 6 specific 9201 enterprise " + kEnt + " vars 2: " + board_head}));

    const std::string row_mail = "Trap-ID=9200\n\nlogical drive c3d1 changed\n";
    const std::string plain_mail = "Trap-ID=9201\n\nno object\n";
    // Delivery runs through a separate mail program, so the spool is polled instead of being read
    // once.
    EXPECT_TRUE(eventually(
        [&] {
            const std::string spool = mail_spool();
            return count_of(spool, row_mail) == count_of(spool_before, row_mail) + 1 &&
                   count_of(spool, plain_mail) == count_of(spool_before, plain_mail) + 1;
        },
        20s))
        << mail_spool();
    EXPECT_TRUE(stack.peer("storage").running());
}

}  // namespace

// The board-id text database: key matching by prefix and wildcard, the
// company fallback, PCI class and special names, line bounds, a missing
// file, and the sample database of the simulated server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "boardid.h"

namespace fs = std::filesystem;

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty needle gives the length of the text plus one.
int count(const std::string &text, const std::string &needle) {
    int n = 0;
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// The length is that of the whole line, head included: "BOARD VDN5555 " has 14 characters, so a
// length of 254 leaves a name of 240. A head longer than length would wrap the unsigned
// subtraction and make the string constructor throw.
std::string line_of(const std::string &head, size_t length, char fill) {
    return head + std::string(length - head.size(), fill);
}

// Each test gets a database of its own in a new directory. The path handed to boardid_set_path
// outlives the fixture object, so TearDown has to take it back.
class BoardId : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/boardid_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = (dir_ / "vdnbssa.txt").string();
        // The stream is closed only when SetUp returns, after the path has been set. The lookups
        // run in the test bodies, so they read the complete file.
        std::ofstream f(path_);
        // The order of these lines matters because the first match wins. VDN0A03 stands before
        // VDN0A01 and so answers the prefix VDN0A0, exact MACHINE and PCICLASS lines stand before
        // those with question marks, and the FF line comes last because it takes any class.
        f << "; Notes of the test database: read over\n"
             "COMPANY VDN Varden Computer Corporation\n"
             "COMPANY ABC Abacus Boards\n"
             "BOARDS VDN0A03 Varden Alias Board\n"
             "BOARD VDN0A01 Varden System Board\n"
             "BOARD  VDN0A02\t(Varden Parenthesised Board)\n"
             "BOARD VDN0A04\n"
             "BOARD VDN0A05 Varden Board With CR\r\n"
             "PCIBOARD 80867190 Host Bridge Device\n"
             "PCIBOARD 1000000F Scsi Controller\n"
             "MACHINE EISA VDN0A01 VDN0B11 Product Dual\n"
             "MACHINE EISA VDN0A01 VDN???? Product Any\n"
             "PCICLASS 01 00 00 SCSI Bus Controller\n"
             "PCICLASS 01 ?? ?? Mass Storage Controller\n"
             "pciclass 0c 03 10 USB Controller (OHCI)\n"
             "PCICLASS FF ?? ?? Unclassified Device\n"
             "PCISPECIAL 1000000f Special Scsi\n"
             "pcispecial ABCD12ef Lower Special\n"
             "PCISPECIAL 0123456789ABCDEF01234567 Long Id Device\n"
          // A note too long for a line whose tail would read as an entry
          // if the line were cut at 255 characters.
          << line_of("; long note ", 255, '.') << "BOARD VDN7777 Tail Of A Long Line\n"
          << line_of("BOARD VDN8888 ", 300, 'L') << "\n"
          << line_of("BOARD VDN6666 ", 255, 'M') << "\n"
          << line_of("BOARD VDN5555 ", 254, 'N') << "\n"
          << "BOARD VDN9999 After The Long Lines";  // no line end
        ASSERT_EQ(boardid_set_path(path_.c_str()), 0);
    }
    void TearDown() override {
        boardid_set_path(nullptr);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string path_;
};

// The found flag tells a matched line from a fallback, which the name alone cannot: VDN0A04
// matches with an empty name and gives 1. Without a match the name is built from the COMPANY line
// for the first three letters, or is the bare id, and the flag is 0.
TEST_F(BoardId, BoardNames) {
    struct Case {
        const char *keyword;
        const char *id;
        std::string name;
        int found;
    };
    const Case cases[] = {
        {"BOARD", "VDN0A01", "Varden System Board", 1},
        {"BOARD", "vdn0a01", "Varden System Board", 1},
        {"BOARD", "VDN0A03", "Varden Alias Board", 1},             // BOARDS matches BOARD
        {"BOARD", "VDN0A0", "Varden Alias Board", 1},              // the id as a prefix
        {"BOARD", "VDN0A02", "Varden Parenthesised Board)", 1},    // "(" dropped
        {"BOARD", "VDN0A04", "", 1},                               // no name
        {"BOARD", "VDN0A05", "Varden Board With CR", 1},
        {"BOARD", "abc1234", "ABC1234 - Abacus Boards", 0},
        {"BOARD", "XYZ0001", "XYZ0001", 0},
        {"BOARD", "AB", "AB", 0},
        {"PCIBOARD", "80867190", "Host Bridge Device", 1},
        {"PCIBOARD", "1000000f", "Scsi Controller", 1},
        {"BOARD", "80867190", "80867190", 0},                      // a PCIBOARD line is no BOARD line
        {"BOARD", "VDN7777", "VDN7777 - Varden Computer Corporation", 0},
        {"BOARD", "VDN8888", "VDN8888 - Varden Computer Corporation", 0},
        {"BOARD", "VDN6666", "VDN6666 - Varden Computer Corporation", 0},
        {"BOARD", "VDN5555", std::string(240, 'N'), 1},
        {"BOARD", "VDN9999", "After The Long Lines", 1},
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // The lookup writes to the id, so each case works on a copy. The flag starts at -1, which
        // is neither valid answer, so a flag left unset fails the test.
        std::string id = c.id;
        int found = -1;
        EXPECT_EQ(boardid_board_name(c.keyword, id.data(), &found), c.name);
        EXPECT_EQ(found, c.found);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // Three lines of the database are too long and every lookup may read past them, yet a single
    // message is expected for the whole loop. The 255-character VDN6666 line is among those
    // skipped; the 254-character VDN5555 line is still read.
    EXPECT_EQ(count(err, "is longer than 255 characters; skipped"), 1) << err;
}

// The upper-casing also happens when no BOARD line matches, as here. Callers must pass a writable
// buffer, never a literal.
TEST_F(BoardId, IdIsUpperCasedInPlace) {
    char id[] = "abc1234";
    int found = -1;
    boardid_board_name("BOARD", id, &found);
    EXPECT_STREQ(id, "ABC1234");
}

// A null ends the list of keys, and the result is the text after the last key used. With EISA and
// VDN0A01 given, the next key is still part of that text: "VDN0B11 Product Dual". This lookup has
// no company fallback and returns null without a match.
TEST_F(BoardId, GenericLookupAndMachineNames) {
    EXPECT_STREQ(boardid_lookup("MACHINE", "EISA", "VDN0A01", nullptr), "VDN0B11 Product Dual");
    EXPECT_STREQ(boardid_lookup("COMPANY", "VDN", nullptr, nullptr), "Varden Computer Corporation");
    EXPECT_EQ(boardid_lookup("MACHINE", "ISA", nullptr, nullptr), nullptr);
    EXPECT_EQ(boardid_lookup("NOSUCH", "VDN0A01", nullptr, nullptr), nullptr);

    struct Case {
        const char *system_board;
        const char *processor_board;
        const char *name;
    };
    // VDN0A05 has a BOARD line but no MACHINE line, and the answer is the company form. The
    // machine lookup does not fall back on the board's own name.
    const Case cases[] = {
        {"VDN0A01", "VDN0B11", "Product Dual"},
        {"VDN0A01", "VDN0B12", "Product Any"},  // VDN???? matches any processor board
        {"VDN0A05", "VDN0B11", "VDN0A05 - Varden Computer Corporation"},
        {"XYZ0001", "VDN0B11", "XYZ0001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system_board);
        EXPECT_STREQ(boardid_machine_name(c.system_board, c.processor_board), c.name);
    }
}

TEST_F(BoardId, PciClassTexts) {
    struct Case {
        const char *cls, *sub, *ifc;
        // This is the size told to the function, not that of the buffer, which stays at 64 bytes.
        size_t size;
        int result;
        const char *text;
    };
    // All three keys must match on one line. 0C 03 00 misses the 0c 03 10 line by its last key
    // alone and so falls through to the FF line.
    const Case cases[] = {
        {"01", "00", "00", 64, 0, "SCSI Bus Controller"},
        {"01", "04", "00", 64, 0, "Mass Storage Controller"},  // ?? subclass
        {"0C", "03", "10", 64, 0, "USB Controller (OHCI)"},    // lower-case line
        {"0c", "03", "10", 64, 0, "USB Controller (OHCI)"},    // lower-case keys
        {"0C", "03", "00", 64, 0, "Unclassified Device"},      // FF: any class
        {"02", "00", "00", 64, 0, "Unclassified Device"},
        {"01", "00", "00", 5, 0, "SCSI"},                      // cut to size - 1
        {"01", "00", "00", 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.cls) + c.sub + c.ifc + " size " + std::to_string(c.size));
        char out[64];
        // The filler makes a missing terminator visible: with size 5, "SCSI" must be followed by a
        // zero in the fifth byte and not by more z's.
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(boardid_pci_class(out, c.size, c.cls, c.sub, c.ifc), c.result);
        EXPECT_STREQ(out, c.text);
    }
}

TEST_F(BoardId, PciSpecialNames) {
    struct Case {
        const char *id;
        size_t size;
        int result;
        const char *text;
    };
    const Case cases[] = {
        {"1000000F", 64, 0, "Special Scsi"},
        {"abcd12EF", 64, 0, "Lower Special"},
        {"ABCD", 64, 0, "Lower Special"},
        {"0123456789ABCDEF01234567ZZZ", 64, 0, "Long Id Device"},  // 24 characters looked at
        {"FFFF0000", 64, -1, ""},
        {"1000000F", 6, 0, "Speci"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        char out[64];
        std::memset(out, 'z', sizeof out);
        // A failed lookup must still leave an empty string in the buffer, as FFFF0000 shows, so
        // the filler may not survive there either.
        EXPECT_EQ(boardid_pci_special(c.id, out, c.size), c.result);
        EXPECT_STREQ(out, c.text);
    }
}

// Setting the path succeeds although the file does not exist; the failure shows at each lookup,
// which reports it anew. The PCI lookups have no company fallback, hence one message where the
// others give two.
TEST_F(BoardId, MissingFile) {
    const std::string missing = (dir_ / "none.txt").string();
    ASSERT_EQ(boardid_set_path(missing.c_str()), 0);
    const std::string message = "Can't open eisa boardid file: \"" + missing + "\"\n";
    struct Case {
        const char *name;
        std::function<std::string()> lookup;
        std::string result;
        int messages;
    };
    // The PCI lambdas hold this buffer by reference, so it must live as long as the cases do.
    char out[32];
    const Case cases[] = {
        {"board name",
         [] {
             char id[] = "VDN0A01";
             int found = -1;
             std::string name = boardid_board_name("BOARD", id, &found);
             return name + " " + std::to_string(found);
         },
         "VDN0A01 0", 2},  // the board and the company lookups
        {"machine", [] { return std::string(boardid_machine_name("VDN0A01", "VDN0B11")); }, "VDN0A01", 2},
        {"pci class", [&] { return std::to_string(boardid_pci_class(out, sizeof out, "01", "00", "00")); }, "-1", 1},
        {"pci special", [&] { return std::to_string(boardid_pci_special("1000000F", out, sizeof out)); }, "-1", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.lookup(), c.result);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(err, message), c.messages) << err;
    }
}

TEST_F(BoardId, PathSetting) {
    EXPECT_STREQ(boardid_path(), path_.c_str());
    // One character more than the limit is refused as a whole, not cut, and the earlier path stays
    // in force.
    EXPECT_EQ(boardid_set_path(std::string(BOARDID_PATH_MAX + 1, 'p').c_str()), -1);
    EXPECT_STREQ(boardid_path(), path_.c_str());
    EXPECT_EQ(boardid_set_path(nullptr), 0);
    EXPECT_STREQ(boardid_path(), "/opt/varden/server/etc/vdnbssa.txt");
}

TEST_F(BoardId, SampleDatabase) {
    ASSERT_EQ(boardid_set_path(VSX_SOURCE_DIR "/sim/files/vdnbssa.txt"), 0);
    char id[] = "vdn0a02";
    int found = 0;
    EXPECT_STREQ(boardid_board_name("BOARD", id, &found), "Varden ProServe 6000 System Board)");
    EXPECT_EQ(found, 1);
    char other[] = "tsq9999";
    // The flag still holds 1 from the lookup before, so the 0 checked next must have been written
    // by this call.
    EXPECT_STREQ(boardid_board_name("BOARD", other, &found), "TSQ9999 - Tessary Systems");
    EXPECT_EQ(found, 0);
    char pci[] = "1000000f";
    EXPECT_STREQ(boardid_board_name("PCIBOARD", pci, &found), "Symbios 53C875 Ultra-Wide SCSI Controller");
    EXPECT_STREQ(boardid_machine_name("VDN0A01", "VDN0B12"), "Varden ProServe 5000 Quad Processor");
    EXPECT_STREQ(boardid_machine_name("VDN0A01", "VDN0B99"), "Varden ProServe 5000");
    char out[64];
    EXPECT_EQ(boardid_pci_class(out, sizeof out, "01", "07", "00"), 0);
    EXPECT_STREQ(out, "Mass Storage Controller");
    EXPECT_EQ(boardid_pci_class(out, sizeof out, "07", "80", "00"), 0);
    EXPECT_STREQ(out, "Unclassified Device");
    EXPECT_EQ(boardid_pci_special("1000000f", out, sizeof out), 0);
    EXPECT_STREQ(out, "Symbios 53C875 SCSI Controller (embedded)");
}

}  // namespace

// The real back end and low memory.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform.h"

namespace {

// The process's platform chosen afresh with VSX_SIM unset.
class LinuxPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("VSX_SIM");
        // The call hands back the platform installed before, which the caller then owns and
        // deletes. With nullptr in its place the next platform() call chooses again from the
        // environment, so VSX_SIM must be unset first.
        delete vsx::set_platform_for_tests(nullptr);
    }
    void TearDown() override { delete vsx::set_platform_for_tests(nullptr); }
};

TEST_F(LinuxPlatformTest, IsChosenWithoutVsxSim) {
    EXPECT_EQ(vsx::platform().name(), "linux");
    EXPECT_FALSE(vsx::platform_is_simulated());
}

TEST_F(LinuxPlatformTest, MissingNodeAndFileFailWithEnoent) {
    vsx::Platform &p = vsx::platform();
    errno = 0;
    EXPECT_EQ(p.open("/dev/vdnhealth/no-such-node", 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // A leftover value shows that a failed read_file empties its output.
    std::string text = "stale";
    errno = 0;
    EXPECT_FALSE(p.read_file("/proc/no-such-file", text));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(text.empty());
    ASSERT_TRUE(p.read_file("/proc/self/status", text));
    EXPECT_NE(text.find("Pid:"), std::string::npos);
}

TEST_F(LinuxPlatformTest, RunCommandCapturesOutputAndStatus) {
    // Standard error is captured along with standard output. A command ended by a signal gives 128
    // plus the signal number, and a program the shell can't find gives 127; that case discards the
    // shell's own complaint, which would otherwise land in the output.
    struct Case {
        const char *command;
        int status;
        const char *output;
    } cases[] = {
        {"echo out; echo err >&2; exit 3", 3, "out\nerr\n"},
        {"printf 'a\\0b'", 0, nullptr},  // checked below: the NUL byte is kept
        {"true", 0, ""},
        {"kill -TERM $$", 128 + 15, ""},
        {"/no/such/program 2>/dev/null", 127, ""},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(vsx::platform().run_command(c.command, out), c.status) << c.command;
        if (c.output)
            EXPECT_EQ(out, c.output) << c.command;
        else
            EXPECT_EQ(out, std::string("a\0b", 3)) << c.command;
    }
}

TEST(LowMemory, AllocationsLieBelow4GiBAndAreZeroed) {
    auto *p = static_cast<unsigned char *>(vsx::low_alloc(10000));
    ASSERT_NE(p, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(p), uintptr_t(1) << 32);
    for (size_t i = 0; i < 10000; ++i)
        ASSERT_EQ(p[i], 0) << i;
    uint32_t a = vsx::low_addr(p);
    EXPECT_EQ(vsx::low_ptr(a), p);
    vsx::low_free(p);
    EXPECT_EQ(vsx::low_alloc(0), nullptr);
}

TEST(LowMemory, RangeCheckAcceptsOnlyLiveAllocations) {
    void *p = vsx::low_alloc(100);
    void *q = vsx::low_alloc(4096);
    ASSERT_TRUE(p && q);
    uint32_t a = vsx::low_addr(p), b = vsx::low_addr(q);
    // For the 100 bytes at a, offset 99 with length 1 ends on the last byte and passes, while
    // length 2 goes one too far. SIZE_MAX would wrap a check that simply added address and length.
    // Even an empty range is refused at b + 4096, since that address is past the block.
    struct Case {
        uint32_t address;
        size_t len;
        bool ok;
    } cases[] = {
        {a, 100, true},      {a + 99, 1, true},  {a + 50, 50, true}, {a, 101, false},
        {a + 100, 1, false}, {a - 1, 2, false},  {a + 99, 2, false}, {a, SIZE_MAX, false},
        {b, 4096, true},     {b + 4096, 0, false}, {0x1000, 4, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vsx::low_range_ok(c.address, c.len), c.ok) << std::hex << c.address << " +" << std::dec << c.len;
    vsx::low_free(p);
    EXPECT_FALSE(vsx::low_range_ok(a, 1));
    EXPECT_TRUE(vsx::low_range_ok(b, 1));
    vsx::low_free(q);
    EXPECT_FALSE(vsx::low_range_ok(b, 1));
}

TEST(LowMemoryDeathTest, MisuseAborts) {
    int on_stack = 0;
    // EXPECT_DEATH makes the call in a child process and matches the text against its standard
    // error, so the abort doesn't end the test run.
    EXPECT_DEATH(vsx::low_addr(&on_stack), "above 4 GiB");
    EXPECT_DEATH(vsx::low_free(&on_stack), "not a live low-memory allocation");
}

}  // namespace

// The platform seam: every agent reaches what lies outside the system (device
// nodes of the maker's drivers, platform files under /proc, physical memory,
// I/O ports, platform commands, sleep and the clock) through one Platform.
//
// Two back ends: the real one makes the Linux calls; the simulated one
// (sim/) is chosen when the environment variable VSX_SIM names a machine
// profile, and answers from that profile without touching a device, running
// firmware bytes or running a destructive command.
//
// Errors are values, as the system calls they stand for: -1 with errno.
// A device node that cannot be opened (ENOENT, ENODEV, ENXIO) means that the
// feature is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace vsx {

class Platform {
public:
    virtual ~Platform() = default;
    // "linux", or "sim:" and the profile's name.
    virtual std::string name() const = 0;

    // Device nodes. open gives a handle (>= 0) or -1 with errno.
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int handle) = 0;
    virtual int ioctl(int handle, unsigned long request, void *arg) = 0;
    virtual ssize_t read(int handle, void *buf, size_t len) = 0;
    virtual ssize_t write(int handle, const void *buf, size_t len) = 0;

    // A platform file (/proc/...) as a whole; false with errno when missing.
    virtual bool read_file(const char *path, std::string &out) = 0;

    // Physical memory: copies len bytes at the physical address; 0 or -1.
    virtual int read_phys(uint64_t address, void *buf, size_t len) = 0;

    // PCI configuration space, read only: what the PCI BIOS service behind
    // the BIOS32 gate answers from. Copies len bytes at offset of the function
    // (bus 0-255, device 0-31, function 0-7, offset + len within the 256-byte
    // header space); 0, or -1 with errno: ENODEV no function there, ENOENT
    // the platform has no configuration source, EINVAL out of range, others
    // from the source.
    virtual int pci_config_read(int bus, int device, int function, int offset, void *buf, size_t len) = 0;
    // The PCI interrupt routing table (16-byte entries of the PCI BIOS
    // layout, with the slot numbers) into bytes; 0, or -1 with errno ENOENT
    // when the platform has none.
    virtual int pci_routing_table(std::string &bytes) = 0;

    // Port I/O: the permission first, then byte access.
    virtual int iopl(int level) = 0;
    virtual int ioperm(unsigned long from, unsigned long count, int turn_on) = 0;
    virtual uint8_t inb(uint16_t port) = 0;
    virtual void outb(uint8_t value, uint16_t port) = 0;

    // A platform command line (lspci, uname, mount, reboot, wall, init ...),
    // run through /bin/sh by the real back end. Standard output and error go
    // to output. The exit status, or -1 when it could not be run.
    virtual int run_command(const std::string &command, std::string &output) = 0;

    // Sleep and the clock. The simulated back end may shorten sleeps.
    virtual unsigned sleep(unsigned seconds) = 0;
    virtual std::time_t time() = 0;
};

// The process's platform, chosen on first use from VSX_SIM.
Platform &platform();
bool platform_is_simulated();
// Replaces the process's platform (tests); returns the previous one, which
// the caller then owns. Null restores the choice from the environment.
Platform *set_platform_for_tests(Platform *replacement);

// Low memory: buffers whose addresses travel in 32-bit fields of driver
// requests. Every allocation lies below 4 GiB, so its 32-bit address is the
// real address in a 64-bit process.
void *low_alloc(size_t size);          // zeroed; null when none is left
void low_free(void *p);
uint32_t low_addr(const void *p);      // the 32-bit address of low memory
void *low_ptr(uint32_t address);
// True when [address, address + len) lies inside one live low allocation:
// what a driver checks before it reads or writes through an address.
bool low_range_ok(uint32_t address, size_t len);

}  // namespace vsx

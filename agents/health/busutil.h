// health/sysutil and health/sysutilpci.n: how busy the EISA bus and each
// PCI bus are, as percentages over one, five, thirty and sixty periods.
// The poll operations are poll_eisa_util and poll_pci_util (health_groups.h);
// what they compute is here, apart from the driver, for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <sys/ccsm.h>

namespace health {

// The EISA percentage of one sample block, in single precision:
// X = SB * F1 / 1e9 * F2, then (SA - X) / SA * 100 + 0.5 truncated. None
// when SA is 0 or X lies above SA (no meaningful value for that poll).
std::optional<uint32_t> eisa_percentage(const eisa_util_block &block);

// The utilisation (0..1) of bus row `bus` of a PCI block whose header and
// samples were checked to lie inside the block (samples holds buses x
// samples words). An interval of 0, or a newest index not below the sample
// count, logs and gives 0.
double pci_bus_utilisation(const pci_util_header &header, const uint32_t *samples, uint32_t bus);

// A utilisation (0..1 or an average of them) as a percentage item: x * 100
// truncated, 100 from 100 up, 0 below 0.
uint32_t pci_percent(double x);

// Forgets both groups' history and objects' state (tests).
void busutil_reset();

}  // namespace health

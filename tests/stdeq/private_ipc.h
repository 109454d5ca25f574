// System V IPC of the module tests' own. ctest runs each test case as a
// process of its own, many at once, and the tests create the shared segment
// outside the end-to-end namespaces: a test that clears its key before it
// starts must never meet another test's segment there.
//
// Every test process therefore enters a private IPC namespace before main
// (private_ipc.cpp); where it cannot (no unshare in this sandbox), the key
// below is made from the process id, which no other running test has.
#pragma once

#include <sys/types.h>

// The segment key of this test process, with any segment left under it
// removed.
key_t fresh_seheshm_key();

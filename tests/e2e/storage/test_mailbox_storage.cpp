// The mailbox and registry tests of the server build, run against the storage
// build's queue key and registry root.
#include "../server/test_mailbox.cpp"

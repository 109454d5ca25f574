// vsxobjdump: prints registry object files, header and items.
//   vsxobjdump [-q] FILE...    (-q: the header line only)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "log.h"
#include "obj.h"

// Each file is read, dumped and freed before the next; a failed read sets the exit status to 1 but
// doesn't stop the loop.
int main(int argc, char **argv)
{
    agentlog_init(argv[0]);
    uint8_t flag = 1;
    int first = 1;
    // Only the first argument can be the option: in "a.obj -q", -q is read as a file name.
    if (argc > 1 && std::strcmp(argv[1], "-q") == 0) {
        flag = 0;
        first = 2;
    }
    // With -q alone, first and argc are both 2, so usage is printed.
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [-q] FILE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        obj_rec *obj = read_obj_file(argv[i]);
        if (obj == nullptr) {
            std::fprintf(stderr, "%s: cannot read an object from %s\n", argv[0], argv[i]);
            status = 1;
            continue;
        }
        dump_obj(stdout, obj, flag);
        free_obj(obj);
    }
    return status;
}

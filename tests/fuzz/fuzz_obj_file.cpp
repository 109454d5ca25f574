// libFuzzer target: the object layer's readers of registry files over
// arbitrary bytes and names. The input makes up to eight files of any name
// and content in a fresh directory (per file a byte whose bit 0 makes the
// header's sizes fit the content, then the name and the bytes); each is read with read_obj_file and a
// record it returns is used the way the peer manager uses one (every item's
// value made into an SNMP value, the dump, the item search), so that a
// record whose sizes or offsets point outside its bytes is caught. Then
// next_obj_instance walks the directory for a kind and current instance from
// the input; what it returns must be an instance of at most five arcs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fuzz_registry.h"
#include "lib.h"
#include "mib.h"
#include "obj.h"
#include "peer.h"

namespace {

std::string g_dir;
FILE *g_null = nullptr;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A name from the input: NUL ends it; "/" stays only where allowed.
std::string name_from(fuzz::input &in, size_t max, bool slashes)
{
    std::string name;
    const size_t n = in.byte() % (max + 1);
    for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(in.byte());
        if (c == '\0' || (c == '/' && !slashes))
            c = '_';
        name += c;
    }
    return name;
}

// The files of the last input go; the directory holds nothing else.
void clear_dir(std::vector<std::string> &files)
{
    for (const std::string &path : files)
        unlink(path.c_str());
    files.clear();
}

// Makes the header's sizes agree with the file's length (the descriptors
// the bytes have room for, the rest value area), so that what the input
// varies is the descriptors; how & 1 leaves the total one byte short.
void fit_sizes(std::vector<uint8_t> &content, uint8_t how)
{
    obj_rec header;
    std::memcpy(&header, content.data(), sizeof header);
    const size_t room = (content.size() - OBJ_HEADER_SIZE) / ITEM_DESC_SIZE;
    if (header.item_count > room)
        header.item_count = static_cast<uint32_t>(room);
    header.data_size = static_cast<uint32_t>(content.size() - OBJ_HEADER_SIZE - ITEM_DESC_SIZE * header.item_count);
    header.total_size = static_cast<uint32_t>(content.size()) - (how & 1);
    std::memcpy(content.data(), &header, sizeof header);
}

void use_record(obj_rec *obj)
{
    check(obj->total_size == OBJ_HEADER_SIZE + ITEM_DESC_SIZE * obj->item_count + obj->data_size);
    dump_obj(g_null, obj, 1);
    const item_desc *items = obj_items(obj);
    for (uint32_t i = 0; i < obj->item_count; ++i) {
        // Every value byte lies inside the record.
        const uint8_t *value = item_value(&items[i]);
        volatile uint8_t sum = 0;
        for (uint16_t b = 0; b < items[i].size; ++b)
            sum = static_cast<uint8_t>(sum + value[b]);
        char name[ITEM_NAME_MAX + 1] = {};
        std::memcpy(name, items[i].name, ITEM_NAME_MAX);
        const int found = find_item(name, obj);
        check(found >= -1 && found <= static_cast<int>(i));
        vdn_free_mib_value(vdn_mib_get(obj, static_cast<int>(i)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char templ[] = "/tmp/obj_fuzz.XXXXXX";
    check(mkdtemp(templ) != nullptr);
    g_dir = templ;
    g_null = std::fopen("/dev/null", "w");
    check(g_null != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::input in{data, size};
    static std::vector<std::string> files;
    clear_dir(files);

    const int n_files = in.byte() % 9;
    for (int f = 0; f < n_files; ++f) {
        const uint8_t how = in.byte();
        std::string name = name_from(in, 40, false);
        std::vector<uint8_t> content = in.take(in.u16() % 8192);
        if ((how & 1) != 0 && content.size() >= OBJ_HEADER_SIZE)
            fit_sizes(content, how >> 1);
        if (name.empty() || name == "." || name == "..")
            continue;
        const std::string path = g_dir + "/" + name;
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            continue;
        if (!content.empty() && write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            std::abort();
        close(fd);
        files.push_back(path);
    }

    for (const std::string &path : files) {
        obj_rec *obj = read_obj_file(path.c_str());
        if (obj != nullptr)
            use_record(obj);
        free_obj(obj);
    }

    // The walk: a kind (which may lead into other directories) and the
    // current instance.
    const std::string kind = name_from(in, 24, true);
    int32_t count = static_cast<int32_t>(in.byte() % 7) - (in.byte() == 0xff ? 7 : 0);
    int32_t current[5];
    for (int32_t &arc : current)
        arc = static_cast<int32_t>(in.u32());
    const int32_t asked = count;
    const int32_t *next = next_obj_instance((g_dir + "/" + kind).c_str(), current, &count);
    if (next == nullptr)
        return 0;
    check(asked >= 0 && asked <= 5);
    check(count >= 1 && count <= 5);
    check(next[0] != 0x0FFFFFFF);
    return 0;
}

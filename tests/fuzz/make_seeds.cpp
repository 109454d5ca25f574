// Writes the seed inputs of the firmware fuzz target (see fuzz_image.h) from
// the simulated server's physical-memory image: the bundled test profile and
// two variants of it, each as found and with the table length cut in half,
// and each kind of structure alone in a table.
//
// usage: firmware_fuzz_seeds CORPUS_DIR PROFILE.json
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_image.h"
#include "platform.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace fuzz_image;

namespace {

// Replaces whatever out held with len zero bytes before reading, so the buffer has its full size
// even when the read fails; only the return value tells the two cases apart.
bool read_phys(uint64_t address, std::vector<uint8_t> &out, size_t len) {
    out.assign(len, 0);
    return vsx::platform().read_phys(address, out.data(), len) == 0;
}

// Writes the three parts in the order the target takes them apart. h.table_bytes must equal
// table.size(), since it alone marks where the segment begins; h.table_length is free to differ.
void write_seed(const fs::path &path, const header &h, const std::vector<uint8_t> &table,
                const std::vector<uint8_t> &segment) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(&h), sizeof h);
    out.write(reinterpret_cast<const char *>(table.data()), static_cast<std::streamsize>(table.size()));
    out.write(reinterpret_cast<const char *>(segment.data()), static_cast<std::streamsize>(segment.size()));
}

// Small seeds without an F-segment: the first structure of each type alone
// in a table, as it is and with its formatted area shortened and its strings
// dropped, so that it ends the table.
void single_structures(const std::vector<uint8_t> &table, uint8_t minor, const fs::path &corpus,
                       const std::string &name) {
    std::vector<bool> seen(256, false);
    size_t at = 0;
    while (at + 4 <= table.size()) {
        size_t len = table[at + 1];
        size_t end = at + len;
        // The length byte covers the formatted area only; the strings after it end at two zero
        // bytes. A structure without strings has both zeros right at at + len, so the scan starts
        // there and may stop at once.
        while (end + 1 < table.size() && !(table[end] == 0 && table[end + 1] == 0))
            ++end;
        // A length below 4 cannot cover the structure's own header, and without the closing zeros
        // the end is unknown. Either ends the walk, and the seeds already written stay.
        if (len < 4 || end + 1 >= table.size())
            return;
        end += 2;
        uint8_t type = table[at];
        if (!seen[type]) {
            seen[type] = true;
            std::vector<uint8_t> one(table.begin() + static_cast<long>(at), table.begin() + static_cast<long>(end));
            // With no segment bytes in the seed, the entry point exists only because kWriteEntry
            // has the target make it. 0x100 is a multiple of 16, so it is not rounded.
            header h{static_cast<uint16_t>(one.size()), kWriteEntry, minor, 0x100, static_cast<uint16_t>(one.size())};
            write_seed(corpus / (name + "-only-" + std::to_string(type)), h, one, {});
            if (len > 5) {
                // Keeps the 4-byte header and half of what follows: a length of 26 gives 4 + 22 /
                // 2 = 15, and 17 bytes with the two closing zeros. From length 6 up at least one
                // byte past the header remains.
                std::vector<uint8_t> cut(one.begin(), one.begin() + static_cast<long>(4 + (len - 4) / 2));
                cut[1] = static_cast<uint8_t>(cut.size());
                cut.insert(cut.end(), {0, 0});
                h.table_length = h.table_bytes = static_cast<uint16_t>(cut.size());
                write_seed(corpus / (name + "-short-" + std::to_string(type)), h, cut, {});
            }
        }
        at = end;
    }
}

// The seeds of one profile; false when its image has no entry point.
bool seeds_of(const json &profile, const fs::path &work, const fs::path &corpus, const std::string &name) {
    fs::path file = work / (name + ".json");
    // The temporary stream closes at the end of this statement, so the profile is complete on disk
    // before the simulator is pointed at it.
    std::ofstream(file) << profile.dump(2);
    setenv("VSX_SIM", file.c_str(), 1);
    setenv("VSX_SIM_STATE", (work / "state").c_str(), 1);
    // Drops the platform of the previous profile once the variables name the new one; otherwise
    // the reads below could still see the earlier image.
    delete vsx::set_platform_for_tests(nullptr);

    std::vector<uint8_t> segment, table;
    if (!read_phys(kSegment, segment, kSegmentSize))
        return false;
    // Steps through the 16-byte boundaries; the bound keeps all 0x1F bytes inside the segment,
    // with 0xFFE0 the last offset tried.
    for (size_t off = 0; off + 0x1F <= segment.size(); off += 16) {
        const uint8_t *e = &segment[off];
        if (std::memcmp(e, "_SM_", 4) != 0 || e[5] < 0x1F)
            continue;
        uint16_t length = static_cast<uint16_t>(e[0x16] | e[0x17] << 8);
        // Little-endian: bytes 00 00 0F 00 give 0xF0000. The top byte is widened before its shift
        // so that it cannot reach an int's sign bit.
        uint32_t address = static_cast<uint32_t>(e[0x18] | e[0x19] << 8 | e[0x1A] << 16) |
                           static_cast<uint32_t>(e[0x1B]) << 24;
        if (!read_phys(address, table, length))
            return false;
        header h{length, kWriteEntry, e[7], static_cast<uint16_t>(off), length};
        write_seed(corpus / (name + "-whole"), h, table, segment);
        // Only the claim is halved: for 1001 bytes the entry point says 500, while table_bytes
        // still covers all 1001, so the claimed end can fall inside a structure.
        h.table_length = static_cast<uint16_t>(length / 2);
        write_seed(corpus / (name + "-cut"), h, table, segment);
        single_structures(table, e[7], corpus, name);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR PROFILE.json\n", argv[0]);
        return 2;
    }
    fs::path corpus = argv[1];
    std::ifstream in(argv[2]);
    std::stringstream text;
    text << in.rdbuf();
    // Exceptions are off and comments allowed, so a missing or malformed file yields a discarded
    // value, which the is_object test below turns into the error message.
    json profile = json::parse(text.str(), nullptr, false, true);
    if (!profile.is_object() || !profile["firmware"].is_object()) {
        std::fprintf(stderr, "%s: %s has no firmware section\n", argv[0], argv[2]);
        return 1;
    }
    std::error_code ec;
    // Deletes everything already under CORPUS_DIR, so no seed of an earlier run survives.
    fs::remove_all(corpus, ec);
    fs::create_directories(corpus);
    char tmpl[] = "/tmp/firmware_seeds.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path work = tmpl;

    json older = profile;
    older["smbios"]["version"] = "2.1";
    older["firmware"]["sit"]["processors"] = true;
    older["firmware"]["sit"]["micropatches"] = true;
    older["firmware"]["sit"]["irc_query"] = true;
    older["firmware"]["sit"]["eisa"] = true;
    older["firmware"]["sit"]["memory_modules"] = 8;

    json arrays = profile;
    arrays["smbios"]["decoy"] = "bad_checksum";
    arrays["smbios"]["memory_arrays"] = {
        {{"use", "video"}, {"modules", {{{"locator", "VRAM"}, {"size_mb", 8}}}}},
        {{"use", "system"},
         {"modules",
          {{{"locator", "SLOT 1 DIMM 3"}, {"size_kb", 512}, {"speed_mhz", 100}},
           {{"locator", "J9"}, {"size_mb", 128}, {"location", {{"board", 2}, {"module", 4}}}}}}}};
    arrays["smbios"].erase("memory_modules");
    // The non-const operator[] fills an array up to the index asked for, so a profile with fewer
    // processors or slots gains entries here instead of failing.
    arrays["smbios"]["processors"][0]["slot"] = 1;
    arrays["smbios"]["processors"][1]["populated"] = false;
    arrays["smbios"]["slots"][1]["extended"] = {{"info", 7}, {"length", 10}};

    bool ok = seeds_of(profile, work, corpus, "bundled") && seeds_of(older, work, corpus, "older") &&
              seeds_of(arrays, work, corpus, "arrays");
    // The last platform goes before the work directory that holds its profile and state; both
    // steps also run after a failure.
    delete vsx::set_platform_for_tests(nullptr);
    fs::remove_all(work, ec);
    if (!ok) {
        std::fprintf(stderr, "%s: the simulated image has no readable SMBIOS entry point\n", argv[0]);
        return 1;
    }
    return 0;
}

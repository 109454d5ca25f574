// The board-id text database (see boardid.h).
#include "boardid.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "log.h"

namespace {

// A line and its end fit in 255 characters.
constexpr size_t kLineMax = 255;
// Longest id of a PCISPECIAL lookup.
constexpr size_t kSpecialIdMax = 24;
// Longest PCI class key looked at.
constexpr size_t kClassKeyMax = 31;

// Empty: the default path.
char g_path[BOARDID_PATH_MAX + 1];

bool token_char(char c) {
    return c == '-' || c == '?' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The next token at or after *p: its start and length; *p moves past it.
bool next_token(const char **p, const char **start, size_t *len) {
    // Works on a copy, so *p stays where it was when no token is left. For "BOARD  VDN0101 Name"
    // the first call gives "BOARD" with length 5 and leaves *p on the first blank.
    const char *s = *p;
    while (*s && !token_char(*s))
        ++s;
    if (!*s)
        return false;
    const char *e = s;
    while (token_char(*e))
        ++e;
    *start = s;
    *len = static_cast<size_t>(e - s);
    *p = e;
    return true;
}

// The rest of the line from the first token character at or after p.
const char *value_at(const char *p) {
    // Only what stands before the first token character is dropped; later blanks and punctuation
    // stay in the value. A line with nothing after its keys gives an empty value.
    while (*p && !token_char(*p))
        ++p;
    return p;
}

// The token is not terminated, so its length is checked first; otherwise the compare could run on
// into the text behind it. A longer token still matches: "VDN0101" begins with "VDN".
bool begins_with(const char *token, size_t len, const char *key) {
    size_t n = std::strlen(key);
    return len >= n && std::strncmp(token, key, n) == 0;
}

// A token upper-cased into out (cut to cap - 1 characters).
void upper_token(const char *token, size_t len, char *out, size_t cap) {
    // cap must be at least 1, or cap - 1 wraps around.
    size_t n = len < cap - 1 ? len : cap - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[i])));
    out[n] = '\0';
}

// A null text is treated as one of length 0, and as a key that is a prefix of any token. A class
// lookup with a null subclass thus does not narrow by subclass.
void upper_copy(const char *in, char *out, size_t cap) {
    upper_token(in ? in : "", in ? std::strlen(in) : 0, out, cap);
}

// size must be at least 1; the callers that pass on a size from outside turn 0 away first.
void copy_cut(char *out, size_t size, const char *value) {
    size_t n = std::strlen(value);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(out, value, n);
    out[n] = '\0';
}

// The file opened for one scan; lines come one by one without their ends.
class Database {
public:
    // Logs the failure to open when asked to.
    explicit Database(bool log_failure) : path_(boardid_path()), file_(std::fopen(path_.c_str(), "r")) {
        if (!file_ && log_failure)
            agentlog_fprintf(stderr, "%s: Can't open eisa boardid file: \"%s\"\n", agentlog_prog_name(), path_.c_str());
    }
    ~Database() {
        if (file_)
            std::fclose(file_);
    }
    // A copy would close the same FILE a second time.
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // To be checked before next(), which reads from the file without testing it.
    bool open() const { return file_ != nullptr; }

    // The next line of at most kLineMax characters with its end; longer
    // lines are skipped whole. False at the end of the file.
    bool next(char *line) {
        // line must have room for kLineMax characters. The loop goes round again only after a line
        // that was too long.
        for (;;) {
            size_t n = 0;
            // any tells an empty line from the end of the file, and lets a last line without a
            // line end still count.
            bool any = false, too_long = false;
            int c;
            while ((c = std::getc(file_)) != EOF) {
                any = true;
                if (c == '\n')
                    break;
                // At most 254 characters are stored, which leaves one place for the terminator.
                // The rest of a longer line is still read up to its end, so that its tail is not
                // taken for a new line.
                if (n < kLineMax - 1)
                    line[n++] = static_cast<char>(c);
                else
                    too_long = true;
            }
            if (!any)
                return false;
            // Skipped lines are counted too, so the logged number is the line's place in the file.
            ++number_;
            if (too_long) {
                warn_long();
                continue;
            }
            if (n > 0 && line[n - 1] == '\r')
                --n;
            line[n] = '\0';
            return true;
        }
    }

private:
    void warn_long() {
        // Shared by all scans, since each lookup builds a new Database. The limit of 64 paths
        // keeps the set from growing without end; paths beyond that are no longer reported.
        static std::set<std::string> warned;
        if (warned.size() < 64 && warned.insert(path_).second)
            agentlog_fprintf(stderr, "%s: line %d of eisa boardid file \"%s\" is longer than %zu characters; skipped\n",
                             agentlog_prog_name(), number_, path_.c_str(), kLineMax);
    }

    // Must stay declared before file_: members are initialised in this order, and the file is
    // opened by this path.
    std::string path_;
    FILE *file_;
    int number_ = 0;
};

// As large as a whole line, so a value taken from one always fits.
char g_value[kLineMax];

// The company fallback: "<id> - <company>" or "<id>".
const char *company_fallback(char *out, size_t size, const char *id) {
    // The zeroed fourth byte ends the code, as strncpy adds no terminator after three characters.
    // An id shorter than three characters gets no company lookup, because a short key would match
    // the first company whose code begins with it.
    char code[4] = {};
    std::strncpy(code, id, 3);
    const char *company = std::strlen(code) == 3 ? boardid_lookup("COMPANY", code, nullptr, nullptr) : nullptr;
    if (company)
        std::snprintf(out, size, "%s - %s", id, company);
    else
        std::snprintf(out, size, "%s", id);
    return out;
}

}  // namespace

int boardid_set_path(const char *path) {
    if (!path)
        path = BOARDID_DEFAULT_PATH;
    // Tested before g_path is touched, so a refused path leaves the old one in use.
    if (std::strlen(path) > BOARDID_PATH_MAX)
        return -1;
    std::snprintf(g_path, sizeof g_path, "%s", path);
    return 0;
}

const char *boardid_path() {
    return g_path[0] ? g_path : BOARDID_DEFAULT_PATH;
}

// Letter case counts here, unlike in the two PCI lookups that upper-case both sides. The first
// matching line wins, so the order of lines in the file matters.
const char *boardid_lookup(const char *key1, const char *key2, const char *key3, const char *key4) {
    if (!key1)
        return nullptr;
    Database db(true);
    if (!db.open())
        return nullptr;
    const char *keys[3] = {key2, key3, key4};
    const size_t key1_len = std::strlen(key1);
    char line[kLineMax];
    while (db.next(line)) {
        // Compared with the raw line, so the keyword must stand in the first column. This is also
        // what keeps "BOARD" from matching a "PCIBOARD" line.
        if (std::strncmp(line, key1, key1_len) != 0)
            continue;
        const char *p = line, *token;
        size_t len;
        if (!next_token(&p, &token, &len))
            continue;
        bool match = true;
        for (int k = 0; k < 3 && match; ++k) {
            // A null key takes no token from the line, so the value starts right behind the last
            // key that was given.
            if (!keys[k])
                continue;
            match = next_token(&p, &token, &len) &&
                    (begins_with(token, len, keys[k]) || (k == 2 && begins_with(token, len, "VDN????")));
        }
        if (match) {
            copy_cut(g_value, sizeof g_value, value_at(p));
            return g_value;
        }
    }
    return nullptr;
}

const char *boardid_board_name(const char *keyword, char *id, int *found) {
    static char name[2 * kLineMax + 8];
    if (found)
        *found = 0;
    name[0] = '\0';
    if (!id || !*id || !keyword)
        return name;
    // Changes the caller's own buffer, so id must be writable. The fallback text shows the
    // upper-cased id too.
    for (char *c = id; *c; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (const char *value = boardid_lookup(keyword, id, nullptr, nullptr)) {
        // Copied out of the shared lookup buffer, so that a later plain lookup does not change the
        // returned name.
        std::snprintf(name, sizeof name, "%s", value);
        if (found)
            *found = 1;
        return name;
    }
    return company_fallback(name, sizeof name, id);
}

const char *boardid_machine_name(const char *system_board_id, const char *processor_board_id) {
    static char name[2 * kLineMax + 8];
    name[0] = '\0';
    if (!system_board_id || !*system_board_id)
        return name;
    // The fourth key is never passed as null: it would be skipped without taking its token, and
    // the processor board column would then become the start of the product name.
    if (const char *value =
            boardid_lookup("MACHINE", "EISA", system_board_id, processor_board_id ? processor_board_id : "")) {
        std::snprintf(name, sizeof name, "%s", value);
        return name;
    }
    return company_fallback(name, sizeof name, system_board_id);
}

int boardid_pci_class(char *out, size_t size, const char *pci_class, const char *subclass, const char *interface) {
    if (!out || size == 0)
        return -1;
    // Emptied first, so the caller has a terminated text even when -1 is returned.
    out[0] = '\0';
    char want[3][kClassKeyMax + 1];
    upper_copy(pci_class, want[0], sizeof want[0]);
    upper_copy(subclass, want[1], sizeof want[1]);
    upper_copy(interface, want[2], sizeof want[2]);

    Database db(true);
    if (!db.open())
        return -1;
    char line[kLineMax];
    while (db.next(line)) {
        // PCICLASS, class, subclass, interface, upper-cased.
        char tok[4][kLineMax];
        const char *p = line, *token;
        size_t len;
        int n = 0;
        while (n < 4 && next_token(&p, &token, &len))
            upper_token(token, len, tok[n++], sizeof tok[0]);
        if (n < 4 || !begins_with(tok[0], std::strlen(tok[0]), "PCICLASS"))
            continue;
        auto begins = [&](int i, const char *key) { return begins_with(tok[i], std::strlen(tok[i]), key); };
        const bool exact = begins(1, want[0]) && (begins(2, "??") || (begins(2, want[1]) && begins(3, want[2])));
        // A class FF line ends the search for whatever class was asked, so entries below it are
        // never reached.
        if (exact || begins(1, "FF")) {
            copy_cut(out, size, value_at(p));
            return 0;
        }
    }
    return -1;
}

int boardid_pci_special(const char *id, char *out, size_t size) {
    if (!out || size == 0)
        return -1;
    out[0] = '\0';
    char want[kSpecialIdMax + 1];
    upper_copy(id, want, sizeof want);

    Database db(true);
    if (!db.open())
        return -1;
    char line[kLineMax];
    while (db.next(line)) {
        char tok[kLineMax];
        const char *p = line, *token;
        size_t len;
        if (!next_token(&p, &token, &len))
            continue;
        upper_token(token, len, tok, sizeof tok);
        // The order of the tests matters: the second token is fetched only once the keyword fits,
        // and it moves p on so that the value starts behind the id.
        if (!begins_with(tok, std::strlen(tok), "PCISPECIAL") || !next_token(&p, &token, &len))
            continue;
        upper_token(token, len, tok, sizeof tok);
        if (begins_with(tok, std::strlen(tok), want)) {
            copy_cut(out, size, value_at(p));
            return 0;
        }
    }
    return -1;
}

// Dotted keys into JSON documents, for the command-line tool, the devices
// and tests ("board.present", "fans.0.status"); the overlay of the run's
// state on the profile; numbers and members of profile values.
#include "sim_device.h"
#include <cerrno>
#include <cstdlib>

#include "sim_internal.h"

namespace vsx::sim {

namespace {

// Array indices in a key: above this the key is refused.
constexpr size_t kMaxIndex = 4096;

// An index is one to six plain digits, so signs and blanks fail before strtoul sees them and the
// number cannot overflow. "007" gives 7; "4097" and "1234567" are refused.
bool index_of(const std::string &part, size_t &index) {
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::strtoul(part.c_str(), nullptr, 10);
    return index <= kMaxIndex;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty key gives one empty part.
// set_dotted refuses such parts, while find_dotted looks them up like other member names.
std::vector<std::string> key_parts(const std::string &key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

// Walks down from doc, one part per level, and stores the value at the last node reached. On a
// null doc, "fans.0.status" builds {"fans": [{"status": value}]}. Containers made before a part
// fails stay in doc.
bool set_dotted(nlohmann::json &doc, const std::string &key, nlohmann::json value, std::string &error) {
    std::vector<std::string> parts = key_parts(key);
    if (parts.size() > 32) {
        error = "key too deep";
        return false;
    }
    nlohmann::json *node = &doc;
    for (const std::string &part : parts) {
        if (part.empty()) {
            error = "empty part in key \"" + key + "\"";
            return false;
        }
        size_t index = 0;
        bool numeric = index_of(part, index);
        // Only a null node takes its kind from the part. An object that already exists treats "0"
        // as a member name.
        if (node->is_null())
            *node = numeric ? nlohmann::json::array() : nlohmann::json::object();
        if (node->is_array()) {
            if (!numeric) {
                error = "\"" + part + "\" is not an index of an array (0 to 4096)";
                return false;
            }
            // Gaps are filled with null, which overlay reads as "keep the base", so setting
            // element 3 leaves elements 0 to 2 of the profile as they are.
            while (node->size() <= index)
                node->push_back(nullptr);
            node = &(*node)[index];
        } else if (node->is_object()) {
            node = &(*node)[part];
        } else {
            error = "\"" + part + "\" lies below a value that is neither object nor array";
            return false;
        }
    }
    *node = std::move(value);
    return true;
}

// A stored null is returned as a pointer to that null, so callers can tell it from a missing key.
// Arrays are never extended here.
nlohmann::json *find_dotted(nlohmann::json &doc, const std::string &key) {
    nlohmann::json *node = &doc;
    for (const std::string &part : key_parts(key)) {
        size_t index = 0;
        if (node->is_object()) {
            auto it = node->find(part);
            if (it == node->end())
                return nullptr;
            node = &*it;
        } else if (node->is_array() && index_of(part, index) && index < node->size()) {
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

const nlohmann::json *find_dotted(const nlohmann::json &doc, const std::string &key) {
    // The other overload looks members up with find and checks indices against the size, so it
    // inserts nothing and the cast does not lead to a change of doc.
    return find_dotted(const_cast<nlohmann::json &>(doc), key);
}

// Base {"fans": [{"status": 1}, {"status": 1}]} under {"fans": [null, {"status": 0}]} keeps the
// first fan at 1 and sets the second to 0. base is taken by value so that its parts can be moved
// into the recursion.
nlohmann::json overlay(nlohmann::json base, const nlohmann::json &over) {
    if (over.is_null())
        return base;
    if (over.is_object()) {
        if (!base.is_object())
            base = nlohmann::json::object();
        for (auto it = over.begin(); it != over.end(); ++it) {
            auto at = base.find(it.key());
            nlohmann::json merged = overlay(at != base.end() ? std::move(*at) : nlohmann::json(), it.value());
            // When neither side has a value the member is dropped instead of being left behind as
            // null.
            if (merged.is_null())
                base.erase(it.key());
            else
                base[it.key()] = std::move(merged);
        }
        return base;
    }
    if (over.is_array()) {
        if (!base.is_array())
            base = nlohmann::json::array();
        // An array never gets shorter: base elements past the end of over stay. A null past the
        // end of base is appended as null to hold its position.
        for (size_t i = 0; i < over.size(); ++i) {
            if (i < base.size())
                base[i] = overlay(std::move(base[i]), over[i]);
            else
                base.push_back(overlay(nlohmann::json(), over[i]));
        }
        return base;
    }
    return over;
}

int64_t json_number(const nlohmann::json &v, int64_t fallback) {
    if (v.is_number_integer())
        return v.get<int64_t>();
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        errno = 0;
        char *end = nullptr;
        // Base 0 takes the base from the prefix, so "0x1F" gives 31. The whole string has to be a
        // number in range: "12 V" and "" give the fallback.
        long long n = std::strtoll(s.c_str(), &end, 0);
        return errno == 0 && end != s.c_str() && *end == '\0' ? n : fallback;
    }
    return fallback;
}

const nlohmann::json *json_member(const nlohmann::json &v, const char *key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.find(key);
    return it == v.end() || it->is_null() ? nullptr : &*it;
}

const nlohmann::json &json_member_or_null(const nlohmann::json &v, const char *key) {
    // Static, so the returned reference stays valid after the call.
    static const nlohmann::json null;
    const nlohmann::json *m = json_member(v, key);
    return m ? *m : null;
}

int64_t json_member_number(const nlohmann::json &v, const char *key, int64_t fallback) {
    const nlohmann::json *m = json_member(v, key);
    return m ? json_number(*m, fallback) : fallback;
}

bool json_member_flag(const nlohmann::json &v, const char *key, bool fallback) {
    const nlohmann::json *m = json_member(v, key);
    if (!m)
        return fallback;
    // A number is true when it is not 0, also as a string such as "0x1". Text that is no number
    // falls back through the 1 or 0 passed down.
    return m->is_boolean() ? m->get<bool>() : json_number(*m, fallback ? 1 : 0) != 0;
}

std::string json_member_text(const nlohmann::json &v, const char *key) {
    const nlohmann::json *m = json_member(v, key);
    return m && m->is_string() ? m->get<std::string>() : "";
}

nlohmann::json parse_value(const std::string &text) {
    // With exceptions turned off, bad text comes back as a discarded value: 12 becomes a number,
    // on becomes the string "on".
    nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded())
        return nlohmann::json(text);
    return v;
}

bool profile_file(const nlohmann::json &profile, const std::string &path, std::string &out)
{
    const nlohmann::json *files = json_member(profile, "files");
    const nlohmann::json *text = files ? json_member(*files, path.c_str()) : nullptr;
    if (!text)
        return false;
    // out is left alone until an entry is found. Array elements that are not strings are skipped,
    // and each line kept gets its newline.
    out.clear();
    if (text->is_string())
        out = text->get<std::string>();
    else if (text->is_array())
        for (const nlohmann::json &l : *text)
            if (l.is_string())
                out += l.get<std::string>() + "\n";
    return true;
}

}  // namespace vsx::sim

// Digits are paired across separators, so "1 2:34" decodes to 0x12 0x34. An odd number of digits
// fails, and after a failure out may hold the bytes decoded so far.
bool vsx::sim::sim_decode_hex(const std::string &text, std::string &out, size_t limit)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == ':' || c == ',')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            // Checked when a pair is complete, so exactly limit bytes still pass.
            if (out.size() == limit)
                return false;
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return high < 0;
}

// Bytes 0x0A 0xFF give "0A FF", a form that sim_decode_hex reads back.
std::string vsx::sim::sim_encode_hex(const void *bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto *p = static_cast<const uint8_t *>(bytes);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0xF];
    }
    return s;
}

// Dotted keys into JSON documents, for the command-line tool and tests:
// "board.present", "fans.0.status".
#include "sim_device.h"
#include <cstdlib>

#include "sim_internal.h"

namespace vsx::sim {

namespace {

// Array indices in a key: above this the key is refused.
constexpr size_t kMaxIndex = 4096;

bool index_of(const std::string &part, size_t &index) {
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::strtoul(part.c_str(), nullptr, 10);
    return index <= kMaxIndex;
}

}  // namespace

bool set_dotted(nlohmann::json &doc, const std::string &key, nlohmann::json value, std::string &error) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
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
        if (node->is_null())
            *node = numeric ? nlohmann::json::array() : nlohmann::json::object();
        if (node->is_array()) {
            if (!numeric) {
                error = "\"" + part + "\" is not an index of an array (0 to 4096)";
                return false;
            }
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

nlohmann::json parse_value(const std::string &text) {
    nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded())
        return nlohmann::json(text);
    return v;
}

}  // namespace vsx::sim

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
            if (out.size() == limit)
                return false;
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return high < 0;
}

// Local mail as the end-to-end tests read it: the mailbox files under
// /var/mail (the namespace helper gives each test its own). Mailboxes only
// grow, so what arrived after a mark is the tail of each file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "child.h"

class MailSpool {
public:
    MailSpool() { mark(); }
    void mark()
    {
        seen_.clear();
        for (const auto &[path, text] : files())
            seen_[path] = text.size();
    }
    // Everything delivered since the mark.
    std::string since_mark() const
    {
        std::string out;
        for (const auto &[path, text] : files()) {
            auto it = seen_.find(path);
            out += text.substr(it == seen_.end() || it->second > text.size() ? 0 : it->second);
        }
        return out;
    }
    // The bodies of the messages since the mark.
    std::vector<std::string> bodies() const
    {
        std::vector<std::string> out;
        const std::string all = "\n" + since_mark();
        for (size_t from = all.find("\nFrom "); from != std::string::npos;) {
            const size_t next = all.find("\n\nFrom ", from + 1);
            const size_t end = next == std::string::npos ? all.size() : next + 2;
            const std::string message = all.substr(from + 1, end - from - 1);
            const size_t body = message.find("\n\n");
            if (body != std::string::npos)
                out.push_back(message.substr(body + 2));
            from = next == std::string::npos ? next : next + 1;
        }
        return out;
    }

private:
    static std::map<std::string, std::string> files()
    {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator("/var/mail", ec))
            if (entry.is_regular_file())
                out[entry.path().string()] = read_file(entry.path().string());
        return out;
    }
    std::map<std::string, size_t> seen_;
};

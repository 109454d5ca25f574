// Small helpers of the end-to-end tests: waiting for a condition with a
// bound, and counting a text's occurrences in a log.
#pragma once

#include <chrono>
#include <string>
#include <thread>

// Polls pred until it holds or the timeout has passed; true when it held.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
}

// How often what stands in text, counted without overlaps.
inline size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

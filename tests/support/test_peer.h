// A stand-in for the peer manager, for tests and the demo: it creates the
// family's mailbox queue, answers MAIL_REGISTER, records every message that
// reaches mailbox 1, and sends SETs and other commands to agents.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct peer_mail {
    int32_t command = 0;
    int32_t sender = 0;
    int32_t sequence = 0;
    int length = 0;                      // received length L
    std::vector<uint8_t> payload;        // the bytes after the header
    std::chrono::steady_clock::time_point when;

    std::string text() const;            // payload as a NUL-terminated text
    int32_t trap_number() const;         // MAIL_TRAP only
    std::string trap_text() const;       // MAIL_TRAP only
    std::string trap_object() const;     // MAIL_TRAP only
    std::vector<int32_t> trap_indices() const;
};

class TestPeer {
public:
    enum class Register { Accept, Refuse, Ignore };

    TestPeer() = default;
    ~TestPeer();
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    // Creates the key path, then the queue (removing a stale one), and starts
    // receiving on mailbox 1. Returns false when the queue cannot be made.
    bool start();
    void stop();               // stops receiving and removes the queue
    void remove_queue();       // removes the queue, keeps receiving off
    int queue() const { return queue_; }

    void set_register_mode(Register mode) { mode_ = mode; }

    std::vector<peer_mail> mail() const;
    std::vector<peer_mail> mail_of(int32_t command) const;
    void clear();
    // Waits until pred holds over the recorded mail, or the timeout passes.
    bool wait_for(const std::function<bool(const std::vector<peer_mail> &)> &pred,
                  std::chrono::milliseconds timeout) const;
    // Waits for the n-th message of a command; returns it or an empty one.
    bool wait_count(int32_t command, size_t n, std::chrono::milliseconds timeout) const;

    // Sends a command to mailbox dest and, when want_answer, waits for
    // MAIL_OK or MAIL_ERROR on this process's own mailbox. Returns the
    // answer's command, 0 when none came.
    int32_t send_command(int32_t dest, int32_t command, const void *payload, size_t payload_len,
                         bool want_answer, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends MAIL_SET (set_op 1 check or 2 commit) and returns the answer.
    int32_t send_set(int32_t owner, const std::string &name, uint32_t item, const void *value,
                     uint32_t length, uint32_t set_op,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void receive_loop();

    int queue_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<Register> mode_{Register::Accept};
    std::thread thread_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<peer_mail> mail_;
};

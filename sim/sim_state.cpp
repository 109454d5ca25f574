// The simulated server's shared state: state.json in the state directory,
// every access under an exclusive flock on state.lock, and the run's logs
// beside it, appended without a lock (see LogFiles).
#include "sim_device.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim_internal.h"

namespace vsx::sim {

namespace {

// A state file larger than this is taken as damaged and read as empty.
constexpr off_t kMaxStateBytes = 64 << 20;

// Directories whose lock this thread holds: a nested update, read or log
// call (a device logging from inside an update) must not lock again, since a
// second flock on a new descriptor would wait for the first.
thread_local std::vector<std::string> held_locks;

// Held with any state lock of the process, so that fork waits until no
// thread holds one: a child must not keep the parent's lock descriptor.
std::mutex state_mutex;

class StateLock {
public:
    explicit StateLock(const std::string &dir) : dir_(dir) {
        if (std::find(held_locks.begin(), held_locks.end(), dir_) != held_locks.end())
            return;  // already held further up this thread's stack
        std::unique_lock<std::mutex> process_lock(state_mutex);
        make_dirs(dir_, 0700);
        std::string path = dir_ + "/state.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::fprintf(stderr, "vsxsim: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        held_locks.push_back(dir_);
        process_lock_ = std::move(process_lock);
    }
    ~StateLock() {
        if (fd_ < 0)
            return;
        held_locks.erase(std::find(held_locks.begin(), held_locks.end(), dir_));
        ::close(fd_);  // drops the lock
        process_lock_.unlock();
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    std::string dir_;
    int fd_ = -1;
    std::unique_lock<std::mutex> process_lock_;
};

nlohmann::json load_state(const std::string &dir) {
    std::string text;
    if (!read_whole_file(dir + "/state.json", text, kMaxStateBytes) || text.empty())
        return nlohmann::json::object();
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        std::fprintf(stderr, "vsxsim: %s/state.json is not a JSON object; starting empty\n", dir.c_str());
        return nlohmann::json::object();
    }
    return doc;
}

bool write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Log names become file names: letters, digits, '-' and '_' only.
std::string log_file_name(const std::string &log) {
    std::string name;
    for (char c : log.substr(0, 40))
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    if (name.empty())
        name = "misc";
    return name + ".log";
}

// The log files this process has open. A record is one write() on a
// descriptor opened with O_APPEND, so records of the processes sharing a log
// (agent, peer, tools, forked children) land whole and in order at its end
// without a lock, and a reader in any process sees each one as soon as
// append_log returns: nothing is buffered, so a fork copies no pending
// lines either. Before each record the descriptor is checked against the
// file: a log removed since it was opened (vsxsim reset, a state directory
// removed and made again) or a descriptor the program closed and reused is
// opened anew by name, so no record goes to a dead file or a stranger.
class LogFiles {
public:
    void append(const std::string &dir, const std::string &name, const std::string &text) {
        std::lock_guard<std::mutex> g(mutex_);
        std::string path = dir + "/" + name;
        auto it = std::find_if(open_.begin(), open_.end(), [&](const Open &o) { return o.path == path; });
        if (it != open_.end() && !still_ours(*it)) {
            open_.erase(it);
            it = open_.end();
        }
        if (it == open_.end()) {
            Open o{path, -1, 0, 0};
            if (!open_log(dir, o))
                return;
            if (open_.size() >= kMaxOpenLogs) {  // the one used least lately
                struct stat st {};
                if (same_file(open_.front(), st))
                    ::close(open_.front().fd);
                open_.erase(open_.begin());
            }
            open_.push_back(std::move(o));
            it = std::prev(open_.end());
        } else if (it != std::prev(open_.end())) {
            std::rotate(it, std::next(it), open_.end());  // most recent last
            it = std::prev(open_.end());
        }
        write_all(it->fd, text.data(), text.size());
    }

    // 0 before fork, 1 in the parent after it, 2 in the child.
    void fork_phase(int phase) {
        if (phase == 0)
            mutex_.lock();
        else if (phase == 1)
            mutex_.unlock();
        else
            new (&mutex_) std::mutex();
    }

private:
    // Logs of a few state directories at once; a process that goes through
    // many (a test program) closes the oldest.
    static constexpr size_t kMaxOpenLogs = 16;

    struct Open {
        std::string path;
        int fd;
        dev_t dev;
        ino_t ino;
    };

    // False when the program closed the descriptor, perhaps reusing its
    // number: then it is not ours to close.
    static bool same_file(const Open &o, struct stat &st) {
        return ::fstat(o.fd, &st) == 0 && st.st_dev == o.dev && st.st_ino == o.ino;
    }

    // Open on the file, and the file still in a directory.
    static bool still_ours(const Open &o) {
        struct stat st {};
        if (!same_file(o, st))
            return false;
        if (st.st_nlink > 0)
            return true;
        ::close(o.fd);
        return false;
    }

    // The state directory is made again when it is gone.
    static bool open_log(const std::string &dir, Open &o) {
        o.fd = ::open(o.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (o.fd < 0 && errno == ENOENT && make_dirs(dir, 0700))
            o.fd = ::open(o.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        struct stat st {};
        if (o.fd < 0 || ::fstat(o.fd, &st) != 0) {
            std::fprintf(stderr, "vsxsim: cannot open %s: %s\n", o.path.c_str(), std::strerror(errno));
            if (o.fd >= 0)
                ::close(o.fd);
            return false;
        }
        o.dev = st.st_dev;
        o.ino = st.st_ino;
        return true;
    }

    std::mutex mutex_;
    std::vector<Open> open_;
};

LogFiles &log_files() {
    static LogFiles *files = new LogFiles;  // never destroyed: logs may come from exit handlers
    return *files;
}

}  // namespace

SimState::SimState(std::string directory) : dir_(std::move(directory)) {
    while (dir_.size() > 1 && dir_.back() == '/')
        dir_.pop_back();
}

void SimState::update(const std::function<void(nlohmann::json &)> &fn) {
    StateLock lock(dir_);
    nlohmann::json doc = load_state(dir_);
    fn(doc);
    // Written beside and renamed, so that a reader never sees half a file.
    std::string tmp = dir_ + "/state.json.tmp";
    std::string text = doc.dump(2) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !write_all(fd, text.data(), text.size())) {
        std::fprintf(stderr, "vsxsim: cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), (dir_ + "/state.json").c_str()) != 0)
        std::fprintf(stderr, "vsxsim: cannot replace %s/state.json: %s\n", dir_.c_str(), std::strerror(errno));
}

nlohmann::json SimState::read() {
    StateLock lock(dir_);
    return load_state(dir_);
}

void SimState::append_log(const std::string &log, const std::string &line) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    char head[96];
    std::snprintf(head, sizeof head, "%s.%03ld [%d] ", stamp, ms, static_cast<int>(::getpid()));
    std::string text = head;
    // One entry is one line.
    for (char c : line)
        text += (c == '\n' || c == '\r') ? ' ' : c;
    text += '\n';

    log_files().append(dir_, log_file_name(log), text);
}

void state_lock_fork(int phase) {
    // The state lock before the log files: the order a log call from
    // inside an update takes them.
    if (phase == 0) {
        state_mutex.lock();
        log_files().fork_phase(0);
    } else if (phase == 1) {
        log_files().fork_phase(1);
        state_mutex.unlock();
    } else {
        log_files().fork_phase(2);
        new (&state_mutex) std::mutex();
    }
}

// ---- Helpers shared by the simulated layer.

bool make_dirs(const std::string &path, mode_t mode) {
    if (path.empty())
        return false;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty())
            continue;
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_whole_file(const std::string &path, std::string &out, off_t limit) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        errno = EFBIG;
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int e = errno;
            ::close(fd);
            errno = e;
            return n == 0;
        }
        if (static_cast<off_t>(out.size()) + n > limit) {
            ::close(fd);
            errno = EFBIG;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace vsx::sim

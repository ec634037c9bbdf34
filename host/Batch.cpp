#include "fcdbhost/Batch.h"

#include "fcdbhost/Platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace fcdb::host {

void FileReport::warn(const std::string &file, const std::string &what) {
    messages.push_back("fcdb: warning: " + file + ": " + what);
    warnings.push_back(what);
}

void FileReport::note(const std::string &file, const std::string &what) { messages.push_back("fcdb: " + file + ": " + what); }

void FileReport::fail(const std::string &file, const std::string &what) {
    messages.push_back("fcdb: " + file + ": " + what);
    failed = true;
    reason = what;
}

unsigned defaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

using Clock = std::chrono::steady_clock;
// A batch that is over sooner than this shows no progress line at all.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// Prints reports in input order as they become ready. Only the reports that
// wait for an earlier one are kept, so a batch of any length takes no more
// memory than the work under way.
class Reporter {
public:
    Reporter(size_t count, bool progress) : count_(count), progress_(progress && count > 1) {}

    void deliver(size_t index, FileReport report) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.emplace(index, std::move(report));
        ++finished_;
        for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it), ++next_) {
            const FileReport &r = it->second;
            if (!r.output.empty() || !r.messages.empty()) clearProgress();
            if (!r.output.empty()) {
                std::fwrite(r.output.data(), 1, r.output.size(), stdout);
                std::fflush(stdout);
            }
            for (const std::string &line : r.messages) std::fprintf(stderr, "%s\n", line.c_str());
            failed_ = failed_ || r.failed;
        }
        drawProgress();
    }

    void finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        clearProgress();
    }

    bool failed() const { return failed_; }

private:
    void clearProgress() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        shown_ = false;
    }
    // Drawn again after a message, else at most every kProgressEvery.
    void drawProgress() {
        const auto now = Clock::now();
        if (!progress_ || finished_ == count_ || now - start_ < kProgressAfter) return;
        if (shown_ && now - drawn_ < kProgressEvery) return;
        std::fprintf(stderr, "\r\033[Kfcdb: %zu of %zu files done", finished_, count_);
        std::fflush(stderr);
        shown_ = true;
        drawn_ = now;
    }

    std::mutex mutex_;
    size_t count_;
    std::map<size_t, FileReport> waiting_;   // done, but after one that is not
    size_t next_ = 0;
    size_t finished_ = 0;
    bool failed_ = false;
    bool progress_;
    bool shown_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawn_;
};

FileReport guarded(const std::function<FileReport(size_t)> &work, size_t index) {
    try {
        return work(index);
    } catch (const std::exception &e) {
        FileReport r;
        r.messages.push_back(std::string("fcdb: ") + e.what());
        r.failed = true;
        r.reason = e.what();
        return r;
    }
}

} // namespace

bool runBatch(size_t count, unsigned jobs, const std::function<FileReport(size_t)> &work) {
    Reporter reporter(count, standardErrorIsTerminal());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count;) reporter.deliver(i, guarded(work, i));
    };
    const size_t threads = std::min<size_t>(std::max(1u, jobs), count);
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread &t : pool) t.join();
    }
    reporter.finish();
    return !reporter.failed();
}

} // namespace fcdb::host

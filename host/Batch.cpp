#include "fcdbhost/Batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace fcdb::host {

void FileEvents::add(EventKind kind, EventCode code, const std::string &subject, const std::string &text,
                     Event::Values values) {
    Event e;
    e.kind = kind;
    e.code = code;
    e.input = input_;
    e.subject = subject;
    e.text = text;
    e.values = std::move(values);
    events_.push_back(std::move(e));
}

void FileEvents::warn(EventCode code, const std::string &text, Event::Values values) {
    add(EventKind::Warning, code, name_, text, std::move(values));
}

void FileEvents::note(EventCode code, const std::string &text, Event::Values values) {
    add(EventKind::Note, code, name_, text, std::move(values));
}

void FileEvents::refuse(EventCode code, const std::string &text, Event::Values values) {
    add(EventKind::Refusal, code, name_, text, std::move(values));
    if (!failed()) reason_ = text;
    refused_ = true;
}

void FileEvents::fail(EventCode code, const std::string &text, Event::Values values) {
    failAbout(name_, code, text, std::move(values));
}

void FileEvents::failAbout(const std::string &subject, EventCode code, const std::string &text,
                           Event::Values values) {
    add(EventKind::Failure, code, subject, text, std::move(values));
    if (!failed()) reason_ = text;
    failed_ = true;
}

void FileEvents::written(const std::string &output) {
    add(EventKind::Written, EventCode::OutputWritten, output, "written", {{"output", output}});
    outputs_.push_back(output);
}

void FileEvents::described(std::shared_ptr<const Description> description) {
    description_ = std::move(description);
    add(EventKind::Described, EventCode::DatabaseDescribed, name_, "described", {});
}

std::vector<std::string> FileEvents::warnings() const {
    std::vector<std::string> texts;
    for (const Event &e : events_)
        if (e.kind == EventKind::Warning) texts.push_back(e.text);
    return texts;
}

unsigned defaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

void Batch::now(const Event &e) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.event(e);
}

void Batch::progress(size_t index, const std::string &name, uint64_t records) {
    Event e;
    e.kind = EventKind::Progress;
    e.code = EventCode::RecordsRead;
    e.input = index;
    e.subject = name;
    e.text = "records read";
    e.count = records;
    now(e);
}

void Batch::deliver(FileEvents done, JobResult &result) {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.emplace(done.input(), std::move(done));
    ++finished_;
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_; it = waiting_.erase(it), ++next_) {
        const FileEvents &f = it->second;
        for (Event e : f.events_) {
            if (e.kind == EventKind::Described) e.description = f.description_.get();
            sink_.event(e);
        }
        if (f.refused())
            ++result.refused;
        else if (f.failed())
            ++result.failed;
        else if (f.salvaged())
            ++result.salvaged;
        else
            ++result.converted;
        result.outputs.insert(result.outputs.end(), f.writtenFiles().begin(), f.writtenFiles().end());
        if (f.failed()) result.outcome = JobResult::Outcome::Failed;
    }
    Event p;
    p.kind = EventKind::Progress;
    p.code = EventCode::FilesDone;
    p.text = "files done";
    p.count = finished_;
    p.total = count_;
    sink_.event(p);
}

void Batch::run(unsigned jobs, const std::function<FileEvents(size_t)> &work, JobResult &result) {
    std::atomic<size_t> next{0};
    auto guarded = [&](size_t i) {
        try {
            return work(i);
        } catch (const std::exception &e) {
            FileEvents f(i, "");
            f.failAbout("", EventCode::Internal, e.what());
            return f;
        }
    };
    auto worker = [&] {
        for (size_t i; (i = next.fetch_add(1)) < count_;) deliver(guarded(i), result);
    };
    const size_t threads = std::min<size_t>(std::max(1u, jobs), count_);
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        for (std::thread &t : pool) t.join();
    }
}

} // namespace fcdb::host

// Running one piece of work per input file, several at once, and delivering
// what each has to say to the caller's event sink in the order of the
// inputs, whatever order the work finishes in.
#ifndef FCDB_HOST_BATCH_H
#define FCDB_HOST_BATCH_H

#include "fcdbhost/Events.h"
#include "fcdbhost/Jobs.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fcdb::host {

// What the work on one input has to say, held until it is delivered.
class FileEvents {
public:
    FileEvents(size_t input, std::string name) : input_(input), name_(std::move(name)) {}

    size_t input() const { return input_; }
    const std::string &name() const { return name_; }

    // Each about the input itself unless `subject` names another file
    // (an output); an empty subject is the job's, not a file's.
    void warn(EventCode code, const std::string &text, Event::Values values = {});
    void note(EventCode code, const std::string &text, Event::Values values = {});
    void refuse(EventCode code, const std::string &text, Event::Values values = {});
    void fail(EventCode code, const std::string &text, Event::Values values = {});
    void failAbout(const std::string &subject, EventCode code, const std::string &text, Event::Values values = {});
    void written(const std::string &output);
    // info: what the database holds, delivered as a Described event.
    void described(std::shared_ptr<const Description> description);
    // The input was read from what salvage rebuilt.
    void markSalvaged() { salvaged_ = true; }

    bool failed() const { return failed_ || refused_; }
    bool refused() const { return refused_; }
    bool salvaged() const { return salvaged_; }
    // What failed (the text of the first refusal or failure), and every warning's text.
    const std::string &reason() const { return reason_; }
    std::vector<std::string> warnings() const;
    const std::vector<Event> &events() const { return events_; }
    const std::vector<std::string> &writtenFiles() const { return outputs_; }

private:
    friend class Batch;
    void add(EventKind kind, EventCode code, const std::string &subject, const std::string &text,
             Event::Values values);

    size_t input_;
    std::string name_;
    std::vector<Event> events_;
    std::vector<std::string> outputs_;
    std::shared_ptr<const Description> description_;
    std::string reason_;
    bool failed_ = false;
    bool refused_ = false;
    bool salvaged_ = false;
};

// Delivers events to one sink from several threads, one at a time: progress
// at once, each input's events once it and every input before it are done.
class Batch {
public:
    Batch(EventSink &sink, size_t count) : sink_(sink), count_(count) {}

    // Runs work(0) .. work(count - 1) on up to `jobs` threads, delivering as
    // it goes, and counts the outcomes into `result`. An exception that
    // escapes the work fails that input.
    void run(unsigned jobs, const std::function<FileEvents(size_t)> &work, JobResult &result);
    // An event of no input's order (progress, a failure of the job), now.
    void now(const Event &e);
    // Records of input `index` read so far.
    void progress(size_t index, const std::string &name, uint64_t records);

private:
    void deliver(FileEvents events, JobResult &result);

    EventSink &sink_;
    size_t count_;
    std::mutex mutex_;
    std::map<size_t, FileEvents> waiting_;   // done, but after one that is not
    size_t next_ = 0;
    size_t finished_ = 0;
};

// The number of threads a batch takes by default.
unsigned defaultJobs();

} // namespace fcdb::host

#endif

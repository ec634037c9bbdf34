// What a job tells its caller while it works: structured events, never
// printed text. Each front end renders them in its own way (the command line
// as lines on standard error, the page on each file's card, Python as
// exceptions and warnings).
//
// An event concerns one input of the request (its index) or the job as a
// whole; its text is plain English without any program prefix and without
// the name of the file it is about (that is `subject`), so a front end can
// put both together as it likes. Its code and values say the same for a
// program: front ends that add a hint of their own (the command line's
// "give --force to replace it") choose it by the code.
#ifndef FCDB_HOST_EVENTS_H
#define FCDB_HOST_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fcdb::host {

struct Description;

enum class EventKind {
    Progress,    // a file's records read so far, or a batch's files done
    Warning,     // something the user should know; the file was still read
    Note,        // neither a warning nor a failure (a salvage's summary)
    Refusal,     // the input is not a database that can be read
    Failure,     // the input, an output or the job failed for another reason
    Written,     // an output file is complete and in place
    Described,   // info: what one database holds (`description`)
};

enum class EventCode {
    // Progress
    RecordsRead,        // count: records of `input` read so far
    FilesDone,          // count of total files finished
    // Warnings
    BeyondReach,        // the file is larger than the format can reach
    ValueAtLimit,       // a value of the filter's longest length (values: field)
    SalvageWarning,     // what a salvage found wrong
    // Notes
    Salvaged,           // a salvage's summary (values: kept, counted)
    // Refusals
    NotADatabase,       // the filter's answer "not a database" (values: answer)
    RuledOut,           // the filter's answer "the header rules it out" (values: answer)
    NothingSalvaged,    // salvage found nothing intact
    SalvageRefused,     // the filter refused the rebuilt database too
    OtherKind,          // a file of the program's that is not a database (values: kind)
    Damaged,            // damaged where the filter would trust it (the header's field count, a record's entries)
    // Failures
    CannotRead,         // the input cannot be opened or read
    FilterFailed,       // the filter could not set up
    OutputExists,       // an output exists and the request does not replace it
    OverwritesInput,    // an output would be an input (values: output, input)
    NotAFile,           // an output exists and is not a regular file
    CannotCreate,       // an output or its folder cannot be made
    CannotWrite,        // writing an output failed (values: output)
    SameOutput,         // two inputs would write one output (values: output, other)
    NothingConverted,   // no input could be written into the one output file
    NoSuchColumn,       // a column asked for is not the database's (values: column)
    Stopped,            // the reading stopped without a reason
    Internal,           // an exception escaped the work on an input
    // Written
    OutputWritten,      // values: output
    // Described
    DatabaseDescribed,
};

// The stable name of a code ("output-exists"), for programs and bindings.
const char *eventCodeName(EventCode code);

struct Event {
    EventKind kind = EventKind::Note;
    EventCode code = EventCode::Salvaged;
    std::optional<size_t> input;   // the request's input it concerns; none for the whole job
    std::string subject;           // the file the text is about, as the user named it; may be empty
    std::string text;              // plain English, no prefix, no subject
    using Values = std::vector<std::pair<std::string, std::string>>;
    Values values;                 // what the text names, by name
    uint64_t count = 0;            // Progress: records or files so far
    uint64_t total = 0;            // Progress: files in the batch
    const Description *description = nullptr;   // Described: valid during the call

    // The value named `name`, or empty.
    std::string value(const std::string &name) const;
};

// Receives a job's events. Calls are never concurrent (a batch on several
// threads delivers them one at a time), and the events of each input come
// in the order of the inputs, whatever order the work finishes in; progress
// comes as it happens.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void event(const Event &e) = 0;
};

// Keeps every event but progress (and the descriptions' contents, which do
// not outlive the call): for tests and bindings that look at them afterwards.
class EventLog : public EventSink {
public:
    void event(const Event &e) override;
    std::vector<Event> events;
};

} // namespace fcdb::host

#endif

// Running one piece of work per input file, several at once, and reporting
// on standard error in the order of the inputs whatever order the work
// finishes in; with a progress line while a long batch runs on a terminal.
#ifndef FCDB_HOST_BATCH_H
#define FCDB_HOST_BATCH_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace fcdb::host {

// What the work on one file has to say.
struct FileReport {
    std::vector<std::string> messages;   // whole lines for standard error, without the line end
    std::string output;                  // text for standard output
    bool failed = false;
    std::string reason;                  // what failed, without the file name
    std::vector<std::string> warnings;   // what was warned of, without the file name

    void warn(const std::string &file, const std::string &what);
    void fail(const std::string &file, const std::string &what);
    // A line that is neither a warning nor a failure (a salvage's summary).
    void note(const std::string &file, const std::string &what);
};

// Runs work(0) .. work(count - 1) on up to `jobs` threads and prints each
// report once it and every report before it are done. True when none failed.
bool runBatch(size_t count, unsigned jobs, const std::function<FileReport(size_t)> &work);

// The number of threads -j takes by default.
unsigned defaultJobs();

} // namespace fcdb::host

#endif

// An output file written under a temporary name in its own folder and
// renamed into place only when complete, so that a failure never leaves a
// half-written file where a good one was. Dropped without commit(), the
// temporary file is removed.
//
// The temporary file is ".NAME.<12 hex digits>.tmp" beside the target NAME.
// An export killed outright (SIGKILL, a crash, a power cut) leaves it
// behind, never a partial file under NAME; the next export that writes NAME
// into that folder removes it (removeLeftovers). While an export writes a
// temporary file it holds a lock on it, so that one export never removes
// another's work in progress.
#ifndef FCDB_HOST_OUTPUTFILE_H
#define FCDB_HOST_OUTPUTFILE_H

#include "fcdbhost/Events.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fcdb::host {

// The directory entry a path names: its folder resolved, its own name kept.
// An output replaces the entry it is renamed to and nothing else, so only an
// input with the same entry could be lost.
std::filesystem::path directoryEntry(const std::filesystem::path &p);

class OutputFile {
public:
    // What a file is, whatever name reaches it (a symlink, a hard link, a
    // path through . or ..): its device and inode where the system has
    // them, else its directory entry.
    struct Entry {
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string path;
        bool operator==(const Entry &) const = default;
        // The file `p` names; `exists` false when there is none.
        static Entry of(const std::filesystem::path &p, bool &exists);
    };
    // Why an output cannot go to `target`.
    struct Problem {
        EventCode code = EventCode::OutputExists;
        std::string subject;   // the file the text is about
        std::string text;
        Event::Values values;
        explicit operator bool() const { return !text.empty(); }
    };
    // The rules for every output: an existing target is replaced only when
    // `replace`, and never when it is not a regular file (a device, a FIFO,
    // a folder) or is one of `inputs` (`inputNames` their names, in the same
    // order).
    static Problem check(const std::filesystem::path &target, bool replace, const std::vector<Entry> &inputs,
                         const std::vector<std::string> &inputNames);

    // Creates the temporary file beside `target`, open for writing. Null,
    // `error` and the system's error number when it cannot.
    static std::unique_ptr<OutputFile> create(const std::filesystem::path &target, std::string &error,
                                              int *errorNumber = nullptr);
    // Removes the temporary files in `folder` that outputs of the names
    // `ours` accepts (file names, without the folder) were left with when
    // their export was killed, as long as no running export holds them.
    // Anything else in the folder is left as it is. Answers how many were
    // removed.
    static size_t removeLeftovers(const std::filesystem::path &folder,
                                  const std::function<bool(const std::string &name)> &ours);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    std::FILE *stream() const { return stream_; }
    const std::filesystem::path &temporaryPath() const { return temporary_; }
    // Closes our own stream, for a writer that opens the temporary file itself.
    void closeStream();
    // Closes the stream (a failed close is a failed write), makes the file's
    // contents durable and renames the file to the target. An existing
    // target is replaced only when `replace` (then keeping its permissions);
    // without it the target is made in one step that fails when it exists,
    // so that of two exports racing for a new name only one succeeds.
    // False and `problem` when it could not.
    bool commit(bool replace, Problem &problem);

private:
    OutputFile() = default;

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE *stream_ = nullptr;
    int held_ = -1;   // POSIX: a descriptor of the temporary file, locked while it is ours
    bool committed_ = false;
};

} // namespace fcdb::host

#endif

// The reading report (--report FILE): one JSON object per input, in the
// order of the inputs, so that an archive can keep it beside the converted
// data: the file's size and SHA-256, its layout and format, the fields, the
// records delivered, what a salvage lost and why, the warnings, and the
// versions of fcdb and the filter. Written under a temporary name and
// renamed once the work is done.
#ifndef FCDB_HOST_REPORTLOG_H
#define FCDB_HOST_REPORTLOG_H

#include "Route.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fcdb::host {

class ReportLog {
public:
    ReportLog(const Filter &filter, const SalvageOptions &options, const std::vector<std::string> &inputs);

    bool wanted() const { return !options_.report.empty(); }
    // Before the work: why the report cannot be written (it would replace a
    // file without `force`, or an input), or nothing.
    OutputFile::Problem check(bool force) const;
    // Records what the opening of input `index` told, from the worker that read it.
    void record(size_t index, const OpenedInput &opened, const TableHead &head);
    // Work on input `index` whose outcome also goes into the report, also
    // when the input was never read.
    std::function<FileEvents(size_t)> around(std::function<FileEvents(size_t)> work);
    // Writes the report: why it could not, or nothing.
    OutputFile::Problem write(bool force) const;

private:
    struct Read {
        OpenedInput opened;
        TableHead head;
    };
    std::string line(size_t index, const FileEvents *events) const;

    const Filter &filter_;
    const SalvageOptions &options_;
    const std::vector<std::string> &inputs_;
    std::vector<std::optional<Read>> read_;
    std::vector<std::string> lines_;
};

} // namespace fcdb::host

#endif

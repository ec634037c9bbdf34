// How the command line says what the core's events tell: one line each on
// standard error ("fcdb: FILE: reason", "fcdb: warning: FILE: ..."), a
// progress line while a long batch runs on a terminal, and what `info`
// prints of each database, as text or as one JSON array.
#ifndef FCDB_CLI_MESSAGES_H
#define FCDB_CLI_MESSAGES_H

#include "fcdbhost/Describe.h"
#include "fcdbhost/Events.h"
#include "fcdbhost/Jobs.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace fcdb::cli {

// The line for an event (without the line end); empty for progress and
// for what is not said on standard error.
std::string messageLine(const host::Event &e);

// A description as `fcdb info` prints it.
std::string describeText(const std::string &file, const host::Description &d);

class Messages : public host::EventSink {
public:
    // `progress`: draw the progress line (standard error is a terminal).
    // `info`: a Described event prints its database on standard output,
    // as text, or into the JSON array that finish() prints.
    enum class Info { None, Text, Json };
    Messages(bool progress, Info info, const std::vector<std::string> &inputs);
    void event(const host::Event &e) override;
    // Clears the progress line; prints the JSON array. False when standard
    // output could not be written.
    bool finish();
    // The last line of a batch: how many files went which way, and the time
    // since the messages began.
    void summary(const host::JobResult &result) const;

private:
    void clearProgress();
    void drawProgress(uint64_t done, uint64_t total);

    bool progress_;
    Info info_;
    const std::vector<std::string> &inputs_;
    std::vector<nlohmann::ordered_json> described_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn_;
};

} // namespace fcdb::cli

#endif

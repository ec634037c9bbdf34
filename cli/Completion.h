// Shell completion: a script for bash, zsh or fish made from the command
// line's own options and the core's registry of formats and code pages.
#ifndef FCDB_CLI_COMPLETION_H
#define FCDB_CLI_COMPLETION_H

#include <string>
#include <vector>

namespace fcdb::cli {

struct CompletedOption {
    std::vector<std::string> names;    // "-f", "--format"
    bool takesValue = false;
    std::vector<std::string> values;   // what the value may be; none: anything
    bool file = false;                 // the value is a file name
};

struct CompletedCommand {
    std::string name, about;
    std::vector<CompletedOption> options;
    bool databases = false;            // takes database files (*.FOL)
    std::vector<std::string> words;    // else, the words it takes (help: the commands)
};

struct Completion {
    std::vector<CompletedOption> options;   // before a command
    std::vector<CompletedCommand> commands;
};

// The shells a script is made for.
const std::vector<std::string> &completionShells();

// The script for `shell` (one of completionShells()).
std::string completionScript(const std::string &shell, const Completion &completion);

} // namespace fcdb::cli

#endif

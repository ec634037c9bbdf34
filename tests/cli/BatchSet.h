// A batch of input files for fcdb, each with what fcdb must make of it:
// copies of the bundled samples, databases made by the test database
// builder of every size up to 4 MiB (either layout, 1 to 16 fields, short
// values and long ones over several lines, code page letters, commas and
// quotes), and, one file in ten, a damaged file or no database at all. The
// same seed and index always give the same file, so a batch is checked by
// making its files again instead of keeping them.
//
//   const BatchPlan plan{seed, 300};
//   writeBatch(dir / "in", plan);
//   fcdb export -o out/ -j 4 in/*.FOL 2>err
//   checkBatch(dir / "out", plan, "in/", err)   -> problems
#ifndef FCDB_TESTS_CLI_BATCHSET_H
#define FCDB_TESTS_CLI_BATCHSET_H

#include "ReadBack.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fcdb::clitest {

using test::Rows;

struct BatchFile {
    std::string name;             // file name, unique in the batch (and so is its stem)
    std::vector<uint8_t> bytes;
    bool good = true;
    Rows rows;                    // good: what fcdb's CSV reads back as, the header of keys first
    std::string refusal;          // bad: what fcdb says of it after "fcdb: FILE: "
};

// Which batch: files 0 .. count - 1 of the sequence `seed`, databases of up
// to `largest` bytes.
struct BatchPlan {
    uint64_t seed = 1;
    size_t count = 0;
    size_t largest = size_t{4} << 20;
    unsigned threads = 4;   // for making and checking the files
};

// The i-th file of the batch, and its name alone.
BatchFile batchFile(const BatchPlan &plan, size_t i);
std::string batchFileName(size_t i);

// A builder-made database of about `bytes` bytes (at most the 4 MiB the
// format reaches) in either layout, and what fcdb gives back for it.
BatchFile sizedDatabase(uint64_t seed, size_t bytes, bool version3);

// The bundled samples (examples/*.FOL), with the rows samples.json says
// they hold as fcdb gives them back.
std::vector<BatchFile> bundledSamples();

// Writes the batch's files into `folder`; answers their bytes in all.
uint64_t writeBatch(const std::filesystem::path &folder, const BatchPlan &plan);

// Holds what `fcdb export -f csv -o OUT/ PREFIX<file>...` made of the batch
// to what it should be: each good file's output under OUT reads back as its
// rows; each bad one is named by one line of `messages` (standard error)
// with its refusal and has no output; nothing else in OUT, no other message.
// Answers the problems, one line each (none when all is well).
std::vector<std::string> checkBatch(const std::filesystem::path &out, const BatchPlan &plan,
                                    const std::string &prefix, const std::string &messages);

} // namespace fcdb::clitest

#endif

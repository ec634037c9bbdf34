// What a file of the program is, from its first bytes. Every file the
// program writes starts alike: a byte 12 at offset 8, then a name field of
// 12 bytes from offset 9, the file's name for its own kind padded with
// blanks ("GERBILDB3   ", "GERBILDOC3  ", "JED         "). A database's name
// is the signature the filter checks, and its byte 17 the version.
#ifndef FCDBFORMAT_FILEKIND_H
#define FCDBFORMAT_FILEKIND_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fcdb::format {

enum class FileKind : uint8_t {
    Unknown,
    DatabaseV2,     // chained blocks
    DatabaseV3,     // runs of blocks
    Document,       // the word processor's
    Spreadsheet,
    Graph,
};

// The marker and the name field.
constexpr size_t kNameFieldAt = 9;
constexpr size_t kNameFieldSize = 12;
// identify() needs no more of a file than this.
constexpr size_t kIdentifyBytes = kNameFieldAt + kNameFieldSize;

struct Identity {
    FileKind kind = FileKind::Unknown;
    // The identifier archivists give the format in the PRONOM registry
    // ("fmt/1284"), or empty when it has none.
    std::string_view puid;
};

// What `head` (a whole file, or at least its first kIdentifyBytes bytes) is.
// A database is what the filter takes for one by its header: the marker and
// "GERBILDB", whatever its blocks hold.
Identity identify(std::span<const uint8_t> head);

// For messages: "a First Choice database", "a First Choice document", ...;
// "a file of another kind" for Unknown.
std::string_view describe(FileKind kind);

// For scripts: "database", "document", "spreadsheet", "graph" or "unknown".
std::string_view kindKey(FileKind kind);

// The registry identifier of the database format, whichever its layout.
std::string_view databasePuid();

// 2 or 3 for a database, else 0.
int databaseVersion(FileKind kind);

} // namespace fcdb::format

#endif

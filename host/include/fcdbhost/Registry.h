// What the core can write and read, named once: the export formats with
// what each can do, and the code pages. The command line's help, the page's
// menus and Python's names are made from here.
#ifndef FCDB_HOST_REGISTRY_H
#define FCDB_HOST_REGISTRY_H

#include "fcdbhost/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace fcdb::host {

enum class Format { Csv, Tsv, Jsonl, Sqlite, Table, Xlsx, Sql };

struct FormatInfo {
    Format format;
    const char *name;        // as -f takes it
    const char *title;       // for a person: "JSON Lines"
    const char *extension;   // of the files it writes, without the dot
    bool needsUtf8;          // cannot hold raw bytes of a code page
    bool ownFile;            // a file of its own (binary), which takes several databases, a table or sheet each
    bool takesBom;           // can start with a UTF-8 byte-order mark
    TypesMode types;         // without --types: spreadsheets and databases get typed columns,
                             // the text formats keep the text as typed
    bool headerRow;          // starts with a row of the column keys, which --no-header leaves out
    bool namedTables;        // names each database's table (or sheet), which --table can name
};
const std::vector<FormatInfo> &formats();
const FormatInfo &formatInfo(Format f);
std::optional<Format> formatNamed(const std::string &name);

struct CodePageInfo {
    const char *name;        // as --encoding takes it
    const char *title;       // for a person
};
// The code pages, the default first; "raw" (the bytes as they are) last.
const std::vector<CodePageInfo> &codePages();

} // namespace fcdb::host

#endif

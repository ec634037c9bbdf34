// A database held open, for a front end that reads records by position as
// well as one after another (the Python module): its bytes in memory, and
// one FilterProc of its own kept open over them. Opening reads the database
// through once with the record loop, to learn its fields, how many records
// it has and where the search for each one starts; a record by position is
// then one VwStreamReadRecord, and a reading from the start goes through the
// record loop again, from a PositionData saved at the first record.
//
// Calls on one Database are serialised (a FilterProc takes one call at a
// time); distinct Databases are independent. No call touches Python.
#ifndef FCDB_HOST_DATABASE_H
#define FCDB_HOST_DATABASE_H

#include "fcdbhost/CodePage.h"
#include "fcdbhost/Events.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Input.h"
#include "fcdbhost/Types.h"
#include "fcdbhost/Writers.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace fcdb::host {

class FilterStream;

class Database {
public:
    using Row = std::vector<std::string>;

    struct Options {
        // Names the database in outputs: a SQLite table is named after its
        // stem, and fcdb_tables holds it as the source.
        std::string source;
        // The file the bytes were read from, if any: an export never
        // replaces it.
        std::filesystem::path file;
        // Find each column's type (--types auto) while opening; two-digit
        // years by the century pivot.
        bool typed = false;
        int centuryPivot = kDefaultCenturyPivot;
        // Salvage (fcdbhost/Salvage.h): Refused, of bytes the filter
        // refuses; Always, of any; the database is then the image salvage
        // makes of the bytes. (SalvageOptions' report does not apply.)
        SalvageOptions::Mode salvage = SalvageOptions::Mode::Off;
    };

    struct Failure {
        ReadResult::Status status = ReadResult::Status::Done;   // Refused or FilterFailed
        int32_t refusal = 0;                                     // VwStreamOpen's answer when Refused
        EventCode code = EventCode::NotADatabase;                // as the jobs' events name it
        std::string message;                                     // for a person, as fcdb says it
        Event::Values values{};                                  // what the message names (salvageable, total, kind)
    };

    // Opens the database in `bytes`, which it keeps, its text converted by
    // `page`. Null and `failure` when the filter refuses it (and, when
    // asked, nothing could be salvaged) or cannot set up.
    static std::unique_ptr<Database> open(const Filter &filter, std::vector<uint8_t> bytes, const CodePage &page,
                                          const Options &options, Failure &failure);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The format's name, and each field's name (converted), key and width;
    // with Options::typed, each column's type too (else every one is text).
    const TableHead &head() const { return head_; }
    uint64_t size() const { return starts_.size(); }
    // What fcdb warns about when it reads the database, without its name.
    const std::vector<std::string> &warnings() const { return warnings_; }
    // When the database is a salvaged image: what fcdb says of the salvage
    // ("salvaged 148 of 150 records; ..."); empty otherwise.
    const std::string &salvaged() const { return salvaged_; }

    // The record at `index` (below size()), read by position.
    Row record(uint64_t index);

    // A reading through the record loop, from the first record on.
    class Cursor {
    public:
        uint64_t next() const { return next_; }   // index of the next record

    private:
        friend class Database;
        PositionData at_{};
        uint64_t next_ = 0;
    };
    Cursor begin() const;
    // Up to `most` records from where `cursor` stands, appended to `rows`;
    // answers how many, 0 once the records have ended.
    size_t read(Cursor &cursor, size_t most, std::vector<Row> &rows);

    // Why `format` cannot hold the text of this database (raw bytes of a
    // code page where UTF-8 is needed), or empty when it can.
    std::string unwritableAs(Format format) const;

    // Each column's type as --types auto finds it: those the open found
    // when typed, else found now by a reading of every record (once).
    std::vector<ColumnType> autoTypes();

    struct Export {
        Format format = Format::Csv;
        std::filesystem::path target;
        bool replace = false;               // an existing target may be replaced
        std::optional<TypesMode> types{};   // unset: the format's own
        bool bom = false;
        // The shape of the output, as fcdb export's options give it.
        char delimiter = ',';               // CSV's separator
        bool header = true;                 // the header row (text formats)
        std::vector<std::string> columns{}; // by key, name or 1-based number, in this order; empty: all
        uint64_t skip = 0;                  // records passed over first
        std::optional<uint64_t> limit{};    // at most this many after them
    };
    // Writes every record as fcdb export does, under the output rules of
    // every export: the file appears only when complete, an existing one is
    // replaced only when asked, never an input nor what is not a regular
    // file. False when it could not, with the reason as a Failure event to
    // `events` (its text also in `error`).
    bool exportTo(const Export &request, EventSink &events, std::string *error = nullptr);

private:
    Database() = default;
    static std::unique_ptr<Database> openImage(const Filter &filter, std::vector<uint8_t> bytes,
                                               const CodePage &page, const Options &options, Failure &failure);
    // Each column's type, found once (by a reading of every record) when the
    // open did not. Called with the mutex held.
    const std::vector<ColumnType> &columnTypes();

    std::vector<uint8_t> bytes_;
    std::unique_ptr<Filter::FileIo> io_;
    std::unique_ptr<FilterStream> stream_;
    CodePage page_;
    Options options_;
    TableHead head_;
    std::vector<Field> fields_;
    PositionData first_{};
    std::vector<uint32_t> starts_;   // where the search for each record starts
    std::vector<std::string> warnings_;
    std::string salvaged_;
    std::optional<std::vector<ColumnType>> types_;
    std::mutex mutex_;
};

} // namespace fcdb::host

#endif

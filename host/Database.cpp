#include "fcdbhost/Database.h"

#include "fcdbhost/Salvage.h"

#include "Reading.h"
#include "Stream.h"

#include <algorithm>

namespace fcdb::host {
namespace {

// Takes each record in as it comes, into converted rows (or nowhere), and
// shows each to a typer when given one.
class RowSink : public RecordSink {
public:
    RowSink(const CodePage &page, std::vector<Database::Row> *rows, ColumnTyper *typer = nullptr)
        : page_(page), rows_(rows), typer_(typer) {}
    bool fields(const std::string &, const std::vector<Field> &) override { return true; }
    bool record(Values values) override {
        const bool typing = typer_ != nullptr && !typer_->settled();
        if (!typing && rows_ == nullptr) return true;
        const Values row = converted_.convert(page_, values);
        if (typing) typer_->observe(row);
        if (rows_ != nullptr) rows_->emplace_back(row.begin(), row.end());
        return true;
    }

private:
    const CodePage &page_;
    std::vector<Database::Row> *rows_;
    ColumnTyper *typer_;
    ConvertedRecord converted_;
};

} // namespace

std::unique_ptr<Database> Database::open(const Filter &filter, std::vector<uint8_t> bytes, const CodePage &page,
                                         const Options &options, Failure &failure) {
    for (int slot : {VWRTN_STREAMREADRECORD, VWRTN_STREAMSEEK, VWRTN_GETDATA, VWRTN_SETDATA}) {
        if (filter.routines().slot[slot] == nullptr) {
            failure = {ReadResult::Status::FilterFailed, 0, "its routine table has no entry " + std::to_string(slot)};
            return nullptr;
        }
    }
    using Mode = SalvageOptions::Mode;
    if (options.salvage == Mode::Off) return openImage(filter, std::move(bytes), page, options, failure);
    if (options.salvage == Mode::Refused) {
        auto db = openImage(filter, bytes, page, options, failure);
        if (db || failure.status != ReadResult::Status::Refused) return db;
    }
    Salvaged s = salvage(bytes);
    if (s.image.empty()) {
        failure = {ReadResult::Status::Refused, failure.refusal != 0 ? failure.refusal : 9, describeSalvage(s.report)};
        return nullptr;
    }
    auto db = openImage(filter, std::move(s.image), page, options, failure);
    if (!db) {
        failure.message = "nothing could be salvaged: the filter refuses the rebuilt database too (" +
                          failure.message + ")";
        return nullptr;
    }
    db->salvaged_ = describeSalvage(s.report);
    db->warnings_.insert(db->warnings_.begin(), s.report.warnings.begin(), s.report.warnings.end());
    return db;
}

std::unique_ptr<Database> Database::openImage(const Filter &filter, std::vector<uint8_t> bytes,
                                              const CodePage &page, const Options &options, Failure &failure) {
    std::unique_ptr<Database> db(new Database);
    db->bytes_ = std::move(bytes);
    db->page_ = page;
    db->options_ = options;
    db->io_ = std::make_unique<Filter::FileIo>();
    db->io_->data = db->bytes_.data();
    db->io_->size = db->bytes_.size();
    db->stream_ = std::make_unique<FilterStream>(filter.routines(), *db->io_);
    FilterStream &stream = *db->stream_;
    if (!stream.failure().empty()) {
        failure = {ReadResult::Status::FilterFailed, 0, stream.failure()};
        return nullptr;
    }
    if (const int32_t opened = stream.open(); opened != kOpened) {
        failure = {ReadResult::Status::Refused, opened, describeRefusal(opened)};
        return nullptr;
    }
    db->head_ = makeTableHead(page, options.source, stream.formatName(), stream.fields());

    // Each record's break tells where the search for the following one
    // starts; the first one starts where the open left the loop.
    db->first_ = stream.position();
    db->starts_.push_back(recordPositionOf(db->first_));
    ColumnTyper typer(options.centuryPivot);
    RowSink nowhere(page, nullptr, options.typed ? &typer : nullptr);
    const FilterStream::Pass pass = stream.read(nowhere, std::numeric_limits<uint64_t>::max(), &db->starts_);
    db->starts_.resize(pass.records);
    if (options.typed) {
        db->types_ = typer.types(db->head_.columns.size());
        for (size_t c = 0; c < db->types_->size(); ++c) db->head_.columns[c].type = (*db->types_)[c];
    }

    ReadResult result;
    result.fileSize = db->bytes_.size();
    result.fieldsAtLimit = stream.fieldsAtLimit();
    db->warnings_ = readingWarnings(result, db->head_);
    return db;
}

Database::~Database() = default;

Database::Row Database::record(uint64_t index) {
    std::vector<Row> rows;
    RowSink sink(page_, &rows);
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < starts_.size()) stream_->readRecord(starts_[index], sink);
    return rows.empty() ? Row(head_.columns.size()) : std::move(rows.front());
}

Database::Cursor Database::begin() const {
    Cursor c;
    c.at_ = first_;
    return c;
}

size_t Database::read(Cursor &cursor, size_t most, std::vector<Row> &rows) {
    most = static_cast<size_t>(std::min<uint64_t>(most, size() - std::min(size(), cursor.next_)));
    if (most == 0) return 0;
    RowSink sink(page_, &rows);
    std::lock_guard<std::mutex> lock(mutex_);
    stream_->restore(cursor.at_);
    const FilterStream::Pass pass = stream_->read(sink, most);
    cursor.at_ = stream_->position();
    // The loop ends where the first pass ended: nothing is left after it.
    cursor.next_ = pass.ended ? size() : cursor.next_ + pass.records;
    return static_cast<size_t>(pass.records);
}

std::string Database::cannotWrite(Format format) const {
    const FormatInfo &info = formatInfo(format);
    if (!page_.isRaw() || !info.needsUtf8) return {};
    return std::string("raw text cannot be written as ") + info.name + ", which holds UTF-8 text only";
}

const std::vector<ColumnType> &Database::columnTypes() {
    if (!types_) {
        ColumnTyper typer(options_.centuryPivot);
        RowSink sink(page_, nullptr, &typer);
        stream_->restore(first_);
        stream_->read(sink);
        types_ = typer.types(head_.columns.size());
    }
    return *types_;
}

bool Database::exportTo(Format format, const std::filesystem::path &target, bool replace, std::string &error,
                        std::optional<TypesMode> types) {
    error = cannotWrite(format);
    if (!error.empty()) return false;
    if (!options_.file.empty() && directoryEntry(target) == directoryEntry(options_.file)) {
        error = overwritesInput(target, options_.file.string());
        return false;
    }
    FileReport report;
    auto file = ExportFile::create(target, format, !page_.isRaw(), false, report, options_.source);
    if (file) {
        Writer &writer = file->writer();
        ConvertingSink sink(page_, options_.source, &writer);
        std::lock_guard<std::mutex> lock(mutex_);
        if (types.value_or(formatInfo(format).types) == TypesMode::Auto) sink.useTypes(columnTypes());
        stream_->restore(first_);
        const bool written = sink.fields(head_.formatName, stream_->fields()) && !stream_->read(sink).stopped &&
                             writer.end();
        if (!written)
            report.fail(options_.source, host::cannotWrite(utf8FromPath(target), writer.error()));
        else
            file->finish(replace, report, options_.source);
    }
    error = report.reason;
    return !report.failed;
}

} // namespace fcdb::host

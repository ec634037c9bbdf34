#include "fcdbhost/Database.h"

#include "fcdbhost/Salvage.h"

#include "Route.h"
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
            failure = {ReadResult::Status::FilterFailed, 0, EventCode::FilterFailed,
                       "its routine table has no entry " + std::to_string(slot)};
            return nullptr;
        }
    }
    // The salvage decision and its words are every route's: the filter's
    // answer to each image tried is its ReadResult.
    std::unique_ptr<Database> db;
    Failure tried;
    OpenedInput opened;
    readWithSalvage(bytes, options.salvage,
                    [&](std::span<const uint8_t> image) {
                        ReadResult r;
                        db = openImage(filter, std::vector<uint8_t>(image.begin(), image.end()), page, options, tried);
                        if (!db) {
                            r.status = tried.status;
                            r.refusal = tried.refusal;
                            r.error = tried.message;
                        }
                        return r;
                    },
                    opened);
    if (opened.result.status == ReadResult::Status::Refused || (opened.salvaged && opened.salvaged->kept.empty()))
        explainRefusal(bytes, options.salvage, opened);
    FileEvents events(0, options.source);
    reportOpened(events, opened, db ? db->head_ : TableHead{}, nullptr);
    for (const Event &e : events.events()) {
        if (e.kind == EventKind::Refusal || e.kind == EventKind::Failure) {
            const bool refused = e.kind == EventKind::Refusal;
            failure = {refused ? ReadResult::Status::Refused : tried.status,
                       refused && tried.refusal == 0 ? kNotADatabase : tried.refusal, e.code, e.text, e.values};
            return nullptr;
        }
    }
    if (!db) {
        failure = tried;
        return nullptr;
    }
    if (opened.salvaged) {
        db->salvaged_ = describeSalvage(*opened.salvaged);
        db->warnings_.insert(db->warnings_.begin(), opened.salvaged->warnings.begin(), opened.salvaged->warnings.end());
    }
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
        failure = {ReadResult::Status::FilterFailed, 0, EventCode::FilterFailed, stream.failure()};
        return nullptr;
    }
    if (const int32_t opened = stream.open(); opened != kOpened) {
        failure = {ReadResult::Status::Refused, opened,
                   opened == kRuledOut ? EventCode::RuledOut : EventCode::NotADatabase, describeRefusal(opened)};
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
        db->types_ = typer.types(db->head_.columns.size(), declaredOf(db->head_.columns));
        for (size_t c = 0; c < db->types_->size(); ++c) db->head_.columns[c].type = (*db->types_)[c];
    }

    ReadResult result;
    result.fileSize = db->bytes_.size();
    result.fieldsAtLimit = stream.fieldsAtLimit();
    for (const Warning &w : readingWarnings(result, db->head_)) db->warnings_.push_back(w.text);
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

std::string Database::unwritableAs(Format format) const {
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
        types_ = typer.types(head_.columns.size(), declaredOf(head_.columns));
    }
    return *types_;
}

std::vector<ColumnType> Database::autoTypes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return columnTypes();
}

bool Database::exportTo(const Export &request, EventSink &sink, std::string *error) {
    FileEvents events(0, options_.source);
    if (const std::string why = unwritableAs(request.format); !why.empty()) {
        events.fail(EventCode::CannotWrite, why);
    } else {
        std::vector<OutputFile::Entry> inputs;
        std::vector<std::string> inputNames;
        if (!options_.file.empty()) {
            bool exists = false;
            inputs.push_back(OutputFile::Entry::of(options_.file, exists));
            inputNames.push_back(options_.source.empty() ? utf8FromPath(options_.file) : options_.source);
        }
        WriterOptions writing;
        writing.utf8 = !page_.isRaw();
        writing.bom = request.bom;
        writing.delimiter = request.delimiter;
        writing.header = request.header;
        const ExportFile::Options o{request.format, !page_.isRaw(), request.bom, request.replace,
                                    &inputs,        &inputNames,    &writing};
        if (auto file = ExportFile::create(request.target, o, events)) {
            Writer &writer = file->writer();
            ConvertingSink sink(page_, options_.source, &writer);
            sink.shape({request.columns, request.skip, request.limit, {}});
            std::lock_guard<std::mutex> lock(mutex_);
            if (request.types.value_or(formatInfo(request.format).types) == TypesMode::Auto)
                sink.useTypes(columnTypes());
            stream_->restore(first_);
            const bool written = sink.fields(head_.formatName, stream_->fields()) && !stream_->read(sink).stopped &&
                                 writer.end();
            const std::string target = utf8FromPath(request.target);
            if (!sink.shapeProblem().empty())
                events.fail(EventCode::NoSuchColumn, sink.shapeProblem());
            else if (!written)
                events.fail(EventCode::CannotWrite, writeFailure(target, writer.error()), {{"output", target}});
            else
                file->finish(events);
        }
    }
    for (const Event &e : events.events()) sink.event(e);
    if (error != nullptr) *error = events.reason();
    return !events.failed();
}

} // namespace fcdb::host

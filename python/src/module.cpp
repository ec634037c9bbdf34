// fcdb._fcdb: the Python module's native part, a thin layer over the host
// core. Everything a reading needs (the filter, code pages, column keys,
// positions, the writers, the messages) is the core's; this file only turns
// its rows into Python objects. The filter runs with the GIL released; the
// objects are built here, a batch of records at a time, never through a
// Python callback per value.
#include "fcdbhost/Database.h"
#include "fcdbhost/Events.h"
#include "fcdbhost/Filter.h"
#include "fcdbhost/Platform.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <datetime.h>

#include <memory>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace fcdb::host;

namespace {

// Records read per call of the core while iterating.
constexpr size_t kBatch = 1024;

#ifndef FCDB_VERSION
#define FCDB_VERSION "unknown"
#endif

// What every call on a closed database raises (as ValueError), in the words
// of Python's own files.
constexpr const char *kClosed = "I/O operation on closed database";

// Loaded once by load_filter and kept to the end of the process: every
// database holds on to its routine table.
const Filter *loadedFilter = nullptr;

const Filter &filter() {
    if (loadedFilter == nullptr) throw std::runtime_error("the filter library is not loaded");
    return *loadedFilter;
}

// Raised for a database the filter refuses or cannot read: (answer,
// message, code, values), the answer 0 when it is not a refusal, the values
// those of the core's event (salvageable, total, kind); the package turns it
// into NotADatabase, DatabaseRuledOut or Error.
PyObject *readError = nullptr;
// Raised for an export that failed: (code, message, file, errno), the
// core's event; the package turns it into the OSError or Error it means.
PyObject *exportError = nullptr;

// Text from the core: UTF-8 becomes str; with the raw encoding the bytes of
// the code page stay bytes.
py::object text(const std::string &s, bool raw) {
    PyObject *o = raw ? PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))
                      : PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

// A value as its column's type makes it (types="auto"): int or float for a
// number, datetime.date, bool, None for an empty value of a typed column;
// text as text. Every column of an untyped database is text.
py::object value(const ColumnType &type, const std::string &s, bool raw) {
    if (type.kind == ValueKind::Text) return text(s, raw);
    const TypedValue v = typedValue(type, s);
    PyObject *o = nullptr;
    switch (v.kind) {
    case TypedValue::Kind::Empty: return py::none();
    case TypedValue::Kind::Text: return text(s, raw);
    case TypedValue::Kind::Integer: o = PyLong_FromLongLong(v.integer); break;
    case TypedValue::Kind::Real: o = PyFloat_FromDouble(v.real); break;
    case TypedValue::Kind::Date: o = PyDate_FromDate(v.date.year, v.date.month, v.date.day); break;
    case TypedValue::Kind::Boolean: o = PyBool_FromLong(v.boolean ? 1 : 0); break;
    }
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

// A record as a dict keyed like fcdb's JSON Lines, or as a tuple.
py::object recordObject(const Database::Row &row, const std::vector<Column> &columns, const py::tuple &keys,
                        bool tuples, bool raw) {
    const size_t n = row.size();
    if (tuples) {
        py::tuple t(n);
        for (size_t i = 0; i < n; ++i) PyTuple_SET_ITEM(t.ptr(), i, value(columns[i].type, row[i], raw).release().ptr());
        return t;
    }
    py::dict d;
    for (size_t i = 0; i < n; ++i)
        if (PyDict_SetItem(d.ptr(), PyTuple_GET_ITEM(keys.ptr(), i), value(columns[i].type, row[i], raw).ptr()) != 0)
            throw py::error_already_set();
    return d;
}

// A database held open until close(), which lets go of it (and of its
// bytes) at once; every call after it raises ValueError.
class Held {
public:
    explicit Held(std::shared_ptr<Database> db) : db_(std::move(db)) {}
    // The database, to be used without the GIL while another thread may
    // close it: the caller's copy keeps it.
    std::shared_ptr<Database> live() const {
        if (!db_) throw py::value_error(kClosed);
        return db_;
    }
    bool closed() const { return !db_; }
    void close() { db_.reset(); }

private:
    std::shared_ptr<Database> db_;
};

// An iteration through the record loop: a batch is read without the GIL,
// then handed out one record at a time. It ends with ValueError once its
// database is closed.
class Records {
public:
    Records(std::shared_ptr<Held> held, py::tuple keys, bool tuples, bool raw)
        : held_(std::move(held)), cursor_(held_->live()->begin()), keys_(std::move(keys)), tuples_(tuples), raw_(raw) {}

    py::object next() {
        const std::shared_ptr<Database> db = held_->live();
        if (at_ == rows_.size()) {
            // Another thread may call next() while this one reads without
            // the GIL: it is told so, as by a generator that is running.
            if (reading_) throw py::value_error("this iteration is being read by another thread");
            reading_ = true;
            std::vector<Database::Row> batch;
            {
                py::gil_scoped_release unlocked;
                db->read(cursor_, kBatch, batch);
            }
            reading_ = false;
            rows_ = std::move(batch);
            at_ = 0;
        }
        if (rows_.empty()) throw py::stop_iteration();
        return recordObject(rows_[at_++], db->head().columns, keys_, tuples_, raw_);
    }
    size_t left() const {
        if (held_->closed()) return 0;
        return static_cast<size_t>(held_->live()->size() - cursor_.next()) + (rows_.size() - at_);
    }

private:
    std::shared_ptr<Held> held_;
    Database::Cursor cursor_;
    std::vector<Database::Row> rows_;
    size_t at_ = 0;
    bool reading_ = false;
    py::tuple keys_;
    bool tuples_;
    bool raw_;
};

class PyDatabase {
public:
    PyDatabase(py::bytes data, const std::string &encoding, const std::string &source, const std::string &file,
               bool typed, int centuryPivot, bool salvage) {
        std::string error;
        const auto page = CodePage::named(encoding, error);
        if (!page) throw py::value_error(error);
        raw_ = page->isRaw();
        const std::string_view view(data);
        std::vector<uint8_t> bytes(view.begin(), view.end());
        Database::Options options;
        options.source = source;
        options.file = file;
        options.typed = typed;
        options.centuryPivot = centuryPivot;
        if (salvage) options.salvage = SalvageOptions::Mode::Refused;
        Database::Failure failure;
        std::shared_ptr<Database> db;
        {
            py::gil_scoped_release unlocked;
            db = Database::open(filter(), std::move(bytes), *page, options, failure);
        }
        if (!db) {
            const int32_t answer = failure.status == ReadResult::Status::Refused ? failure.refusal : 0;
            py::dict values;
            for (const auto &[name, value] : failure.values) values[py::str(name)] = py::str(value);
            PyErr_SetObject(readError,
                            py::make_tuple(answer, failure.message, eventCodeName(failure.code), values).ptr());
            throw py::error_already_set();
        }
        std::vector<py::object> keys;
        for (const Column &c : db->head().columns) keys.push_back(text(c.key, raw_));
        keys_ = py::tuple(py::cast(keys));
        held_ = std::make_shared<Held>(std::move(db));
    }

    std::string formatName() const { return held_->live()->head().formatName; }
    bool raw() const { return raw_; }
    size_t size() const { return static_cast<size_t>(held_->live()->size()); }
    std::vector<std::string> warnings() const { return held_->live()->warnings(); }
    std::string salvaged() const { return held_->live()->salvaged(); }
    bool closed() const { return held_->closed(); }
    void close() { held_->close(); }

    // (name, key, display width, type, decimals, declared) of each field: the
    // type as fcdb info names it, "text" unless the database was opened
    // typed; the type the form declares ("none" without a mark).
    py::list fields() const {
        py::list out;
        for (const Column &c : held_->live()->head().columns)
            out.append(py::make_tuple(text(c.name, raw_), text(c.key, raw_), c.width, typeName(c.type.kind),
                                      c.type.decimals, std::string(fcdb::format::declaredTypeName(c.declared))));
        return out;
    }

    py::object record(size_t index, bool tuple) {
        const std::shared_ptr<Database> db = held_->live();
        if (index >= db->size()) throw py::index_error("record index out of range");
        Database::Row row;
        {
            py::gil_scoped_release unlocked;
            row = db->record(index);
        }
        return recordObject(row, db->head().columns, keys_, tuple, raw_);
    }

    Records records(bool tuples) { return Records(held_, keys_, tuples, raw_); }

    // The values of the columns at `indices`, one list per column, typed as
    // `types` says: "" as the database was opened, "text" the text as typed,
    // "auto" as --types auto finds them.
    py::list columns(const std::vector<size_t> &indices, const std::string &types) {
        const std::shared_ptr<Database> db = held_->live();
        const std::vector<Column> &columns = db->head().columns;
        for (size_t c : indices)
            if (c >= columns.size()) throw py::index_error("column index out of range");
        std::vector<Database::Row> rows;
        std::vector<ColumnType> found(columns.size());
        {
            py::gil_scoped_release unlocked;
            if (types.empty())
                for (size_t c = 0; c < columns.size(); ++c) found[c] = columns[c].type;
            else if (types == "auto")
                found = db->autoTypes();
            Database::Cursor cursor = db->begin();
            while (db->read(cursor, kBatch, rows) > 0) {
            }
        }
        py::list out;
        for (size_t c : indices) {
            py::list column(rows.size());
            for (size_t r = 0; r < rows.size(); ++r)
                PyList_SET_ITEM(column.ptr(), r, value(found[c], rows[r][c], raw_).release().ptr());
            out.append(std::move(column));
        }
        return out;
    }

    // (type, decimals) of each column as `types` says ("", "text", "auto",
    // as for columns()).
    py::list types(const std::string &types) {
        const std::shared_ptr<Database> db = held_->live();
        std::vector<ColumnType> found(db->head().columns.size());
        if (types.empty())
            for (size_t c = 0; c < found.size(); ++c) found[c] = db->head().columns[c].type;
        else if (types == "auto") {
            py::gil_scoped_release unlocked;
            found = db->autoTypes();
        }
        py::list out;
        for (const ColumnType &t : found) out.append(py::make_tuple(typeName(t.kind), t.decimals));
        return out;
    }

    // Why `format` cannot hold this database's text, or "".
    std::string unwritableAs(const std::string &format) const {
        return held_->live()->unwritableAs(formatOf(format));
    }

    // `types`: "text" or "auto", or "" for the format's own (as fcdb export
    // without --types).
    // The shape of the output as fcdb export's options give it: `delimiter`
    // CSV's separator, `columns` by key, name or number, `limit` < 0: all.
    void exportTo(const std::string &path, const std::string &format, bool replace, const std::string &types,
                  bool bom, const std::string &delimiter, bool header, const std::vector<std::string> &columns,
                  uint64_t skip, int64_t limit) {
        const std::shared_ptr<Database> db = held_->live();
        Database::Export request;
        request.format = formatOf(format);
        request.target = pathFromUtf8(path);
        request.replace = replace;
        request.bom = bom;
        if (delimiter.size() != 1) throw py::value_error("the delimiter is one character");
        request.delimiter = delimiter[0];
        request.header = header;
        request.columns = columns;
        request.skip = skip;
        if (limit >= 0) request.limit = static_cast<uint64_t>(limit);
        if (types == "text") request.types = TypesMode::Text;
        if (types == "auto") request.types = TypesMode::Auto;
        EventLog events;
        bool written;
        {
            py::gil_scoped_release unlocked;
            written = db->exportTo(request, events);
        }
        if (written) return;
        for (const Event &e : events.events) {
            if (e.kind != EventKind::Failure) continue;
            const std::string number = e.value("errno");
            const std::string file = e.value("output").empty() ? e.subject : e.value("output");
            PyErr_SetObject(exportError, py::make_tuple(eventCodeName(e.code), e.text, file,
                                                        number.empty() ? 0 : std::stoi(number))
                                             .ptr());
            throw py::error_already_set();
        }
        throw std::runtime_error("the export failed");
    }

private:
    static Format formatOf(const std::string &name) {
        const auto f = formatNamed(name);
        if (!f) throw py::value_error("unknown format " + name);
        return *f;
    }

    std::shared_ptr<Held> held_;
    py::tuple keys_;
    bool raw_ = false;
};

} // namespace

PYBIND11_MODULE(_fcdb, m) {
    m.doc() = "The native part of fcdb: the host core and the filter, loaded at run time.";
    PyDateTime_IMPORT;

    readError = PyErr_NewException("fcdb._fcdb.ReadError", nullptr, nullptr);
    m.add_object("ReadError", py::handle(readError));
    exportError = PyErr_NewException("fcdb._fcdb.ExportError", nullptr, nullptr);
    m.add_object("ExportError", py::handle(exportError));

    m.attr("LARGEST_FILE_READ") = kLargestFileRead;
    m.def("filter_file_name", &filterLibraryFileName, "The file name of the filter library on this system.");
    m.def(
        "load_filter",
        [](const std::string &path) {
            if (loadedFilter != nullptr) return;
            std::string error;
            auto loaded = Filter::find(path, error);
            if (!loaded) throw std::runtime_error(error);
            loadedFilter = loaded.release();
        },
        py::arg("path"), "Loads the filter library at `path`, once for the process.");
    m.def(
        "filter_info",
        []() {
            const Filter &f = filter();
            return py::make_tuple(f.identifier(), f.buildDate(), f.buildTime(), f.path().string());
        },
        "(identifier, build date, build time, path) of the loaded filter.");
    m.def(
        "encodings",
        []() {
            std::vector<std::string> names;
            for (const CodePageInfo &p : codePages()) names.push_back(p.name);
            return names;
        },
        "The encodings a database can be read in, the default first.");
    m.def(
        "formats",
        []() {
            std::vector<std::string> names;
            for (const FormatInfo &f : formats()) names.push_back(f.name);
            return names;
        },
        "The export formats, as fcdb export -f names them.");
    m.def(
        "format_extensions",
        []() {
            std::vector<std::pair<std::string, std::string>> pairs;
            for (const FormatInfo &f : formats()) pairs.emplace_back(f.name, f.extension);
            return pairs;
        },
        "(format, extension) of each export format.");
    m.def(
        "format_info",
        []() {
            py::list out;
            for (const FormatInfo &f : formats())
                out.append(py::make_tuple(f.name, f.title, f.extension, f.needsUtf8, f.ownFile, f.takesBom,
                                          f.types == TypesMode::Auto ? "auto" : "text"));
            return out;
        },
        "(format, title, extension, needs UTF-8, binary, takes a byte-order mark, default types) of each export "
        "format.");
    m.def("version", []() { return std::string(FCDB_VERSION); }, "The version of fcdb this module was built from.");

    py::class_<Records>(m, "Records")
        .def("__iter__", [](Records &r) -> Records & { return r; })
        .def("__next__", &Records::next)
        .def("__length_hint__", &Records::left);

    py::class_<PyDatabase>(m, "Database")
        .def(py::init<py::bytes, const std::string &, const std::string &, const std::string &, bool, int, bool>(),
             py::arg("data"), py::arg("encoding"), py::arg("source"), py::arg("file"), py::arg("typed"),
             py::arg("century_pivot"), py::arg("salvage"))
        .def_property_readonly("format_name", &PyDatabase::formatName)
        .def_property_readonly("raw", &PyDatabase::raw)
        .def_property_readonly("fields", &PyDatabase::fields)
        .def_property_readonly("warnings", &PyDatabase::warnings)
        .def_property_readonly("salvaged", &PyDatabase::salvaged)
        .def_property_readonly("closed", &PyDatabase::closed)
        .def("close", &PyDatabase::close)
        .def("__len__", &PyDatabase::size)
        .def("record", &PyDatabase::record, py::arg("index"), py::arg("tuple"))
        .def("records", &PyDatabase::records, py::arg("tuples"))
        .def("columns", &PyDatabase::columns, py::arg("indices"), py::arg("types"))
        .def("types", &PyDatabase::types, py::arg("types"))
        .def("unwritable_as", &PyDatabase::unwritableAs, py::arg("format"))
        .def("export", &PyDatabase::exportTo, py::arg("path"), py::arg("format"), py::arg("replace"),
             py::arg("types"), py::arg("bom"), py::arg("delimiter"), py::arg("header"), py::arg("columns"),
             py::arg("skip"), py::arg("limit"));
}

// Databases from the test builder, shaped by the input (layout, fields,
// names, records, values, gaps, shuffled chains), then damaged by the rest of
// the input (links, kinds, run lengths, header words, entry lengths, coded
// characters, cut or grown files), so that the walks deep inside the filter
// see near-valid structures rather than a failed signature test.
//
// A database that nothing damaged must convert to what was built (checked
// for one input in kSecondRunShare, by its bytes; fuzz/FuzzInput.h); every
// database goes through the whole protocol with the checks of
// tests/robustness/ProtocolDriver.h.
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace fcdb::test;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "fcdb structured: %s\n", what.c_str());
    std::abort();
}

std::string join(const std::vector<std::string> &v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i].substr(0, 30);
    return s + "]";
}

void checkHonest(const fcdb::fuzz::StructuredDb &db) {
    HostPolicy plain;
    DriverOptions options = fcdb::fuzz::fuzzOptions();
    const RunReport r = runProtocol(db.built.bytes, plain, options);
    if (r.openResult != db.expectedOpen)
        finding("a sound database opens with " + std::to_string(r.openResult) + ", not " +
                std::to_string(db.expectedOpen));
    if (r.openResult != 0) return;
    std::vector<std::string> names;
    std::vector<uint32_t> widths;
    for (const RecordedField &f : r.fields) {
        names.push_back(f.name);
        widths.push_back(f.width);
    }
    if (!db.expectedWidths.empty() && widths != db.expectedWidths) finding("widths differ from the definitions");
    if (names != db.expectedNames) finding("field names " + join(names) + ", built " + join(db.expectedNames));
    if (r.firstPass != db.expectedRecords) {
        std::string got, want;
        for (const auto &v : r.firstPass) got += join(v);
        for (const auto &v : db.expectedRecords) want += join(v);
        finding("records " + got + ", built " + want);
    }
    for (size_t i = 0; i < db.expectedRecords.size(); ++i) {
        FilterSession s(db.built.bytes);
        if (s.open() != 0) finding("second open refused");
        s.readRecord(db.built.recordOffset(i));
        const auto got = s.out().records();
        if (got.size() != 1 || got[0] != db.expectedRecords[i])
            finding("VwStreamReadRecord of record " + std::to_string(i) + " differs from the built one");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fcdb::fuzz::ByteReader in(data, size);
    const fcdb::fuzz::StructuredDb db = fcdb::fuzz::decodeStructured(in);
    // FCDB_FUZZ_DUMP=<file>: write the database an input builds (for turning
    // a finding into a regression test).
    if (const char *dump = std::getenv("FCDB_FUZZ_DUMP")) {
        if (FILE *f = std::fopen(dump, "wb")) {
            std::fwrite(db.built.bytes.data(), 1, db.built.bytes.size(), f);
            std::fclose(f);
        }
    }
    if (db.honest && fcdb::fuzz::secondRunFor(data, size)) checkHonest(db);
    DriverOptions options = fcdb::fuzz::fuzzOptions();
    options.reportFields = false;
    runProtocol(db.built.bytes, db.policy, options);
    return 0;
}

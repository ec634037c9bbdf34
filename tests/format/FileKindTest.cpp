// What a file is by its first bytes: the program's own files, the builder's
// databases, and bytes that only look like one.
#include "fcdbformat/FileKind.h"
#include "fcdbformat/Layout.h"

#include "DbBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using fcdb::format::FileKind;
using fcdb::format::identify;
using Bytes = std::vector<uint8_t>;

// A header as the program starts its files: eight bytes, the marker 12, then
// `name` in the name field, padded with blanks, and zeros after it.
Bytes headed(const std::string &name, size_t size = 64, uint8_t marker = fcdb::layout::kMarkerByte) {
    Bytes b(size, 0);
    if (size > 8) b[8] = marker;
    std::string field = name;
    field.resize(std::max(name.size(), fcdb::format::kNameFieldSize), ' ');
    for (size_t i = 0; i < field.size() && 9 + i < size; ++i) b[9 + i] = static_cast<uint8_t>(field[i]);
    return b;
}

Bytes cut(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

struct Case {
    const char *label;
    Bytes head;
    FileKind kind;
    std::string puid;
};

void expectIdentified(const Case &c) {
    SCOPED_TRACE(c.label);
    const auto id = identify(c.head);
    EXPECT_EQ(id.kind, c.kind) << fcdb::format::describe(id.kind);
    EXPECT_EQ(id.puid, c.puid);
}

TEST(FileKind, TheProgramsFilesByTheirSignatures) {
    const std::filesystem::path dir = FCDB_REALDB_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no files of the real program at " << dir;
    const Case files[] = {
        {"CUST.FOL", {}, FileKind::DatabaseV3, "fmt/1284"},
        {"ACCENT.FOL", {}, FileKind::DatabaseV3, "fmt/1284"},
        {"LETTER.DOC", {}, FileKind::Document, "fmt/1283"},
        {"PROFITS.SS", {}, FileKind::Spreadsheet, ""},
    };
    for (Case c : files) {
        std::ifstream in(dir / c.label, std::ios::binary);
        ASSERT_TRUE(in) << c.label;
        c.head.assign(std::istreambuf_iterator<char>(in), {});
        expectIdentified(c);
        // The first bytes alone tell it.
        c.head.resize(fcdb::format::kIdentifyBytes);
        expectIdentified(c);
    }
}

TEST(FileKind, BuilderDatabasesByTheirVersionByte) {
    using fcdb::test::Db;
    const Case cases[] = {
        {"version 2", Db::v2({"Name"}).record({"Ann"}).build().bytes, FileKind::DatabaseV2, "fmt/1284"},
        {"version 3", Db::v3({"Name"}).record({"Ann"}).build().bytes, FileKind::DatabaseV3, "fmt/1284"},
        // The filter's rule: anything but '3' is version 2.
        {"version byte 7", Db::v3({"Name"}).versionChar('7').record({"Ann"}).build().bytes, FileKind::DatabaseV2, "fmt/1284"},
        // The header decides, whatever the blocks hold: no records at all.
        {"no records", Db::v3({"Name"}).build().bytes, FileKind::DatabaseV3, "fmt/1284"},
        {"header alone", cut(Db::v3({"Name"}).record({"Ann"}).build().bytes, 18), FileKind::DatabaseV3, "fmt/1284"},
    };
    for (const Case &c : cases) expectIdentified(c);
}

TEST(FileKind, EachOtherSignature) {
    const Bytes database = fcdb::test::Db::v3({"Name"}).record({"Ann"}).build().bytes;
    auto renamed = [&](const std::string &name) {
        Bytes b = database;
        const Bytes h = headed(name);
        std::copy(h.begin() + 9, h.begin() + 9 + static_cast<long>(fcdb::format::kNameFieldSize), b.begin() + 9);
        return b;
    };
    const Case cases[] = {
        {"document", headed("GERBILDOC3"), FileKind::Document, "fmt/1283"},
        {"earlier document", headed("GERBILDOC"), FileKind::Document, "fmt/1282"},
        {"spreadsheet", headed("JED"), FileKind::Spreadsheet, ""},
        {"graph", headed("RABBITGRAPH"), FileKind::Graph, "fmt/1285"},
        // The name, not the blocks: a database's blocks under a document's name.
        {"database blocks named a document", renamed("GERBILDOC3"), FileKind::Document, "fmt/1283"},
        {"database blocks named a spreadsheet", renamed("JED"), FileKind::Spreadsheet, ""},
        {"just the signature", cut(headed("GERBILDOC3"), 19), FileKind::Document, "fmt/1283"},
    };
    for (const Case &c : cases) expectIdentified(c);
}

TEST(FileKind, NearMissesAreUnknown) {
    const Case cases[] = {
        {"empty", {}, FileKind::Unknown, ""},
        {"cut before the marker", cut(headed("GERBILDB3"), 8), FileKind::Unknown, ""},
        {"cut after the marker", cut(headed("GERBILDB3"), 9), FileKind::Unknown, ""},
        {"cut inside the database's name", cut(headed("GERBILDB3"), 16), FileKind::Unknown, ""},
        {"cut before the version byte", cut(headed("GERBILDB3"), 17), FileKind::Unknown, ""},
        {"cut inside the document's name", cut(headed("GERBILDOC3"), 18), FileKind::Unknown, ""},
        {"cut inside the graph's name", cut(headed("RABBITGRAPH"), 19), FileKind::Unknown, ""},
        {"no marker", headed("GERBILDB3", 64, 0), FileKind::Unknown, ""},
        {"another marker", headed("GERBILDOC3", 64, 13), FileKind::Unknown, ""},
        {"name one letter off", headed("GERBILDC3"), FileKind::Unknown, ""},
        {"lower case", headed("gerbildb3"), FileKind::Unknown, ""},
        {"a document of no known version", headed("GERBILDOC4"), FileKind::Unknown, ""},
        {"a longer name beginning like the spreadsheet's", headed("JEDI"), FileKind::Unknown, ""},
        {"the name one byte late", headed(" GERBILDB3"), FileKind::Unknown, ""},
    };
    for (const Case &c : cases) expectIdentified(c);
}

TEST(FileKind, RandomBytesAreUnknown) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        Bytes b(static_cast<size_t>(i % 40));
        for (uint8_t &x : b) x = static_cast<uint8_t>(byte(random));
        // Half of them with the marker, so that the names are what is tried.
        if (i % 2 == 0 && b.size() > 8) b[8] = fcdb::layout::kMarkerByte;
        ASSERT_EQ(identify(b).kind, FileKind::Unknown) << "buffer " << i;
    }
}

TEST(FileKind, NamesForMessagesAndScripts) {
    struct Row {
        FileKind kind;
        const char *message;
        const char *key;
        int version;
    };
    const Row rows[] = {
        {FileKind::DatabaseV2, "a First Choice database", "database", 2},
        {FileKind::DatabaseV3, "a First Choice database", "database", 3},
        {FileKind::Document, "a First Choice document", "document", 0},
        {FileKind::Spreadsheet, "a First Choice spreadsheet", "spreadsheet", 0},
        {FileKind::Graph, "a First Choice graph", "graph", 0},
        {FileKind::Unknown, "a file of another kind", "unknown", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(fcdb::format::describe(r.kind), r.message);
        EXPECT_EQ(fcdb::format::kindKey(r.kind), r.key);
        EXPECT_EQ(fcdb::format::databaseVersion(r.kind), r.version);
    }
}

} // namespace

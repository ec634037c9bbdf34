// The types declared in a database's form: the mark at the end of each
// field's name, found on the walk of the form's items that names the
// fields, in both layouts, and nothing read past the file's blocks.
#include "fcdbformat/Form.h"

#include "DbBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using fcdb::format::declaredTypeName;
using fcdb::format::declaredTypes;
using fcdb::format::DeclaredType;
using fcdb::test::Built;
using fcdb::test::Coded;
using fcdb::test::Db;
using fcdb::test::Entry;

using fcdb::test::typedLabelItem;

Built formDb(int version, std::vector<Entry> form) {
    Db db = version == 2 ? Db::v2() : Db::v3();
    const size_t items = form.size();
    db.form(std::move(form));
    if (version == 3) db.fieldCount(static_cast<uint16_t>(items));
    return db.build();
}

using D = DeclaredType;

struct Case {
    const char *label;
    std::vector<Entry> form;
    std::vector<DeclaredType> expected;
};

std::vector<Case> cases() {
    return {
        {"each mark 0x81 to 0x85",
         {typedLabelItem("A", 0x81), typedLabelItem("B", 0x82), typedLabelItem("C", 0x83), typedLabelItem("D", 0x84),
          typedLabelItem("E", 0x85)},
         {D::Text, D::Numeric, D::Date, D::Time, D::YesNo}},
        {"no mark: none", {fcdb::test::labelItem("Name"), typedLabelItem("Age", 0x82)}, {D::None, D::Numeric}},
        {"a mark that is not last in the name is no type",
         {Entry(Coded::marked("A") + Coded::attributed(0x83, 0x90) + Coded::marked("B"))}, {D::None}},
        {"an unmarked 0x82 (attribute 0x80) is no type",
         {Entry(Coded::marked("A") + Coded::attributed(0x82, 0x80))}, {D::None}},
        {"a field linked over two items takes the mark of the second",
         {Entry(Coded::plain("Long ") + Coded::linkMark()), typedLabelItem("When", 0x83), typedLabelItem("X", 0x85)},
         {D::Date, D::YesNo}},
        {"plain background items are fields of no type as the count has them",
         {Entry(Coded::plain("Background")), typedLabelItem("N", 0x82)}, {D::None, D::Numeric}},
        {"empty items are passed over", {Entry::withLength(Coded(), 0), typedLabelItem("N", 0x82)}, {D::Numeric}},
    };
}

TEST(DeclaredTypes, MarksAtTheEndOfEachNameInBothLayouts) {
    for (int version : {2, 3})
        for (const Case &c : cases()) {
            const Built f = formDb(version, c.form);
            EXPECT_EQ(declaredTypes(f.bytes), c.expected) << c.label << ", version " << version;
        }
}

TEST(DeclaredTypes, FormAcrossBlocksInBothLayouts) {
    // Enough fields that the form takes several blocks: the marks are read
    // across them (and along a shuffled version 2 chain).
    std::vector<Entry> form;
    std::vector<DeclaredType> expected;
    for (int i = 0; i < 60; ++i) {
        form.push_back(typedLabelItem("Field" + std::to_string(i), static_cast<uint8_t>(0x81 + i % 5)));
        expected.push_back(static_cast<DeclaredType>(1 + i % 5));
    }
    for (int version : {2, 3}) {
        const Built f = formDb(version, form);
        ASSERT_GT(f.layout.formBlocks.size(), 2u) << version;
        EXPECT_EQ(declaredTypes(f.bytes), expected) << "version " << version;
    }
    Db shuffled = Db::v2();
    shuffled.form(form).record({"a"}).record({"b"}).shuffleBlocks(7);
    EXPECT_EQ(declaredTypes(shuffled.build().bytes), expected) << "shuffled chain";
}

TEST(DeclaredTypes, FormBlocksBoundedByTheFile) {
    const std::vector<Entry> form = {typedLabelItem("A", 0x82), typedLabelItem("B", 0x83)};
    struct Damage {
        const char *label;
        int version;
        std::function<void(Built &)> damage;
        std::vector<DeclaredType> expected;
    };
    const std::vector<Damage> damages = {
        {"v3 header names no block", 3, [](Built &f) { f.setWord(0, 0xFFFF); }, {}},
        {"v3 header names a block past the file", 3, [](Built &f) { f.setWord(0, 5000); }, {}},
        {"v3 header names a header block", 3, [](Built &f) { f.setWord(0, 2); }, {}},
        {"v3 header names a block of another kind", 3,
         [](Built &f) { f.setKind(f.layout.formBlocks[0], 0x81); }, {}},
        {"v3 run length past the file", 3,
         [](Built &f) { f.setRunLength(f.layout.formBlocks[0], 0xFFFF); }, {D::Numeric, D::Date}},
        {"v3 file cut inside the form", 3, [](Built &f) { f.truncate(f.blockOffset(f.layout.formBlocks[0]) + 20); }, {}},
        {"v2 header names block 0x8000", 2, [](Built &f) { f.setWord(0, 0x8000); }, {}},
        {"v2 chain links back to itself", 2,
         [](Built &f) { f.setLink(f.layout.formBlocks[0], static_cast<uint16_t>(f.layout.formBlocks[0])); },
         {D::Numeric, D::Date}},
        {"v2 chain links past the file", 2, [](Built &f) { f.setLink(f.layout.formBlocks[0], 30000); },
         {D::Numeric, D::Date}},
    };
    for (const Damage &d : damages) {
        Built f = formDb(d.version, form);
        d.damage(f);
        EXPECT_EQ(declaredTypes(f.bytes), d.expected) << d.label;
    }
    EXPECT_TRUE(declaredTypes({}).empty());
    EXPECT_TRUE(declaredTypes(std::vector<uint8_t>(300, 0)).empty());
}

TEST(DeclaredTypes, Names) {
    const std::vector<std::pair<DeclaredType, std::string>> names = {
        {D::None, "none"}, {D::Text, "text"}, {D::Numeric, "numeric"},
        {D::Date, "date"}, {D::Time, "time"}, {D::YesNo, "yesno"}};
    for (const auto &[type, name] : names) EXPECT_EQ(declaredTypeName(type), name);
}

// The program's own databases here end every field's name with the text
// mark 0x81: the fields the user assigned no type are text.
TEST(DeclaredTypes, RealDatabasesDeclareText) {
    const std::filesystem::path dir = FCDB_REALDB_DIR;
    for (const char *name : {"CUST.FOL", "ACCENT.FOL"}) {
        std::ifstream in(dir / name, std::ios::binary);
        if (!in) GTEST_SKIP() << "no " << (dir / name);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<DeclaredType> types = declaredTypes(bytes);
        EXPECT_EQ(types.size(), std::string(name) == "CUST.FOL" ? 4u : 2u) << name;
        for (DeclaredType t : types) EXPECT_EQ(t, D::Text) << name;
    }
}

} // namespace

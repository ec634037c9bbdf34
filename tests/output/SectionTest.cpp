// The field-name section: names cut out of the form's items, display widths,
// the two announcements, and the reader put back at the first record.
#include "OutputExpect.h"
#include "filter/FilterProc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fcdb::test {
namespace {

using Names = std::vector<std::string>;
using expect::Events;

enum Layouts { Both, OnlyV3 };

Coded marked(const std::string &s) { return Coded::marked(s); }
Coded plain(const std::string &s) { return Coded::plain(s); }
Coded link() { return Coded::linkMark(); }
Entry empty(uint16_t length) { return Entry::withLength(Coded(), length); }

// One record with a non-empty value per field: version 2 takes its field
// count from it, and the test sees the record come out whole after the section.
std::vector<Entry> valuesFor(size_t fields) {
    std::vector<Entry> v;
    for (size_t i = 0; i < fields; ++i) v.emplace_back("v" + std::to_string(i));
    return v;
}
std::vector<std::string> valueTexts(size_t fields) {
    std::vector<std::string> v;
    for (size_t i = 0; i < fields; ++i) v.push_back("v" + std::to_string(i));
    return v;
}

Db formDb(int version, std::vector<Entry> form, size_t fields) {
    Db db = version == 2 ? Db::v2() : Db::v3();
    db.form(std::move(form)).record(valuesFor(fields));
    if (version == 3) db.fieldCount(static_cast<uint16_t>(fields));
    return db;
}

struct NameCase {
    const char *label;
    std::vector<Entry> form;
    Names names;   // one per field: the field count
    Layouts layouts = Both;
};

// An item of `bytes` bytes: two header bytes, the marked name, then dots.
Entry namedItem(const std::string &name, size_t bytes) {
    return Entry(marked(name) + plain(std::string(bytes - 2 - 2 * name.size(), '.')));
}

// 40-byte items (two header bytes, a marked three-letter name, 32 dots):
// three of them fill the 120 data bytes of the form's first block exactly.
Entry blockThird(const std::string &name) { return namedItem(name, 40); }

std::vector<NameCase> nameCases() {
    const std::string letters45 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs";
    return {
        {"colon and trailing spaces", {marked("Name") + plain(":   ")}, {"Name"}},
        {"inner plain space kept, marked colon dropped", {marked("Due") + plain(" ") + marked("Date:")}, {"Due Date"}},
        {"a colon ends the trailing spaces: the space stays", {marked("Name") + plain(" ") + marked(":")}, {"Name "}},
        {"marked trailing spaces cut", {marked("Name  ") + plain(":")}, {"Name"}},
        {"plain text before the name skipped", {plain("Enter ") + marked("City")}, {"City"}},
        {"plain x inside a name passed over", {marked("Ci") + plain("x") + marked("ty")}, {"City"}},
        {"unmarked attributed character inside a name passed over",
         {marked("Ci") + Coded::attributed(0xD8, 0x00) + marked("ty")}, {"City"}},
        {"a link mark inside a name passed over", {marked("Zi") + link() + marked("p")}, {"Zip"}},
        {"a link mark with the marked bit too (attribute 0x50) passed over",
         {marked("Zi") + Coded::attributed(0xA0, 0x50, 0x01) + marked("p")}, {"Zip"}},
        {"plain line end inside a name passed over", {marked("A") + plain("\n") + marked("B")}, {"AB"}},
        {"0x80 with attribute 0x10 is a space", {marked("A") + Coded::attributed(0x80, 0x10) + marked("B")}, {"A B"}},
        {"0x80 with attributes 0x18 is the character 0x80",
         {marked("A") + Coded::attributed(0x80, 0x18) + marked("B")}, {"A\x80" "B"}},
        {"marked byte from 0x80 on with 0x08 kept as stored", {marked("Caf\xE9")}, {"Caf\xE9"}},
        {"45 marked letters: the first 39", {marked(letters45)}, {letters45.substr(0, 39)}},
        {"39 letters then spaces", {marked(letters45.substr(0, 39) + "   ")}, {letters45.substr(0, 39)}},
        {"each field starts on a new item", {marked("A") + plain(" ") + marked("B"), labelItem("C")}, {"A B", "C"}},
        {"a second marked run in the item belongs to the name",
         {marked("A") + plain("...") + marked("B"), labelItem("C")}, {"AB", "C"}},
        {"link mark: the search goes on into the next item",
         {plain("See ") + link(), marked("Zip"), labelItem("Next")}, {"Zip", "Next"}},
        {"link mark, then an empty item: empty name",
         {plain("x") + link(), empty(0), labelItem("B")}, {"", "B"}},
        {"plain-only item: empty name, not its last letter", {plain("Enter"), labelItem("City")}, {"", "City"}},
        {"plain-only item ending in a space", {plain("Enter "), labelItem("City")}, {"", "City"}},
        {"empty item (length 0): empty name, next name right",
         {labelItem("A"), empty(0), labelItem("B")}, {"A", "", "B"}},
        {"item length with the top bit set: empty",
         {labelItem("A"), empty(0x8000), labelItem("B")}, {"A", "", "B"}},
        {"item length 0xFFFF: empty", {labelItem("A"), empty(0xFFFF), labelItem("B")}, {"A", "", "B"}},
        {"a marked character beyond the item's length", {Entry::withLength(plain("ab") + marked("X"), 3), labelItem("B")},
         {"", "B"}},
        {"background item of 256 units with a link mark",
         {plain(std::string(250, '.')) + link() + plain("..."), labelItem("Name"), labelItem("Town")},
         {"Name", "Town"}},
        {"background item of 300 units", {plain(std::string(300, '.')), labelItem("Name")}, {"", "Name"}},
        {"marked name at the end of a 300-unit item",
         {plain(std::string(290, '.')) + marked("Title") , labelItem("Name")}, {"Title", "Name"}},
        {"version 3: line end 2 units, length 6", {Entry::withLength(plain("\n") + marked("XY"), 6), labelItem("Next")},
         {"XY", "Next"}, OnlyV3},
        {"version 3: length 5, the Y reaches beyond the item",
         {Entry::withLength(plain("\n") + marked("XY"), 5), labelItem("Next")}, {"X", "Next"}, OnlyV3},
        {"form shorter than the field list, ending at the block's last byte",
         {blockThird("One"), blockThird("Two"), blockThird("Six")}, {"One", "Two", "Six", "", ""}},
        {"form shorter than the field list, ending inside its block",
         {labelItem("One"), labelItem("Two")}, {"One", "Two", "", ""}},
    };
}

TEST(SectionNames, Table) {
    for (const NameCase &c : nameCases()) {
        for (int version : {2, 3}) {
            if (c.layouts == OnlyV3 && version != 3) continue;
            SCOPED_TRACE(std::string(c.label) + ", version " + std::to_string(version));
            const Built f = formDb(version, c.form, c.names.size()).build();
            FilterSession s(f.bytes);
            ASSERT_TRUE(s.convert());
            Names names;
            for (const RecordedField &field : s.out().fields()) names.push_back(field.name);
            EXPECT_EQ(names, c.names);
            // Whatever the walk met, the record after the section is whole.
            EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>{valueTexts(c.names.size())}));
            EXPECT_TRUE(s.out().invariantViolations().empty());
        }
    }
}

// The section ends with the reader at recordPos (the first record after the
// open), read size 512, and recordPos and recordsDone unchanged.
TEST(SectionNames, LeavesTheReaderAtTheRecordPosition) {
    for (Db db : {formDb(2, {labelItem("A"), labelItem("B")}, 2), formDb(3, {labelItem("A"), labelItem("B")}, 2)}) {
        db.record({"x", "y"});
        const Built f = db.build();
        FilterSession s(f.bytes);
        ASSERT_EQ(s.open(), 0);
        ASSERT_EQ(s.proc()->recordPos, f.recordOffset(0));
        s.section();
        EXPECT_EQ(s.proc()->readSize, 512);
        EXPECT_EQ(VwStreamTell(s.io().stream(), s.proc()), 0);
        EXPECT_EQ(s.proc()->recordPos, f.recordOffset(0));
        EXPECT_EQ(s.proc()->recordsDone, 0);
    }
}

// The case above whose form ends at the last byte of its block does send
// the walk past the form: in version 2 to block 0xFFFF, in version 3 into the
// record run after it.
TEST(SectionNames, FormEndingAtItsBlockEndFillsTheBlock) {
    for (Db db : {formDb(2, {blockThird("One"), blockThird("Two"), blockThird("Six")}, 5),
                  formDb(3, {blockThird("One"), blockThird("Two"), blockThird("Six")}, 5)}) {
        const Built f = db.build();
        ASSERT_EQ(f.layout.formBlocks.size(), 1u);
        const uint32_t lastFormByte = f.blockOffset(f.layout.formBlocks[0]) + 127;
        EXPECT_EQ(f.bytes[lastFormByte], '.');
    }
}

// Version 3: once the walk has stepped past the form's last block it stops,
// although the record run that follows holds what would read as names.
TEST(SectionNames, WalkStopsAtTheFormsEnd) {
    Db db = Db::v3();
    db.form({blockThird("One"), blockThird("Two"), blockThird("Six")})
        .fieldCount(5)
        .record({Coded::marked("Ba"), Coded::marked("Bb"), Coded::marked("Bc"), Coded::marked("Bd"), Coded::marked("Be")});
    const Built f = db.build();
    ASSERT_EQ(f.layout.recordBlocks[0][0], f.layout.formBlocks.back() + 1);
    FilterSession s(f.bytes);
    ASSERT_TRUE(s.convert());
    EXPECT_EQ(s.out().fields(), (std::vector<RecordedField>{{"One", 10}, {"Two", 10}, {"Six", 10}, {"", 10}, {"", 10}}));
    EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>{{"Ba", "Bb", "Bc", "Bd", "Be"}}));
}

// A header read at the very end of the form. The form fills four blocks
// exactly (120 + 3 x 126 data bytes), so the block after it lies beyond the
// section's first host read of 512 bytes, and every host call past the form
// shows in the log. Five named items, then the row's tail, whose last byte is
// the last byte of the form's last block; eight fields, so that the walk goes
// on past the form. An item's first character is read right after a header
// of a length above 0, without another look at the form's end; an empty item
// yields none. Version 3: the form in blocks 8..11, records at 12 and 13, the
// file 14 blocks long. Version 2: the form chain 1..4, records at 5 and 6;
// past the chain's last block every host call is a refused seek at block
// 0xFFFF (offset -128), which the reader takes as a failed read.
constexpr uint32_t kV3AfterForm = 12 * 128;
constexpr uint32_t kV2FirstRecord = 5 * 128;
constexpr size_t kNamedItems = 5;
constexpr size_t kFormEndFields = kNamedItems + 3;

std::vector<Entry> fourBlockForm(const std::vector<Entry> &tail) {
    size_t left = 120 + 3 * 126;
    for (const Entry &e : tail) left -= 2 + e.text.bytes().size();
    std::vector<Entry> form;
    for (size_t i = 1; i < kNamedItems; ++i, left -= 100) form.push_back(namedItem("F" + std::to_string(i), 100));
    form.push_back(namedItem("F" + std::to_string(kNamedItems), left));
    form.insert(form.end(), tail.begin(), tail.end());
    return form;
}

// Version 3: the one host read of the block after the form (it holds both
// records), which serves the rest of the section and the seek back to the
// first record.
Log v3ReadAfterForm() { return {seekEv(kV3AfterForm), readEv(kV3AfterForm, 512, 2 * 128)}; }
// Version 3, the host's reads failing from the block after the form on: `n`
// failed refills there (one per byte asked for), then the seek back.
Log v3FailedRefills(int n) {
    Log log;
    for (int i = 0; i < n; ++i) log.insert(log.end(), {seekEv(kV3AfterForm), readEv(kV3AfterForm, 512, 0, 1)});
    log.push_back(seekEv(kV3AfterForm));
    return log;
}
// Version 2: `n` refused seeks at block 0xFFFF, then the seek back.
Log v2RefusedSeeks(int n) {
    Log log(n, seekEv(static_cast<uint32_t>(-128), -1));
    log.push_back(seekEv(kV2FirstRecord));
    return log;
}

struct FormEndCase {
    const char *label;
    int version;
    std::vector<Entry> tail;
    std::vector<uint8_t> lastFormBytes;   // what the tail puts at the form's end
    Log beyondForm;          // the section's host calls after its read of the form
    Log beyondFormFailing;   // the same with every host read from there on failing
};

std::vector<FormEndCase> formEndCases() {
    // Header bytes with no text after them: the item's text would lie beyond the form.
    const Entry length255 = empty(255), length256 = empty(256);
    // An empty item, then one stray byte 0: the first byte of a header whose
    // second byte is byte 2 of the block after the form.
    const Entry emptyThenHalfHeader = Entry::withLength(Coded::raw({0x00}), 0);
    return {
        // The header's bytes are the form's last two: the cursor steps past
        // the form only for the item's first character (from the record
        // run, or three failed bytes that make a link mark); the field is
        // then past the form's end and gets an empty name.
        {"header in the form's last two bytes, length 255", 3, {empty(0), length255}, {0, 0, 0, 0xFF},
         v3ReadAfterForm(), v3FailedRefills(5)},
        {"header in the form's last two bytes, length 256", 3, {empty(0), length256}, {0, 0, 1, 0},
         v3ReadAfterForm(), v3FailedRefills(5)},
        {"header in the form's last two bytes, length 255", 2, {empty(0), length255}, {0, 0, 0, 0xFF},
         v2RefusedSeeks(6), v2RefusedSeeks(6)},
        {"header in the form's last two bytes, length 256", 2, {empty(0), length256}, {0, 0, 1, 0},
         v2RefusedSeeks(6), v2RefusedSeeks(6)},
        // The header's second byte lies beyond the form. Version 3: byte 2
        // of the first record's run gives a length of 1 (its character, byte 3,
        // is read); a failed byte gives 0x00FF, 255, and its first character
        // is three more failed bytes. Version 2: no length past the chain.
        {"header's first byte the form's last", 3, {emptyThenHalfHeader}, {'.', 0, 0, 0}, v3ReadAfterForm(),
         v3FailedRefills(6)},
        {"header's first byte the form's last", 2, {emptyThenHalfHeader}, {'.', 0, 0, 0}, v2RefusedSeeks(4),
         v2RefusedSeeks(4)},
        // The empty item ends the form; the next header is bytes 2 and 3 of
        // the record run after it: its run length 1, read as 256 (and one
        // character from the buffer), or two failed bytes, no length.
        {"empty item at the form's end, header wholly beyond", 3, {empty(0)}, {'.', '.', 0, 0}, v3ReadAfterForm(),
         v3FailedRefills(4)},
        {"empty item at the form's end, header wholly beyond", 2, {empty(0)}, {'.', '.', 0, 0}, v2RefusedSeeks(5),
         v2RefusedSeeks(5)},
    };
}

TEST(SectionNames, HeaderAtTheFormsEnd) {
    Names names;
    for (size_t i = 1; i <= kNamedItems; ++i) names.push_back("F" + std::to_string(i));
    names.resize(kFormEndFields);   // the empty item, the last item, one field past the form
    for (const FormEndCase &c : formEndCases()) {
        for (bool failing : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + ", version " + std::to_string(c.version) +
                         (failing ? ", reads failing past the form" : ""));
            Db db = formDb(c.version, fourBlockForm(c.tail), kFormEndFields);
            db.record(valuesFor(kFormEndFields));
            const Built f = db.build();
            const bool v3 = c.version == 3;
            ASSERT_EQ(f.layout.formBlocks, v3 ? (std::vector<int>{8, 9, 10, 11}) : (std::vector<int>{1, 2, 3, 4}));
            ASSERT_EQ(f.layout.recordBlocks, v3 ? (std::vector<std::vector<int>>{{12}, {13}})
                                                : (std::vector<std::vector<int>>{{5}, {6}}));
            const auto formEnd = f.bytes.begin() + f.blockOffset(f.layout.formBlocks.back() + 1);
            ASSERT_EQ(std::vector<uint8_t>(formEnd - 4, formEnd), c.lastFormBytes);
            const uint32_t form = f.blockOffset(f.layout.formBlocks[0]);

            FilterSession s(f.bytes);
            ASSERT_EQ(s.open(), 0);
            s.io().resetLog();
            if (failing) s.io().failEveryReadFrom(2);   // read 1 is the form's 512 bytes
            s.section();
            Log want{seekEv(form)};
            refillAt(want, form, 512, 512);
            const Log &beyond = failing ? c.beyondFormFailing : c.beyondForm;
            want.insert(want.end(), beyond.begin(), beyond.end());
            EXPECT_EQ(s.io().log(), want) << describe(s.io().log());
            Names got;
            for (const RecordedField &field : s.out().fields()) got.push_back(field.name);
            EXPECT_EQ(got, names);

            // Whatever the walk left, both records come out whole.
            s.io().failEveryReadFrom(0);
            s.read();
            EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>(2, valueTexts(kFormEndFields))));
            EXPECT_TRUE(s.out().invariantViolations().empty());
        }
    }
}

// The 68 bytes of every description: size, width, name, 12, zeros, 1.
TEST(SectionNames, FieldDescBytes) {
    Db db = Db::v3({"Name", "A much longer field name"});
    db.fieldDefs({Coded::plain("W25"), Coded::plain("W7")}).record({"x", "y"});
    FilterSession s(db.build().bytes);
    ASSERT_TRUE(s.convert());
    std::vector<FieldDesc> descs;
    for (const OutEvent &e : s.out().events())
        if (e.kind == OutEvent::FieldDef) descs.push_back(e.desc);
    ASSERT_EQ(descs.size(), 2u);
    const uint32_t widths[] = {25, 7};
    const char *names[] = {"Name", "A much longer field name"};
    for (size_t i = 0; i < descs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        unsigned char raw[68];
        std::memcpy(raw, &descs[i], sizeof raw);
        auto u32 = [&](int at) { return raw[at] | raw[at + 1] << 8 | raw[at + 2] << 16 | uint32_t{raw[at + 3]} << 24; };
        EXPECT_EQ(u32(0), 68u);
        EXPECT_EQ(u32(4), widths[i]);
        EXPECT_STREQ(reinterpret_cast<const char *>(raw + 8), names[i]);
        EXPECT_EQ(u32(48), 12u);
        for (int b = 52; b < 64; ++b) EXPECT_EQ(raw[b], 0) << "byte " << b;
        EXPECT_EQ(u32(64), 1u);
    }
    // The description is cleared before the first field only: bytes after a
    // name's NUL are not part of it, and the first field's are zero.
    for (size_t b = std::strlen(names[0]); b < 40; ++b) EXPECT_EQ(descs[0].name[b], 0) << "name byte " << b;
}

// Without fields (lastField -1) the section describes none.
TEST(SectionNames, NoFields) {
    Db v3 = Db::v3({"Name"});
    v3.fieldCount(0).record({"x"});
    Db v2 = Db::v2({"Name"});
    v2.record({Entry::withLength(Coded(), 0), "x"});
    for (const Db &db : {v2, v3}) {
        FilterSession s(db.build().bytes);
        ASSERT_EQ(s.open(), 0);
        ASSERT_EQ(s.proc()->lastField, -1);
        EXPECT_EQ(s.section(), 0);
        EXPECT_EQ(expect::described(s.out().events()), expect::section({}));
        // Each record then yields its break alone.
        s.out().clear();
        s.read();
        const Built f = db.build();
        EXPECT_EQ(expect::described(s.out().events()),
                  (Events{expect::recordBreak(f.layout.version == 3 ? (f.layout.recordBlocks[0].back() + 1) * 128
                                                                    : f.recordOffset(0)),
                          expect::endOfData()}));
    }
}

// 300 fields: 0..255 take their widths from the first record, 256..299
// the default width 10, whatever their values measure.
TEST(SectionNames, ThreeHundredFields) {
    for (int version : {2, 3}) {
        SCOPED_TRACE("version " + std::to_string(version));
        std::vector<Entry> form;
        std::vector<Entry> values;
        for (int i = 0; i < 300; ++i) {
            form.push_back(labelItem("F" + std::to_string(i)));
            values.emplace_back(i % 2 == 0 ? "v" + std::to_string(i) : std::string(20, 'w'));
        }
        Db db = version == 2 ? Db::v2() : Db::v3();
        db.form(form).record(values);
        if (version == 3) db.fieldCount(300);
        FilterSession s(db.build().bytes);
        ASSERT_TRUE(s.convert());
        const auto fields = s.out().fields();
        ASSERT_EQ(fields.size(), 300u);
        for (int i = 0; i < 300; ++i) {
            const uint32_t width = (i < 256 && i % 2 == 1) ? 22 : 10;
            EXPECT_EQ(fields[i], (RecordedField{"F" + std::to_string(i), width})) << "field " << i;
        }
        ASSERT_EQ(s.out().records().size(), 1u);
        EXPECT_EQ(s.out().records()[0].size(), 300u);
        EXPECT_EQ(s.out().records()[0][299], std::string(20, 'w'));
    }
}

// Called again, the section walks the form from its start and describes the
// same fields; the reader goes back to recordPos, wherever the records stand.
TEST(SectionNames, CalledAgainDescribesTheSameFields) {
    for (Db db : {Db::v2({"Name", "City"}), Db::v3({"Name", "City"})}) {
        db.record({"Ann", "Oslo"}).record({"Bo", "Rome"});
        FilterSession s(db.build().bytes);
        ASSERT_EQ(s.open(), 0);
        s.out().setBreakPolicy([](uint32_t, uint32_t) { return 1; });
        s.section();
        s.read();   // the first record
        s.out().clear();
        s.section();
        s.read();   // the second record, after the section was called again
        EXPECT_EQ(s.out().fields(), (std::vector<RecordedField>{{"Name", 10}, {"City", 10}}));
        EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>{{"Bo", "Rome"}}));
    }
}

// A version 2 form with fewer items than fields sends the walk past the form
// chain, to block 0xFFFF (offset -128), which the host refuses while keeping
// its old position. With the first record at block 1 or 2 (inside the
// 512 bytes a wrong refill would claim to hold) its values must be its own.
// Blocks no chain uses follow, so that the host's old position still has
// bytes to give a wrong read.
TEST(SectionNames, RefusedSeekPastTheFormChainKeepsTheFirstRecordIntact) {
    for (bool formAfterRecords : {true, false}) {
        Db db = formDb(2, {blockThird("One"), blockThird("Two"), blockThird("Six")}, 5);
        db.record({"r1a", "r1b", "r1c", "r1d", "r1e"}).formAfterRecords(formAfterRecords);
        Built f = db.build();
        f.appendBlocks(8, 0x41);
        SCOPED_TRACE("first record at block " + std::to_string(f.layout.recordBlocks[0][0]));
        ASSERT_EQ(f.layout.recordBlocks[0][0], formAfterRecords ? 1 : 2);
        FilterSession s(f.bytes);
        s.io().setRefusedSeek(MemHostIo::RefusedSeek::KeepPosition);
        ASSERT_TRUE(s.convert());
        EXPECT_EQ(s.out().fields(), (std::vector<RecordedField>{{"One", 10}, {"Two", 10}, {"Six", 10}, {"", 10}, {"", 10}}));
        EXPECT_EQ(s.out().records(), (std::vector<std::vector<std::string>>{valueTexts(5), {"r1a", "r1b", "r1c", "r1d", "r1e"}}));
        bool refusedBelowZero = false;
        for (const IoEvent &e : s.io().log())
            if (e.kind == IoEvent::Seek && static_cast<int32_t>(e.offset) == -128 && e.result == -1) refusedBelowZero = true;
        EXPECT_TRUE(refusedBelowZero) << describe(s.io().log());
    }
}

} // namespace
} // namespace fcdb::test

// The test database builder: writes version 2 and version 3 files from a
// compact description, and damages them on purpose. Every test, fuzzer seed,
// benchmark and sample database comes from here. (The filter itself never
// writes a file.)
//
//   Db db = Db::v3({"Name", "City"});            form with one labelled field each
//   db.record({"Ann", "Oslo"}).record({"Bo", ""});
//   Built f = db.build();                        bytes + where everything went
//   f.setWord(6, 9);                             damage: header record count 9
//
// Coded text is written with Coded: plain("Ann") is plain bytes; a '\n' in a
// plain string is a line end (byte 13: 1 unit in version 2, 2 in version 3);
// marked("Name") is characters with attribute bit 0x10 (a field name in the
// form); linkMark() a link mark; attributed(b, a[, e]) any coded character.
#ifndef FCDB_TEST_DBBUILDER_H
#define FCDB_TEST_DBBUILDER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fcdb::test {

class Coded {
public:
    Coded() = default;
    static Coded plain(const std::string &s);                  // '\n' = line end
    static Coded marked(const std::string &s);                 // attribute 0x10 (0x18 for bytes >= 0x80)
    static Coded attributed(uint8_t b, uint8_t attr, std::optional<uint8_t> extra = std::nullopt);
    static Coded linkMark();                                   // 0xA0, attribute 0x40, extra 0x01
    static Coded lineEnd();
    // A value's characters as the program stores typed text: ASCII plain,
    // bytes from 0x80 on as themselves (attribute 0x08), '\n' a line end.
    static Coded text(const std::string &s);
    // Bytes written as they stand, counted as `units` units (or bytes.size()).
    static Coded raw(std::vector<uint8_t> bytes, std::optional<int> units = std::nullopt);

    Coded &operator+=(const Coded &o);
    Coded operator+(const Coded &o) const;

    const std::vector<uint8_t> &bytes() const { return bytes_; }
    int units(bool version3) const;
    bool empty() const { return bytes_.empty() && !rawUnits_; }

private:
    // Every character's bytes in a row. A character is one unit per byte, and
    // a plain line end one unit more in version 3.
    std::vector<uint8_t> bytes_;
    int lineEnds_ = 0;
    std::optional<int> rawUnits_;   // set by raw(): the count, whatever the bytes
};

// A form item, a field-definition item or a record entry: a 16-bit
// big-endian length, then the coded text. `length` overrides the length
// written (e.g. 0x8000 or a lie).
struct Entry {
    Coded text;
    std::optional<uint16_t> length;
    Entry() = default;
    Entry(Coded c) : text(std::move(c)) {}                          // NOLINT: implicit by design
    Entry(const char *s) : text(Coded::text(s)) {}                  // NOLINT
    Entry(const std::string &s) : text(Coded::text(s)) {}           // NOLINT
    static Entry withLength(Coded c, uint16_t length) { Entry e(std::move(c)); e.length = length; return e; }
};

// Where the builder put things, in block numbers.
struct BuiltLayout {
    int version = 3;
    std::vector<int> formBlocks;
    std::vector<int> fieldDefBlocks;
    std::vector<std::vector<int>> recordBlocks;   // one list per record, first block first
    int lastBlock = 0;
};

// A built file, with helpers to damage it.
struct Built {
    std::vector<uint8_t> bytes;
    BuiltLayout layout;

    static constexpr int kBlock = 128;
    uint32_t blockOffset(int block) const { return static_cast<uint32_t>(block) * kBlock; }
    uint32_t recordOffset(size_t record) const { return blockOffset(layout.recordBlocks.at(record).front()); }

    Built &setByte(size_t offset, uint8_t v);
    Built &setWord(size_t offset, uint16_t v);   // little-endian, as header words and links
    uint16_t word(size_t offset) const;
    Built &truncate(size_t size);
    Built &appendBlocks(int count, uint8_t kind = 0);
    // Version 2: make block `block`'s link point at `to`.
    Built &setLink(int block, uint16_t to) { return setWord(blockOffset(block), to); }
    // Version 3: a block's kind byte, a run's length.
    Built &setKind(int block, uint8_t kind) { return setByte(blockOffset(block), kind); }
    Built &setRunLength(int block, uint16_t n) { return setWord(blockOffset(block) + 2, n); }
};

class Db {
public:
    // A database whose form has one item per field: the field's name as
    // marked characters and a plain colon; the field count in the header
    // (version 3) is the number of names.
    static Db v2(const std::vector<std::string> &fieldNames = {});
    static Db v3(const std::vector<std::string> &fieldNames = {});

    Db &record(std::vector<Entry> values);
    Db &formItem(Entry item);                       // one more form item
    Db &form(std::vector<Entry> items);             // replace the form
    Db &fieldDefs(std::vector<Entry> items);        // version 3 field-definition area
    Db &fieldCount(uint16_t n);                     // version 3 header word 22
    Db &recordCount(uint16_t n);                    // header word 6 (default: the records)
    Db &versionChar(uint8_t c);                     // header byte 17
    // Version 3: `count` blocks of kind `kind` before record i's run (i ==
    // records() for after the last one), and between the form, the
    // definitions and the records.
    Db &gapBefore(size_t record, int count, uint8_t kind = 0);
    Db &gapAfterForm(int count, uint8_t kind = 0);
    Db &fieldDefsFirst(bool before = true);         // put the definition run before the form
    // Version 2: lay the blocks out in a shuffled order (chains still link
    // them correctly), and the form chain after the records.
    Db &shuffleBlocks(uint32_t seed);
    Db &formAfterRecords(bool after = true);
    // Header word 2 in version 2 (first record block), overriding the built one.
    Db &noRecordChain();

    size_t records() const { return records_.size(); }
    Built build() const;
    // The blocks a record of these values takes, in either layout: for
    // filling a file up to a size.
    static int recordBlocks(const std::vector<Entry> &values, bool version3);

private:
    int version_ = 3;
    std::vector<Entry> form_;
    std::optional<std::vector<Entry>> fieldDefs_;
    std::vector<std::vector<Entry>> records_;
    std::optional<uint16_t> fieldCount_, recordCount_;
    uint8_t versionChar_ = '3';
    std::vector<std::pair<size_t, std::pair<int, uint8_t>>> gapList_;
    std::pair<int, uint8_t> gapAfterForm_{0, 0};
    bool fieldDefsFirst_ = false;
    std::optional<uint32_t> shuffle_;
    bool formAfterRecords_ = false;
    bool noRecordChain_ = false;
};

// A form item for a field: its name marked, then a plain colon and a space.
Entry labelItem(const std::string &name);
// The same with the mark of the type the user assigned the field after its
// name, as the program stores it: 0x81 text, 0x82 numeric, 0x83 date, 0x84
// time, 0x85 yes/no (attribute 0x90); 0 for none.
Entry typedLabelItem(const std::string &name, uint8_t mark);

} // namespace fcdb::test

#endif

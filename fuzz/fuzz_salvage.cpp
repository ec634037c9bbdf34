// Salvage of damaged databases. The input describes a database for the test
// builder (either layout: fields, names, records, values, gaps, shuffled
// chains) and then damages its structure: kind bytes, links, run lengths,
// next-record words, header words, the file's length, blocks added at the
// end. The file is salvaged and the image read through the filter:
//   - nothing crashes or hangs; an image with records always opens and
//     delivers exactly the records the report keeps;
//   - under a single change, no value comes out that was not built (as a
//     value, or as a form or field-definition item's text);
//   - version 3: every record whose blocks the damage did not touch comes
//     back with exactly its values; version 2: every such record that the
//     record chain still reaches through undamaged first blocks, and that no
//     damaged word names a block of (records whose blocks were touched, or
//     whose chain a damaged link runs into, may be lost).
// An input whose first byte has bit 7 set is salvaged as it stands instead
// (arbitrary bytes: only the first rule holds).
//
// The input, byte by byte (past its end every byte is 0):
//   shape     bit 0 version 3; bit 1 field definitions (v3), bit 2 them first
//             (v3) or the form after the records (v2), bit 3 a gap after the
//             form (v3, one byte: its size) or shuffled chains (v2, one byte: seed)
//   fields    1 + byte % 6, then a name index per field (and, with field
//             definitions, a width per field)
//   records   1 + byte % 7; per record (v3: a gap byte, bit 0), a value index per field
//   damage    up to 16 changes: op % 6 = 0 kind byte (v3) or link (v2) of a
//             block, 1 run length (v3) or next-record word (v2) of a first
//             block, 2 a header word, 3 a cut, 4-5 blocks added at the end
// The seeds in fuzz/corpus/fuzz_salvage/ are such inputs, one per shape and
// damage; raw-v2 and raw-v3 are builder databases behind the raw mark.
#include "fcdbhost/Salvage.h"

#include "DbBuilder.h"
#include "FuzzInput.h"
#include "TestHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using fcdb::host::Loss;
using fcdb::host::Salvaged;
using namespace fcdb::test;

[[noreturn]] void finding(const std::string &what) {
    std::fprintf(stderr, "fcdb salvage: %s\n", what.c_str());
    std::abort();
}

using Input = fcdb::fuzz::ByteReader;

const char *const kNames[] = {"Name", "City", "Zip", "Due Date", "Notes", "Caf\xe9", "X"};

// A value as written, what the filter makes of it, and whether its entry has
// length 0 (where a version 2 field count ends).
struct Value {
    Entry entry;
    std::string text;
    bool zeroLength = false;
};

std::string letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

Value valueChoice(uint8_t k) {
    switch (k % 12) {
    case 0: return {"Ann", "Ann"};
    case 1: return {"", "", true};
    case 2: return {"  Oslo  ", "Oslo"};
    case 3: return {"A\nB", "A B"};
    case 4: return {"A-\nB", "A-B"};
    case 5: return {letters(200), letters(200)};
    case 6: return {letters(1100), letters(1024)};
    case 7: return {"Caf\xe9 cr\xe8me", "Caf\xe9 cr\xe8me"};
    case 8: return {Entry(Coded::attributed(0xE9, 0x00)), "i"};
    case 9: return {Entry(Coded::attributed(0xE9, 0x40, 0x55) + Coded::plain("x")), "ix"};
    case 10: return {"   ", ""};
    default: return {letters(129), letters(129)};
    }
}

// The built database and the damage done to it, block by block.
struct Damaged {
    Built built;
    std::vector<std::vector<std::string>> values;   // per record, as the filter delivers them
    std::vector<std::vector<bool>> zeroLength;       // per record, its entries of length 0
    std::set<std::string> known;                     // every text that was built
    size_t fields = 0;
    std::set<int> touched;                           // blocks whose structure bytes were changed
    std::set<int> named;                             // blocks a changed word names
    std::set<int> headerNamed;                       // blocks a changed header word names
    std::set<size_t> headerBytes;                    // header offsets changed
    size_t fewestBytes = 0;                          // the file's shortest length after a cut
    size_t changes = 0;                              // the damage's steps

    size_t wholeBlocks() const { return fewestBytes / Built::kBlock; }
};

Damaged build(Input &in) {
    Damaged d;
    const uint8_t shape = in.byte();
    const bool v3 = shape & 1;
    d.fields = 1 + in.byte() % 6;
    std::vector<std::string> names;
    for (size_t i = 0; i < d.fields; ++i) names.emplace_back(kNames[in.byte() % std::size(kNames)]);
    Db db = v3 ? Db::v3(names) : Db::v2(names);
    for (const std::string &n : names) d.known.insert(n + ":");
    if (v3 && (shape & 2)) {
        std::vector<Entry> defs;
        for (size_t i = 0; i < d.fields; ++i) {
            const std::string w = "W" + std::to_string(1 + in.byte() % 40);
            defs.emplace_back(w);
            d.known.insert(w);
        }
        db.fieldDefs(defs);
        if (shape & 4) db.fieldDefsFirst();
    }
    if (!v3 && (shape & 4)) db.formAfterRecords();
    if (!v3 && (shape & 8)) db.shuffleBlocks(1 + in.byte());
    if (v3 && (shape & 8)) db.gapAfterForm(1 + in.byte() % 2);
    const size_t records = 1 + in.byte() % 7;
    for (size_t r = 0; r < records; ++r) {
        if (v3 && (in.byte() & 1)) db.gapBefore(r, 1);
        std::vector<Entry> entries;
        d.values.emplace_back();
        d.zeroLength.emplace_back();
        for (size_t f = 0; f < d.fields; ++f) {
            Value v = valueChoice(in.byte());
            entries.push_back(v.entry);
            d.values.back().push_back(v.text);
            d.zeroLength.back().push_back(v.zeroLength);
            d.known.insert(v.text);
        }
        db.record(std::move(entries));
    }
    d.known.insert("");
    d.built = db.build();
    d.fewestBytes = d.built.bytes.size();
    return d;
}

// A block to damage: mostly one of the built objects', else any of the first 48.
int pickBlock(Input &in, const BuiltLayout &l) {
    std::vector<int> blocks = l.formBlocks;
    blocks.insert(blocks.end(), l.fieldDefBlocks.begin(), l.fieldDefBlocks.end());
    for (const auto &r : l.recordBlocks) blocks.insert(blocks.end(), r.begin(), r.end());
    const uint8_t k = in.byte();
    return k < 208 ? blocks[k % blocks.size()] : k - 208;
}

// A first block (of the form, the definitions or a record), where bytes 2..3
// are a run length or a next-record word rather than data.
int pickFirstBlock(Input &in, const BuiltLayout &l) {
    std::vector<int> blocks{l.formBlocks.front()};
    if (!l.fieldDefBlocks.empty()) blocks.push_back(l.fieldDefBlocks.front());
    for (const auto &r : l.recordBlocks) blocks.push_back(r.front());
    return blocks[in.byte() % blocks.size()];
}

uint16_t interestingWord(Input &in, const Damaged &d) {
    const uint8_t k = in.byte();
    switch (k % 8) {
    case 0: return 0xFFFF;
    case 1: return static_cast<uint16_t>(k >> 3);
    case 2: return static_cast<uint16_t>(d.built.bytes.size() / Built::kBlock);
    case 3: return 0x8000 | in.byte();
    case 4: return 0;
    default: return static_cast<uint16_t>(pickBlock(in, d.built.layout));
    }
}

void damage(Input &in, Damaged &d) {
    Built &b = d.built;
    const bool v3 = b.layout.version == 3;
    auto write = [&](size_t offset, uint16_t w) {
        b.setWord(offset, w);
        if (offset < Built::kBlock) {
            d.headerBytes.insert(offset);
            d.headerBytes.insert(offset + 1);
            d.headerNamed.insert(static_cast<int16_t>(w));
        }
        d.touched.insert(static_cast<int>(offset / Built::kBlock));
        d.named.insert(static_cast<int16_t>(w));
    };
    for (int steps = 0; steps < 16 && !in.done(); ++steps) {
        ++d.changes;
        switch (in.byte() % 6) {
        case 0: {   // a kind byte (version 3), a link (version 2)
            const int blk = pickBlock(in, b.layout);
            if (v3) {
                static const uint8_t kinds[] = {0x81, 0x82, 0x83, 0x01, 0x02, 0x03, 0x00, 0x7F};
                b.setKind(blk, kinds[in.byte() % std::size(kinds)]);
                d.touched.insert(blk);
                if (blk == 0) {
                    // A cut may have left less than the header's first word.
                    d.headerBytes.insert(0);
                    if (b.bytes.size() >= 2) d.headerNamed.insert(b.word(0));
                }
            } else {
                write(b.blockOffset(blk), interestingWord(in, d));
            }
            break;
        }
        case 1:     // a run length (version 3), a next-record word (version 2)
            write(b.blockOffset(pickFirstBlock(in, b.layout)) + 2, interestingWord(in, d));
            break;
        case 2: {   // a header word
            static const size_t words[] = {0, 2, 6, 22, 32};
            write(words[in.byte() % (v3 ? 5 : 3)], interestingWord(in, d));
            break;
        }
        case 3: {   // cut the file: at a block boundary or inside a block
            const size_t back = (1 + in.byte() % 6) * Built::kBlock - (in.byte() & 1 ? 0 : 1 + in.byte() % 127);
            b.truncate(b.bytes.size() > back ? b.bytes.size() - back : 0);
            d.fewestBytes = std::min(d.fewestBytes, b.bytes.size());
            break;
        }
        default: {  // blocks at the end (whole blocks: the cut part first)
            b.truncate(b.bytes.size() / Built::kBlock * Built::kBlock);
            d.fewestBytes = std::min(d.fewestBytes, b.bytes.size());
            const uint8_t k = in.byte();
            const uint8_t kind = v3 ? (k & 0x80 ? 0x81 : 0x01) : k;
            const int first = static_cast<int>(b.bytes.size() / Built::kBlock);
            b.appendBlocks(1 + k % 3, kind);
            for (int i = first; i < first + 1 + k % 3; ++i) d.touched.insert(i);
            d.named.insert(kind);   // a version 2 link of `kind`
            break;
        }
        }
    }
}

bool headerWordChanged(const Damaged &d, size_t offset) {
    return d.headerBytes.count(offset) || d.headerBytes.count(offset + 1) || offset + 2 > d.fewestBytes;
}

// The records the salvage must give back, as indexes into the built ones.
std::vector<size_t> mustComeBack(const Damaged &d) {
    const BuiltLayout &l = d.built.layout;
    const bool v3 = l.version == 3;
    std::vector<size_t> must;
    if (d.fewestBytes < 18) return must;   // the signature was cut off
    auto whole = [&](const std::vector<int> &blocks) {
        for (int b : blocks)
            if (d.touched.count(b) || static_cast<size_t>(b) >= d.wholeBlocks()) return false;
        return true;
    };
    auto namedByDamage = [&](const std::vector<int> &blocks) {
        for (int b : blocks)
            if (d.named.count(b)) return true;
        return false;
    };
    if (v3) {
        if (headerWordChanged(d, 22)) return must;
        for (size_t r = 0; r < l.recordBlocks.size(); ++r) {
            const int first = l.recordBlocks[r].front();
            // A changed header word may put the form or the definitions at this record.
            if (whole(l.recordBlocks[r]) && !d.headerNamed.count(first)) must.push_back(r);
        }
        return must;
    }
    if (headerWordChanged(d, 2)) return must;
    for (size_t r = 0; r < l.recordBlocks.size(); ++r) {
        if (whole(l.recordBlocks[r]) && !namedByDamage(l.recordBlocks[r])) must.push_back(r);
        // The record chain goes on only through an untouched first block.
        const int first = l.recordBlocks[r].front();
        if (d.touched.count(first) || static_cast<size_t>(first) >= d.wholeBlocks()) break;
    }
    return must;
}

// Whether salvage found the header's field count and the form's names in
// disagreement.
bool countsDisagree(const fcdb::host::SalvageReport &report) {
    return std::any_of(report.warnings.begin(), report.warnings.end(), [](const std::string &w) {
        return w.find(" fields, the form has ") != std::string::npos;
    });
}

void check(const Damaged &d, const Salvaged &s) {
    const auto &report = s.report;
    if (report.kept.size() + report.lost.size() != report.recordsFound && report.layout != 0)
        finding("kept and lost do not add up to the records found");
    if (report.kept.empty()) {
        if (!s.image.empty()) finding("an image without records");
    }
    const Conversion c = convertFile(s.image);
    if (!report.kept.empty()) {
        if (c.openResult != 0) finding("the filter refuses the image: " + std::to_string(c.openResult));
        if (c.records.size() != report.kept.size())
            finding("the image delivers " + std::to_string(c.records.size()) + " records, the report keeps " +
                    std::to_string(report.kept.size()));
    }
    // Under one change no value is pieced together. Under several a structure
    // can look whole that is not, as the salvage's documentation says (a
    // version 2 link turned to the block of a record that the record chain,
    // damaged too, no longer reaches: the two read as one record); then only
    // the records that nothing touched are held to their values, below.
    if (d.changes <= 1)
        for (const auto &rec : c.records)
            for (const std::string &v : rec)
                if (!d.known.count(v)) finding("a value that was not built: \"" + v.substr(0, 60) + "\"");

    const BuiltLayout &l = d.built.layout;
    const bool v3 = l.version == 3;
    for (size_t r : mustComeBack(d)) {
        const int first = l.recordBlocks[r].front();
        const auto at = std::find(report.kept.begin(), report.kept.end(), first);
        if (at == report.kept.end()) {
            bool excused = false;
            for (const auto &lost : report.lost)
                if (lost.why == Loss::NoRoom && !lost.blocks.empty() && lost.blocks.front() == first) excused = true;
            if (!excused) finding("an undamaged record (" + std::to_string(r) + ", block " + std::to_string(first) + ") is lost");
            continue;
        }
        const auto &got = c.records[static_cast<size_t>(at - report.kept.begin())];
        std::vector<std::string> want = d.values[r];
        if (!v3) want.resize(std::min(want.size(), got.size()));
        // A header and a form that disagree on the field count while every
        // record reads alike under both (the values beyond the smaller count
        // empty): salvage takes the smaller, and only empty values go.
        if (v3 && got.size() < want.size() && countsDisagree(report) &&
            std::all_of(want.begin() + static_cast<long>(got.size()), want.end(),
                        [](const std::string &v) { return v.empty(); }))
            want.resize(got.size());
        if (got != want) finding("record " + std::to_string(r) + " does not come back with its values");
    }
    // Version 2 counts its fields in the first record kept, as the filter does.
    if (!v3 && !c.records.empty()) {
        for (size_t r : mustComeBack(d)) {
            if (l.recordBlocks[r].front() != report.kept.front()) continue;
            const auto &zero = d.zeroLength[r];
            const auto counted = static_cast<size_t>(std::find(zero.begin(), zero.end(), true) - zero.begin());
            if (c.records.front().size() != counted) finding("the field count is not that of the first record kept");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0 && (data[0] & 0x80)) {
        const Salvaged s = fcdb::host::salvage(std::span<const uint8_t>(data + 1, size - 1));
        if (!s.report.kept.empty()) {
            const Conversion c = convertFile(s.image);
            if (c.openResult != 0 || c.records.size() != s.report.kept.size())
                finding("the image of arbitrary bytes does not read as the report says");
        }
        fcdb::host::describeSalvage(s.report);
        return 0;
    }
    Input in(data, size);
    Damaged d = build(in);
    damage(in, d);
    if (const char *dump = std::getenv("FCDB_FUZZ_DUMP")) {
        if (FILE *f = std::fopen(dump, "wb")) {
            std::fwrite(d.built.bytes.data(), 1, d.built.bytes.size(), f);
            std::fclose(f);
        }
    }
    const Salvaged s = fcdb::host::salvage(d.built.bytes);
    fcdb::host::describeSalvage(s.report);
    check(d, s);
    return 0;
}

#include "DbBuilder.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <stdexcept>

namespace fcdb::test {

namespace {

constexpr int kBlock = 128;
constexpr uint8_t kAttrAsStored = 0x08;
constexpr uint8_t kAttrMarked = 0x10;
constexpr uint8_t kAttrExtra = 0x40;
constexpr uint8_t kLineEnd = 13;
constexpr int kFirstBlockV3 = 8;
constexpr const char kSignature[] = "GERBILDB";

using Block = std::array<uint8_t, kBlock>;

void putWord(std::vector<uint8_t> &v, size_t at, uint16_t w) {
    v[at] = static_cast<uint8_t>(w & 0xFF);
    v[at + 1] = static_cast<uint8_t>(w >> 8);
}

void appendEntry(std::vector<uint8_t> &out, const Entry &e, bool v3) {
    const int units = e.text.units(v3);
    const uint16_t len = e.length ? *e.length : static_cast<uint16_t>(units);
    const std::vector<uint8_t> &b = e.text.bytes();
    out.insert(out.end(), {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xFF)});
    out.insert(out.end(), b.begin(), b.end());
}

std::vector<uint8_t> objectData(const std::vector<Entry> &entries, bool v3) {
    size_t size = 0;
    for (const Entry &e : entries) size += 2 + e.text.bytes().size();
    std::vector<uint8_t> out;
    out.reserve(size);
    for (const Entry &e : entries) appendEntry(out, e, v3);
    return out;
}

// Blocks needed for `size` data bytes when the first block's data start at `start`.
int blocksFor(size_t size, int start) {
    const size_t first = kBlock - start;
    if (size <= first) return 1;
    return 1 + static_cast<int>((size - first + (kBlock - 3)) / (kBlock - 2));
}

// Spreads data over blocks: the first block's data from `start`, every
// further block's from byte 2.
std::vector<Block> spread(const std::vector<uint8_t> &data, int start) {
    std::vector<Block> blocks(blocksFor(data.size(), start), Block{});
    size_t at = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        for (int i = b == 0 ? start : 2; i < kBlock && at < data.size(); ++i) blocks[b][i] = data[at++];
    }
    return blocks;
}

void writeHeaderCommon(std::vector<uint8_t> &file, uint16_t formBlock, uint16_t word2, uint16_t records,
                       uint8_t versionChar) {
    putWord(file, 0, formBlock);
    putWord(file, 2, word2);
    putWord(file, 6, records);
    file[8] = 12;
    std::copy(kSignature, kSignature + 8, file.begin() + 9);
    file[17] = versionChar;
}

} // namespace

// ---------------------------------------------------------------- Coded

Coded Coded::plain(const std::string &s) {
    Coded c;
    c.bytes_.reserve(s.size());
    for (unsigned char ch : s) {
        const uint8_t b = ch == '\n' ? kLineEnd : ch;
        c.bytes_.push_back(b);
        c.lineEnds_ += b == kLineEnd;
    }
    return c;
}

Coded Coded::marked(const std::string &s) {
    Coded c;
    c.bytes_.reserve(2 * s.size());
    for (unsigned char ch : s) {
        if (ch < 0x80)
            c.bytes_.insert(c.bytes_.end(), {static_cast<uint8_t>(ch | 0x80), kAttrMarked});
        else
            c.bytes_.insert(c.bytes_.end(), {ch, static_cast<uint8_t>(kAttrMarked | kAttrAsStored)});
    }
    return c;
}

Coded Coded::attributed(uint8_t b, uint8_t attr, std::optional<uint8_t> extra) {
    Coded c;
    c.bytes_ = {b, attr};
    if (attr & kAttrExtra) c.bytes_.push_back(extra.value_or(0));
    return c;
}

Coded Coded::linkMark() { return attributed(0xA0, kAttrExtra, 0x01); }

Coded Coded::lineEnd() { return plain("\n"); }

Coded Coded::text(const std::string &s) {
    Coded c;
    c.bytes_.reserve(2 * s.size());
    for (unsigned char ch : s) {
        if (ch < 0x80) {
            const uint8_t b = ch == '\n' ? kLineEnd : ch;
            c.bytes_.push_back(b);
            c.lineEnds_ += b == kLineEnd;
        } else {
            c.bytes_.insert(c.bytes_.end(), {ch, kAttrAsStored});
        }
    }
    return c;
}

Coded Coded::raw(std::vector<uint8_t> bytes, std::optional<int> units) {
    Coded c;
    c.rawUnits_ = units.value_or(static_cast<int>(bytes.size()));
    c.bytes_ = std::move(bytes);
    return c;
}

Coded &Coded::operator+=(const Coded &o) {
    // A raw piece keeps its own count: fold both into explicit counts.
    if (rawUnits_ || o.rawUnits_) {
        const int u3 = units(true) + o.units(true);
        const int u2 = units(false) + o.units(false);
        if (u3 != u2) throw std::logic_error("raw coded text mixed with line ends");
        rawUnits_ = u3;
        lineEnds_ = 0;
    } else {
        lineEnds_ += o.lineEnds_;
    }
    bytes_.insert(bytes_.end(), o.bytes_.begin(), o.bytes_.end());
    return *this;
}

Coded Coded::operator+(const Coded &o) const {
    Coded c;
    c.bytes_.reserve(bytes_.size() + o.bytes_.size());
    c.bytes_ = bytes_;
    c.lineEnds_ = lineEnds_;
    c.rawUnits_ = rawUnits_;
    c += o;
    return c;
}

int Coded::units(bool version3) const {
    if (rawUnits_) return *rawUnits_;
    return static_cast<int>(bytes_.size()) + (version3 ? lineEnds_ : 0);
}

Entry labelItem(const std::string &name) { return Entry(Coded::marked(name) + Coded::plain(": ")); }

Entry typedLabelItem(const std::string &name, uint8_t mark) {
    Coded label = Coded::marked(name);
    if (mark != 0) label += Coded::attributed(mark, 0x90);
    return Entry(label + Coded::plain(": "));
}

// ---------------------------------------------------------------- Built

Built &Built::setByte(size_t offset, uint8_t v) {
    if (offset >= bytes.size()) bytes.resize(offset + 1, 0);
    bytes[offset] = v;
    return *this;
}

Built &Built::setWord(size_t offset, uint16_t v) {
    setByte(offset, static_cast<uint8_t>(v & 0xFF));
    return setByte(offset + 1, static_cast<uint8_t>(v >> 8));
}

uint16_t Built::word(size_t offset) const {
    return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

Built &Built::truncate(size_t size) {
    if (size < bytes.size()) bytes.resize(size);
    return *this;
}

Built &Built::appendBlocks(int count, uint8_t kind) {
    for (int i = 0; i < count; ++i) {
        const size_t at = bytes.size();
        bytes.resize(at + kBlock, 0);
        bytes[at] = kind;
    }
    return *this;
}

// ---------------------------------------------------------------- Db

Db Db::v2(const std::vector<std::string> &names) {
    Db db;
    db.version_ = 2;
    db.versionChar_ = '2';
    db.form_.reserve(names.size());
    for (const std::string &n : names) db.form_.push_back(labelItem(n));
    return db;
}

Db Db::v3(const std::vector<std::string> &names) {
    Db db;
    db.version_ = 3;
    db.versionChar_ = '3';
    db.form_.reserve(names.size());
    for (const std::string &n : names) db.form_.push_back(labelItem(n));
    if (!names.empty()) db.fieldCount_ = static_cast<uint16_t>(names.size());
    return db;
}

Db &Db::record(std::vector<Entry> values) { records_.push_back(std::move(values)); return *this; }
Db &Db::formItem(Entry item) { form_.push_back(std::move(item)); return *this; }
Db &Db::form(std::vector<Entry> items) { form_ = std::move(items); return *this; }
Db &Db::fieldDefs(std::vector<Entry> items) { fieldDefs_ = std::move(items); return *this; }
Db &Db::fieldCount(uint16_t n) { fieldCount_ = n; return *this; }
Db &Db::recordCount(uint16_t n) { recordCount_ = n; return *this; }
Db &Db::versionChar(uint8_t c) { versionChar_ = c; return *this; }
Db &Db::gapBefore(size_t record, int count, uint8_t kind) { gapList_.push_back({record, {count, kind}}); return *this; }
Db &Db::gapAfterForm(int count, uint8_t kind) { gapAfterForm_ = {count, kind}; return *this; }
Db &Db::fieldDefsFirst(bool before) { fieldDefsFirst_ = before; return *this; }
Db &Db::shuffleBlocks(uint32_t seed) { shuffle_ = seed; return *this; }
Db &Db::formAfterRecords(bool after) { formAfterRecords_ = after; return *this; }
Db &Db::noRecordChain() { noRecordChain_ = true; return *this; }

int Db::recordBlocks(const std::vector<Entry> &values, bool version3) {
    return blocksFor(objectData(values, version3).size(), 4);
}

Built Db::build() const {
    const bool v3 = version_ == 3;
    Built out;
    out.layout.version = version_;
    const uint16_t recordCount = recordCount_.value_or(static_cast<uint16_t>(records_.size()));

    if (v3) {
        std::vector<Block> blocks(kFirstBlockV3, Block{});
        auto gap = [&](std::pair<int, uint8_t> g) {
            for (int i = 0; i < g.first; ++i) {
                Block b{};
                b[0] = g.second;
                blocks.push_back(b);
            }
        };
        auto run = [&](uint8_t type, int start, const std::vector<uint8_t> &data, std::vector<int> &where) {
            std::vector<Block> r = spread(data, start);
            for (size_t i = 0; i < r.size(); ++i) {
                r[i][0] = static_cast<uint8_t>(i == 0 ? 0x80 + type : type);
                where.push_back(static_cast<int>(blocks.size()));
                blocks.push_back(r[i]);
            }
            blocks[where.front()][2] = static_cast<uint8_t>(r.size() & 0xFF);
            blocks[where.front()][3] = static_cast<uint8_t>(r.size() >> 8);
        };
        auto defs = [&] {
            if (fieldDefs_) run(3, 4, objectData(*fieldDefs_, true), out.layout.fieldDefBlocks);
        };
        if (fieldDefsFirst_) defs();
        run(2, 8, objectData(form_, true), out.layout.formBlocks);
        gap(gapAfterForm_);
        if (!fieldDefsFirst_) defs();
        for (size_t r = 0; r <= records_.size(); ++r) {
            for (const auto &[at, g] : gapList_)
                if (at == r) gap(g);
            if (r == records_.size()) break;
            out.layout.recordBlocks.emplace_back();
            run(1, 4, objectData(records_[r], true), out.layout.recordBlocks.back());
        }
        out.layout.lastBlock = static_cast<int>(blocks.size()) - 1;
        out.bytes.resize(blocks.size() * kBlock);
        for (size_t b = 0; b < blocks.size(); ++b) std::copy(blocks[b].begin(), blocks[b].end(), out.bytes.begin() + b * kBlock);

        size_t widest = 0;
        for (const auto &r : records_) widest = std::max(widest, r.size());
        const uint16_t fields = fieldCount_.value_or(static_cast<uint16_t>(records_.empty() ? form_.size() : widest));
        writeHeaderCommon(out.bytes, static_cast<uint16_t>(out.layout.formBlocks.front()),
                          static_cast<uint16_t>(out.layout.lastBlock), recordCount, versionChar_);
        putWord(out.bytes, 22, fields);
        putWord(out.bytes, 32, fieldDefs_ ? static_cast<uint16_t>(out.layout.fieldDefBlocks.front()) : 0xFFFF);
        return out;
    }

    // Version 2: chains. Logical blocks 1.. in order (form, records or
    // records, form), then mapped to physical numbers.
    struct Chain {
        std::vector<Block> blocks;
        std::vector<int> logical;
    };
    Chain form{spread(objectData(form_, false), 8), {}};
    std::vector<Chain> recs;
    for (const auto &r : records_) recs.push_back({spread(objectData(r, false), 4), {}});
    int next = 1;
    auto assign = [&](Chain &c) {
        for (size_t i = 0; i < c.blocks.size(); ++i) c.logical.push_back(next++);
    };
    if (!formAfterRecords_) assign(form);
    for (Chain &c : recs) assign(c);
    if (formAfterRecords_) assign(form);

    std::vector<int> phys(next);
    std::iota(phys.begin(), phys.end(), 0);
    if (shuffle_) {
        std::mt19937 rng(*shuffle_);
        std::shuffle(phys.begin() + 1, phys.end(), rng);
    }
    auto link = [&](const Chain &c, size_t i) -> uint16_t {
        return i + 1 < c.logical.size() ? static_cast<uint16_t>(phys[c.logical[i + 1]]) : 0xFFFF;
    };
    out.bytes.assign(static_cast<size_t>(next) * kBlock, 0);
    auto place = [&](Chain &c, std::vector<int> &where) {
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            const int p = phys[c.logical[i]];
            where.push_back(p);
            c.blocks[i][0] = static_cast<uint8_t>(link(c, i) & 0xFF);
            c.blocks[i][1] = static_cast<uint8_t>(link(c, i) >> 8);
            std::copy(c.blocks[i].begin(), c.blocks[i].end(), out.bytes.begin() + static_cast<size_t>(p) * kBlock);
        }
    };
    for (size_t r = 0; r < recs.size(); ++r) {
        const uint16_t nextRecord = r + 1 < recs.size() ? static_cast<uint16_t>(phys[recs[r + 1].logical.front()]) : 0xFFFF;
        recs[r].blocks.front()[2] = static_cast<uint8_t>(nextRecord & 0xFF);
        recs[r].blocks.front()[3] = static_cast<uint8_t>(nextRecord >> 8);
    }
    place(form, out.layout.formBlocks);
    for (Chain &c : recs) {
        out.layout.recordBlocks.emplace_back();
        place(c, out.layout.recordBlocks.back());
    }
    out.layout.lastBlock = next - 1;
    const uint16_t firstRecord =
        (recs.empty() || noRecordChain_) ? 0xFFFF : static_cast<uint16_t>(out.layout.recordBlocks.front().front());
    writeHeaderCommon(out.bytes, static_cast<uint16_t>(out.layout.formBlocks.front()), firstRecord, recordCount,
                      versionChar_);
    return out;
}

} // namespace fcdb::test

#include "FuzzInput.h"

#include <algorithm>

namespace fcdb::fuzz {

using test::Built;
using test::BuiltLayout;
using test::Coded;
using test::Db;
using test::Entry;
using test::HostOp;
using test::HostPolicy;

bool secondRunFor(const uint8_t *data, size_t size) {
    uint64_t h = 0xcbf29ce484222325u;   // FNV-1a
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3u;
    return h % kSecondRunShare == 0;
}

// ------------------------------------------------------------------ policy

namespace {
constexpr uint32_t kReadSizes[4] = {0, 1, 7, 100};
constexpr size_t kMaxOps = 12;
constexpr size_t kMaxPositions = 4;
constexpr int kOpNibbles = 12;

// A ReadRecord position from 3 bytes: mostly block starts, also odd offsets
// inside blocks and offsets from 2 GiB on (negative as the filter sees them).
uint32_t decodePosition(uint8_t b0, uint8_t b1, uint8_t b2) {
    const uint32_t w = b0 | (b1 << 8);
    switch (b2 & 3) {
    case 0: return (w & 0x7FFF) * 128;
    case 1: return w;
    case 2: return (w & 0x7FFF) * 128 + (b2 >> 2);
    default: return 0xFFFF0000u | w;
    }
}
} // namespace

void HostFault::arm(test::MemHostIo &io) const {
    switch (kind) {
    case 1: io.failReadAt(k); break;
    case 2: io.refuseSeekAt(k); break;
    case 3: io.overReportAt(k, 1000); break;
    default: break;
    }
}

HostPolicy decodePolicy(ByteReader &in, HostFault *fault) {
    uint8_t h[kPolicyBytes];
    for (uint8_t &b : h) b = in.byte();
    HostPolicy p;
    p.breakBudget = 1 + (h[0] & 0x3F);
    p.highBits = h[0] & 0x40;
    p.refusedSeekAtEnd = h[0] & 0x80;
    p.stopMask = static_cast<uint16_t>(h[1] | (h[2] << 8));
    p.saveAtBreak = (h[3] & 0x0F) - 1;
    p.endOfDataGoOn = (h[3] >> 4) & 3;
    p.maxRead = kReadSizes[h[3] >> 6];
    const size_t ops = std::min<size_t>(h[4] & 0x0F, kMaxOps);
    const size_t positions = std::min<size_t>((h[4] >> 4) & 7, kMaxPositions);
    p.ops.clear();
    for (size_t i = 0; i < ops; ++i) {
        const uint8_t nib = (h[5 + i / 2] >> (4 * (i % 2))) & 0x0F;
        p.ops.push_back(static_cast<HostOp>(nib % static_cast<uint8_t>(HostOp::Count)));
    }
    for (size_t i = 0; i < positions; ++i) p.positions.push_back(decodePosition(h[11 + 3 * i], h[12 + 3 * i], h[13 + 3 * i]));
    std::copy(h + 23, h + 31, p.rawPosition.begin());
    if (fault != nullptr) *fault = HostFault{static_cast<uint8_t>(h[31] & 3), static_cast<uint8_t>(1 + (h[31] >> 2))};
    return p;
}

std::vector<uint8_t> encodePolicy(const PolicyPlan &s) {
    std::vector<uint8_t> h(kPolicyBytes, 0);
    h[0] = static_cast<uint8_t>(((std::clamp<int>(s.budget, 1, 64) - 1) & 0x3F) | (s.highBits ? 0x40 : 0) |
                                (s.refusedSeekAtEnd ? 0x80 : 0));
    h[1] = static_cast<uint8_t>(s.stopMask & 0xFF);
    h[2] = static_cast<uint8_t>(s.stopMask >> 8);
    h[3] = static_cast<uint8_t>((s.saveAtBreak & 0x0F) | ((s.endOfDataGoOn & 3) << 4) | ((s.readSizeChoice & 3) << 6));
    const size_t ops = std::min(s.ops.size(), kMaxOps);
    const size_t positions = std::min(s.blockPositions.size(), kMaxPositions);
    h[4] = static_cast<uint8_t>(ops | (positions << 4));
    for (size_t i = 0; i < ops && static_cast<int>(i) < kOpNibbles; ++i)
        h[5 + i / 2] |= static_cast<uint8_t>(static_cast<uint8_t>(s.ops[i]) << (4 * (i % 2)));
    for (size_t i = 0; i < positions; ++i) {
        h[11 + 3 * i] = static_cast<uint8_t>(s.blockPositions[i] & 0xFF);
        h[12 + 3 * i] = static_cast<uint8_t>((s.blockPositions[i] >> 8) & 0x7F);
        h[13 + 3 * i] = 0;   // a block start
    }
    for (size_t i = 0; i < 8 && i < s.raw.size(); ++i) h[23 + i] = s.raw[i];
    if (s.fault.kind != 0) h[31] = static_cast<uint8_t>((s.fault.kind & 3) | ((std::clamp<int>(s.fault.k, 1, 64) - 1) << 2));
    return h;
}

// -------------------------------------------------------------- structured

namespace {

const char *const kNames[] = {"Name", "City", "Zip", "Due Date", "X", "Phone", "Notes",
                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrs", "Caf\xe9", "Qty"};

struct ValueChoice {
    Entry entry;
    std::string text;   // what the filter delivers
    bool honest;        // the entry's length tells the truth
};

std::string repeat(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

ValueChoice valueChoice(uint8_t index, ByteReader &in) {
    switch (index % 20) {
    case 0: return {"Ann", "Ann", true};
    case 1: return {"", "", true};
    case 2: return {"  Oslo  ", "Oslo", true};
    case 3: return {"A\nB", "A B", true};
    case 4: return {"A-\nB", "A-B", true};
    case 5: return {"\n\nA\n\n", "A", true};
    case 6: return {repeat(200), repeat(200), true};
    case 7: return {repeat(1100), repeat(1024), true};
    case 8: return {"Caf\xe9", "Caf\xe9", true};
    case 9: return {Entry(Coded::attributed(0xE9, 0x00)), "i", true};
    case 10: return {Entry(Coded::attributed(0xE9, 0x40, 0x55)), "i", true};
    case 11: return {Entry(Coded::attributed(0xA0, 0x00) + Coded::plain("B")), "B", true};
    case 12: return {Entry(Coded::plain("A") + Coded::attributed(0x8D, 0x00) + Coded::plain("B")), "AB", true};
    case 13: return {"A\tB", "AB", true};
    case 14: return {repeat(128), repeat(128), true};
    case 15: return {repeat(129), repeat(129), true};
    case 16: return {"A  B", "A  B", true};
    // Lengths that lie: too short, too long, negative, and raw bytes.
    case 17: return {Entry::withLength(Coded::plain("Ann"), 0x8000), "", false};
    case 18: {
        const uint8_t n = in.byte();
        return {Entry::withLength(Coded::plain("Ann"), static_cast<uint16_t>(n < 128 ? n : 0x7F00 | n)), "", false};
    }
    default: {
        std::vector<uint8_t> raw(1 + in.byte() % 12);
        for (uint8_t &b : raw) b = in.byte();
        return {Entry(Coded::raw(raw)), "", false};
    }
    }
}

// Interesting words for headers, links, run lengths and entry lengths.
uint16_t interestingWord(ByteReader &in, const Built &b) {
    const uint16_t blocks = static_cast<uint16_t>(b.bytes.size() / 128);
    const uint8_t k = in.byte();
    switch (k % 16) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 7;
    case 3: return 8;
    case 4: return 0x7FFF;
    case 5: return 0x8000;
    case 6: return 0xFFFF;
    case 7: return 0xFFFE;
    case 8: return blocks;
    case 9: return static_cast<uint16_t>(blocks - 1);
    case 10: return static_cast<uint16_t>(blocks + 1);
    case 11: return static_cast<uint16_t>(k >> 4);
    case 12: return static_cast<uint16_t>(b.layout.lastBlock);
    case 13: return 0x8001;
    default: return in.word();
    }
}

// A block of the file: mostly one of the built objects' blocks.
// The objects' blocks in a row: the form's, the definitions', each record's.
int pickBlock(ByteReader &in, const Built &b) {
    const BuiltLayout &l = b.layout;
    size_t count = l.formBlocks.size() + l.fieldDefBlocks.size();
    for (const auto &r : l.recordBlocks) count += r.size();
    const uint8_t k = in.byte();
    if (count == 0) return k % 56;
    if (k >= 200) return k - 200;   // blocks 0..55, the header's among them
    size_t i = k % count;
    for (const std::vector<int> *list : {&l.formBlocks, &l.fieldDefBlocks}) {
        if (i < list->size()) return (*list)[i];
        i -= list->size();
    }
    for (const auto &r : l.recordBlocks) {
        if (i < r.size()) return r[i];
        i -= r.size();
    }
    return 0;   // not reached: i < count
}

void damage(ByteReader &in, StructuredDb &db) {
    Built &b = db.built;
    const bool v3 = b.layout.version == 3;
    for (int steps = 0; steps < 24 && !in.done(); ++steps) {
        db.honest = false;
        const uint8_t op = in.byte();
        switch (op % 12) {
        case 0: {   // a link (v2) or a kind byte (v3)
            const int blk = pickBlock(in, b);
            if (v3) {
                static const uint8_t kinds[] = {0x81, 0x82, 0x83, 0x01, 0x02, 0x03, 0x00, 0x80, 0x84, 0xFF};
                b.setKind(blk, kinds[in.byte() % std::size(kinds)]);
            } else {
                b.setLink(blk, interestingWord(in, b));
            }
            break;
        }
        case 1: {   // a run length (v3) or a next-record word (v2)
            const int blk = pickBlock(in, b);
            b.setWord(b.blockOffset(blk) + 2, interestingWord(in, b));
            break;
        }
        case 2: {   // a header word
            static const size_t at[] = {0, 2, 6, 22, 32};
            const size_t where = at[in.byte() % std::size(at)];
            b.setWord(where, interestingWord(in, b));
            break;
        }
        case 3: {   // any byte
            if (b.bytes.empty()) break;
            const size_t where = in.word() % b.bytes.size();
            b.setByte(where, in.byte());
            break;
        }
        case 4: {   // cut the file
            const size_t n = in.byte();
            const size_t cut = 1 + n * (in.byte() % 4 == 0 ? 1 : 16);
            b.truncate(b.bytes.size() > cut ? b.bytes.size() - cut : 0);
            break;
        }
        case 5: {   // blocks at the end
            const uint8_t k = in.byte();
            b.appendBlocks(1 + k % 4, static_cast<uint8_t>(k & 0x80 ? 0x81 : k >> 4));
            break;
        }
        case 6:     // copy one block over another
        case 7: {   // or swap them
            const int x = pickBlock(in, b), y = pickBlock(in, b);
            const size_t ox = b.blockOffset(x), oy = b.blockOffset(y);
            if (ox + 128 > b.bytes.size() || oy + 128 > b.bytes.size()) break;
            if (op % 12 == 6)
                std::copy_n(b.bytes.begin() + ox, 128, b.bytes.begin() + oy);
            else
                std::swap_ranges(b.bytes.begin() + ox, b.bytes.begin() + ox + 128, b.bytes.begin() + oy);
            break;
        }
        case 8: {   // an entry length (big-endian) somewhere in a block's data
            const int blk = pickBlock(in, b);
            const size_t where = b.blockOffset(blk) + 2 + in.byte() % 126;
            const uint16_t w = interestingWord(in, b);
            b.setByte(where, static_cast<uint8_t>(w >> 8)).setByte(where + 1, static_cast<uint8_t>(w & 0xFF));
            break;
        }
        case 9: {   // a coded character: a byte from 0x80 on, an attribute, an extra byte
            static const uint8_t attrs[] = {0x00, 0x08, 0x10, 0x18, 0x40, 0x48, 0x50, 0x58, 0xFF};
            const int blk = pickBlock(in, b);
            const size_t where = b.blockOffset(blk) + 2 + in.byte() % 126;
            const uint8_t ch = static_cast<uint8_t>(0x80 | in.byte());
            b.setByte(where, ch).setByte(where + 1, attrs[in.byte() % std::size(attrs)]).setByte(where + 2, in.byte() & 1);
            break;
        }
        case 10: {  // a chain that comes back (v2), a run that runs over (v3)
            if (b.layout.recordBlocks.empty()) break;
            const auto &r = b.layout.recordBlocks[in.byte() % b.layout.recordBlocks.size()];
            if (v3)
                b.setRunLength(r.front(), static_cast<uint16_t>(r.size() + 1 + in.byte() % 4));
            else
                b.setLink(r.back(), static_cast<uint16_t>(in.byte() & 1 ? r.front() : b.layout.formBlocks.front()));
            break;
        }
        default: {  // the version character and the marker
            static const uint8_t versions[] = {'2', '3', 0x00, '4'};
            b.setByte(17, versions[in.byte() % 4]);
            if (in.byte() % 8 == 0) b.setByte(8, 13);
            break;
        }
        }
    }
}

} // namespace

StructuredDb decodeStructured(ByteReader &in) {
    StructuredDb out;
    const uint8_t shape = in.byte();
    const bool v3 = shape & 0x01;
    const uint8_t nFields = in.byte() % 9;
    std::vector<std::string> names;
    names.reserve(nFields);
    for (uint8_t i = 0; i < nFields; ++i) names.emplace_back(kNames[in.byte() % std::size(kNames)]);
    Db db = v3 ? Db::v3(names) : Db::v2(names);
    if (shape & 0x10) {   // a plain item with a link mark before the first label
        std::vector<Entry> form{Entry(Coded::plain("Enter ") + Coded::linkMark())};
        for (const std::string &n : names) form.push_back(test::labelItem(n));
        db.form(std::move(form));
    }
    if (v3 && (shape & 0x02)) {
        std::vector<Entry> defs;
        defs.reserve(nFields);
        for (uint8_t i = 0; i < nFields; ++i) {
            const int w = 1 + in.byte() % 60;
            defs.emplace_back("W" + std::to_string(w));
            out.expectedWidths.push_back(static_cast<uint32_t>(w));
        }
        db.fieldDefs(std::move(defs));
    }
    if (shape & 0x04) {
        if (v3)
            db.fieldDefsFirst();
        else
            db.formAfterRecords();
    }
    if (shape & 0x08) {
        if (v3) {
            const int count = 1 + in.byte() % 3;
            db.gapAfterForm(count, static_cast<uint8_t>(in.byte() & 0x7C));
        } else {
            db.shuffleBlocks(1 + in.byte());
        }
    }

    const uint8_t nRecords = in.byte() % 7;
    std::vector<std::vector<std::string>> texts;
    texts.reserve(nRecords);
    for (uint8_t r = 0; r < nRecords; ++r) {
        if (v3) {
            const uint8_t g = in.byte();
            // Blocks of no object: kinds that start no run.
            static const uint8_t gapKinds[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0x80, 0x84, 0xFF};
            if (g & 0x80) db.gapBefore(r, 1 + (g & 3), gapKinds[(g >> 2) & 7]);
        }
        std::vector<Entry> entries;
        std::vector<std::string> t;
        entries.reserve(nFields);
        t.reserve(nFields);
        for (uint8_t f = 0; f < nFields; ++f) {
            ValueChoice c = valueChoice(in.byte(), in);
            out.honest = out.honest && c.honest;
            entries.push_back(std::move(c.entry));
            t.push_back(std::move(c.text));
        }
        db.record(std::move(entries));
        texts.push_back(std::move(t));
    }
    out.built = db.build();
    out.policy = decodePolicy(in);

    // What an honest database converts to. Version 2 counts the fields of
    // the first record up to its first empty entry (the only honest value
    // with length 0 is the empty one).
    out.expectedOpen = nRecords == 0 ? 10 : 0;
    size_t fields = nFields;
    if (!v3) {
        fields = 0;
        while (nRecords > 0 && fields < nFields && !texts[0][fields].empty()) ++fields;
    }
    out.expectedNames.reserve(fields);
    out.expectedRecords.reserve(texts.size());
    for (size_t f = 0; f < fields; ++f) out.expectedNames.push_back(names[f].substr(0, 39));
    for (auto &t : texts) {
        t.resize(fields);
        out.expectedRecords.push_back(std::move(t));
    }

    damage(in, out);
    return out;
}

std::vector<uint8_t> encodeStructured(const StructuredPlan &s, const PolicyPlan &policy,
                                      const std::vector<uint8_t> &damageBytes) {
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>((s.version3 ? 0x01 : 0) | (s.fieldDefs ? 0x02 : 0) | (s.swapOrder ? 0x04 : 0) |
                                       (s.gapOrShuffle ? 0x08 : 0) | (s.linkItem ? 0x10 : 0)));
    out.push_back(static_cast<uint8_t>(s.names.size()));
    out.insert(out.end(), s.names.begin(), s.names.end());
    if (s.version3 && s.fieldDefs)
        for (size_t i = 0; i < s.names.size(); ++i) out.push_back(static_cast<uint8_t>(10 + 5 * i));
    if (s.gapOrShuffle) {
        if (s.version3) {
            out.push_back(1);
            out.push_back(0x04);
        } else {
            out.push_back(s.shuffleSeed);
        }
    }
    out.push_back(static_cast<uint8_t>(s.records.size()));
    for (size_t r = 0; r < s.records.size(); ++r) {
        if (s.version3) out.push_back(r < s.gaps.size() ? s.gaps[r] : 0);
        for (size_t f = 0; f < s.names.size(); ++f) {
            const uint8_t v = f < s.records[r].size() ? s.records[r][f] : 0;
            out.push_back(v);
            // The bytes the lying choices read: a length, or raw coded bytes.
            if (v % 20 == 18) out.push_back(5);
            if (v % 20 == 19) out.insert(out.end(), {2, 0x41, 0x0D, 0x42});
        }
    }
    const std::vector<uint8_t> p = encodePolicy(policy);
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), damageBytes.begin(), damageBytes.end());
    return out;
}

} // namespace fcdb::fuzz

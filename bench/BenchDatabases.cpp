// The benchmark databases. Each is made by the test database builder from
// text of a fixed pseudo-random sequence, so every run and every machine
// converts the same bytes, and fills the file up to a block budget just under
// the 32768 blocks (4 MiB) that signed 16-bit block numbers reach.
#include "BenchSupport.h"

#include "DbBuilder.h"

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

namespace fcdb::bench {

namespace {

using test::Db;
using test::Entry;

constexpr int kBlockBudget = 32700;      // highest block number the records may reach
constexpr int kBlock = 128;

// splitmix64: the same numbers on every platform (std:: distributions are not).
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
    bool chance(int percent) { return range(1, 100) <= percent; }
    template <typename T, size_t N> const T &pick(const T (&list)[N]) { return list[next() % N]; }

private:
    uint64_t s_;
};

// Code page 437 letters, as a DOS user typed them: é ü ö ä ç ñ.
const char *const kFirst[] = {"Ann", "Bob", "Carla", "David", "Eva", "Frank", "Greta", "Hans", "Ines",
                              "Jos\x82", "Karin", "Lars", "Mar\xa1" "a", "Nils", "Olga", "Paul", "Rosa",
                              "Sven", "Tom\xa0s", "Ute", "J\x81rgen", "Zo\x89"};
const char *const kLast[] = {"Smith", "Jones", "Diaz", "M\x81ller", "Berg", "Novak", "Rossi", "Dubois",
                             "Peterson", "Garc\xa1" "a", "Schr\x94" "der", "Lindqvist", "O'Brien", "Kowalski",
                             "Fran\x87ois", "Nu\xa4" "ez", "Andersen"};
const char *const kStreet[] = {"High St.", "Elm Rd.", "Church Lane", "Station Rd.", "Mill St.",
                               "Park Ave.", "Hauptstra\xe1" "e", "Rue de la Gare", "Old Quay", "Bridge St."};
const char *const kCity[] = {"Springfield", "Shelbyville", "Ogdenville", "North Haverbrook", "Capital City",
                             "Br\x81gge", "Z\x81rich", "K\x94ln", "Malm\x94", "Lyon", "Leeds"};
const char *const kCompany[] = {"Acme", "Globex", "Initech", "Umbrella", "Hooli", "Vandelay", "Soylent",
                                "Stark", "Wonka", "Tyrell"};
const char *const kSuffix[] = {" Ltd.", " Inc.", " & Sons", " GmbH", " S.A.", ""};
const char *const kWords[] = {
    "the", "order", "was", "shipped", "on", "time", "and", "customer", "asked", "for", "a", "second",
    "invoice", "because", "first", "one", "went", "to", "old", "address", "please", "check", "stock",
    "before", "promising", "delivery", "dates", "in", "writing", "call", "back", "after", "lunch",
    "meeting", "notes", "budget", "approved", "by", "board", "with", "minor", "changes", "to",
    "schedule", "r\x82sum\x82", "caf\x82", "na\x8bve", "fa\x87" "ade", "\x81" "ber", "m\x94glich",
    "documentation", "well-known", "long-standing", "reconciliation", "supplier", "warehouse", "Monday",
    "Friday", "quarterly", "report", "draft", "final", "review", "signed", "contract", "renewal"};

std::string personName(Rng &r) { return std::string(r.pick(kFirst)) + " " + r.pick(kLast); }

std::string words(Rng &r, int atLeast) {
    std::string s;
    while (static_cast<int>(s.size()) < atLeast) {
        if (!s.empty()) s += ' ';
        s += r.pick(kWords);
    }
    return s;
}

// Memo text as a DOS user typed it: lines of 60 to 76 characters ended by a
// line end, a word now and then broken with a hyphen at the line end, a blank
// line between paragraphs.
std::string memo(Rng &r, int target) {
    std::string s;
    int line = 0;
    int wrapAt = r.range(60, 76);
    while (static_cast<int>(s.size()) < target) {
        std::string w = r.pick(kWords);
        if (line + 1 + static_cast<int>(w.size()) > wrapAt) {
            if (w.size() > 6 && r.chance(20)) {
                const size_t cut = w.size() / 2;
                s += ' ';
                s += w.substr(0, cut) + "-\n";
                w = w.substr(cut);
            } else {
                s += r.chance(8) ? "\n\n" : "\n";
            }
            line = 0;
            wrapAt = r.range(60, 76);
        } else if (line > 0) {
            s += ' ';
            ++line;
        }
        s += w;
        line += static_cast<int>(w.size());
    }
    s.resize(static_cast<size_t>(target));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '-')) s.pop_back();
    return s + ".";
}

// Bytes a record takes, and the blocks of a record's chain or run: the first
// block's data start at byte 4, every further block's at byte 2.
size_t recordBytes(const std::vector<Entry> &values) {
    size_t n = 0;
    for (const Entry &e : values) n += 2 + e.text.bytes().size();
    return n;
}
int recordBlocks(size_t bytes) {
    const size_t first = kBlock - 4;
    return bytes <= first ? 1 : 1 + static_cast<int>((bytes - first + (kBlock - 3)) / (kBlock - 2));
}

// Adds records from `make` while they fit below the block budget.
template <typename Make>
uint32_t fill(Db &db, int firstFreeBlock, Make make) {
    Rng r(0x5eed0f1eull);
    int block = firstFreeBlock;
    uint32_t n = 0;
    for (;; ++n) {
        std::vector<Entry> values = make(r, n);
        const int blocks = recordBlocks(recordBytes(values));
        if (block + blocks - 1 > kBlockBudget || n >= static_cast<uint32_t>(kBlockBudget)) break;
        block += blocks;
        db.record(std::move(values));
    }
    return n;
}

// A value that is never empty in the first record: the version 2 layout
// counts its fields as the entries before the first empty one there.
std::string orEmpty(Rng &r, uint32_t record, int percentEmpty, std::string v) {
    return (record > 0 && r.chance(percentEmpty)) ? std::string() : v;
}

std::vector<std::string> wideNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 300; ++i) names.push_back("Item " + std::to_string(i));
    return names;
}

std::unique_ptr<BenchDatabase> make(const std::string &name) {
    const bool v3 = name.size() > 3 && name.compare(name.size() - 3, 3, "-v3") == 0;
    const bool v2 = name.size() > 3 && name.compare(name.size() - 3, 3, "-v2") == 0;
    if (!v3 && !v2) throw std::invalid_argument("unknown benchmark database: " + name);
    const std::string kind = name.substr(0, name.size() - 3);
    auto out = std::make_unique<BenchDatabase>();
    out->name = name;
    // Version 3 data begin after the eight header blocks, version 2 data at block 1.
    const int firstBlock = v3 ? 8 : 1;

    auto build = [&](const std::vector<std::string> &fields, auto &&record) {
        Db db = v3 ? Db::v3(fields) : Db::v2(fields);
        // The form comes first; count its blocks out of the budget.
        size_t formBytes = 0;
        for (const std::string &f : fields) formBytes += 2 + f.size() * 2 + 2;
        const int formBlocks = formBytes <= kBlock - 8 ? 1 : 1 + static_cast<int>((formBytes - (kBlock - 8) + (kBlock - 3)) / (kBlock - 2));
        out->records = fill(db, firstBlock + formBlocks, record);
        out->fields = static_cast<uint32_t>(fields.size());
        test::Built built = db.build();
        out->formBytes = static_cast<uint32_t>(built.layout.formBlocks.size()) * kBlock;
        out->bytes = std::move(built.bytes);
    };

    if (kind == "short") {
        out->description = "many short records: 6 fields of names, addresses, phone numbers and notes";
        build({"Name", "Company", "Street", "City", "Phone", "Notes"}, [](Rng &r, uint32_t n) {
            std::vector<Entry> v;
            v.emplace_back(personName(r));
            v.emplace_back(orEmpty(r, n, 30, std::string(r.pick(kCompany)) + r.pick(kSuffix)));
            v.emplace_back(std::to_string(r.range(1, 250)) + " " + r.pick(kStreet));
            v.emplace_back(std::string(r.pick(kCity)));
            v.emplace_back("0" + std::to_string(r.range(100, 999)) + "-" + std::to_string(r.range(100000, 999999)));
            std::string note = words(r, r.range(8, 30));
            if (r.chance(15)) note += "\n" + words(r, r.range(4, 12));
            v.emplace_back(orEmpty(r, n, 50, note));
            return v;
        });
    } else if (kind == "long") {
        out->description = "few long records: a title and three memo fields of 940 to 1100 characters";
        build({"Title", "Summary", "Text", "Remarks"}, [](Rng &r, uint32_t) {
            std::vector<Entry> v;
            v.emplace_back(words(r, r.range(20, 60)));
            for (int i = 0; i < 3; ++i) v.emplace_back(memo(r, r.chance(6) ? r.range(1030, 1100) : r.range(940, 1020)));
            return v;
        });
    } else if (kind == "wide") {
        out->description = "a wide form of 300 fields of short codes, a third of them empty";
        build(wideNames(), [](Rng &r, uint32_t n) {
            std::vector<Entry> v;
            for (int i = 0; i < 300; ++i) {
                std::string code;
                const int len = r.range(1, 6);
                for (int k = 0; k < len; ++k) code += static_cast<char>(r.chance(50) ? 'A' + r.range(0, 25) : '0' + r.range(0, 9));
                v.emplace_back(orEmpty(r, n, 33, code));
            }
            return v;
        });
    } else {
        throw std::invalid_argument("unknown benchmark database: " + name);
    }
    if (out->bytes.size() > size_t{32768} * kBlock) throw std::logic_error(name + ": beyond the 4 MiB limit");
    return out;
}

} // namespace

const std::vector<std::string> &benchDatabaseNames() {
    static const std::vector<std::string> names = {"short-v3", "short-v2", "long-v3", "long-v2", "wide-v3", "wide-v2"};
    return names;
}

const BenchDatabase &benchDatabase(const std::string &name) {
    static std::map<std::string, std::unique_ptr<BenchDatabase>> built;
    auto it = built.find(name);
    if (it == built.end()) it = built.emplace(name, make(name)).first;
    return *it->second;
}

} // namespace fcdb::bench

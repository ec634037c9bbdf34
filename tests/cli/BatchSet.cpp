#include "BatchSet.h"

#include "CliHarness.h"
#include "DbBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fcdb::clitest {
namespace {

using test::Db;
using test::Entry;

const char *const kNotADatabase = "not a First Choice database, or its block structure is damaged";
const char *const kRuledOut = "the database header rules it out: no records, or the blocks it names are missing";

// Blocks a file may take: signed 16-bit block numbers reach 32,768, and the
// form takes a few of them.
constexpr int kMostBlocks = 32700;
constexpr int kFormBlocks = 16;

// Numbers from a fixed sequence: std::mt19937_64's output is the same on
// every platform (the std:: distributions are not).
class Rng {
public:
    explicit Rng(uint64_t seed) : engine_(seed) {}
    size_t below(size_t n) { return static_cast<size_t>(engine_() % n); }
    size_t range(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    double unit() { return static_cast<double>(engine_() >> 11) / static_cast<double>(uint64_t{1} << 53); }
    template <typename T, size_t N> const T &pick(const T (&list)[N]) { return list[below(N)]; }

private:
    std::mt19937_64 engine_;
};

// Words as a DOS user typed them: code page 437 letters, and the commas,
// quotes and bars a writer has to take care of.
const char *const kWords[] = {"Ann", "Jos\x82", "M\x81ller", "caf\x82", "Stra\xe1" "e", "Z\x81rich", "Fran\x87ois",
                              "order", "invoice", "shipped", "on", "time", "the", "a,", "b", "\"quoted\"", "say",
                              "x|y", "50%", "O'Brien", "well-known", "12.5", "Monday", "na\x8bve", "K\x94ln", "-"};
const char *const kFieldNames[] = {"Name", "Company", "Street", "City", "Phone", "Notes", "Stra\xe1" "e", "Total",
                                   "Date", "Remarks", "Code"};

// A value as typed and as fcdb shows it: a line end between two words is
// shown as a blank. Never blank at either end, never at the filter's limit.
std::pair<std::string, std::string> value(Rng &r, bool memo) {
    static const std::vector<std::string> utf8 = [] {
        std::vector<std::string> words;
        for (const char *w : kWords) words.push_back(fromCp437(w));
        return words;
    }();
    const size_t target = memo ? r.range(200, 1000) : r.range(1, 40);
    std::string typed, shown;
    while (typed.size() < target) {
        const size_t w = r.below(std::size(kWords));
        const std::string word = kWords[w];
        if (typed.size() + word.size() + 1 > 1000) break;
        if (!typed.empty()) {
            const bool lineEnd = memo && typed.back() != '-' && r.chance(10);
            typed += lineEnd ? '\n' : ' ';
            shown += ' ';
        }
        typed += word;
        shown += utf8[w];
    }
    return {typed, shown};
}

std::vector<std::string> names(Rng &r, size_t count) {
    std::vector<std::string> n;
    for (size_t i = 0; i < count; ++i) n.push_back(std::string(r.pick(kFieldNames)) + " " + std::to_string(i + 1));
    return n;
}

// fn(0) .. fn(count - 1) on up to `threads` threads: the builder takes a
// while for a batch of gigabytes.
template <typename Fn>
void forEachFile(size_t count, unsigned threads, Fn fn) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max(1u, threads); ++t)
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) fn(i);
        });
    for (std::thread &t : pool) t.join();
}

// One file in ten is bad, one in a hundred a sample.
bool isBad(size_t i) { return i % 10 == 9; }
bool isSample(size_t i) { return i % 100 == 50; }

// A file fcdb must refuse: damaged, or no database at all.
BatchFile badFile(Rng &r, uint64_t seed) {
    BatchFile f;
    f.good = false;
    f.refusal = kNotADatabase;
    auto small = [&](bool v3) { return sizedDatabase(seed, r.range(1024, 256 << 10), v3).bytes; };
    switch (r.below(8)) {
    case 0: {   // text
        std::string text;
        while (text.size() < r.range(100, 5000)) text += std::string(r.pick(kWords)) + (r.chance(15) ? "\r\n" : " ");
        f.bytes.assign(text.begin(), text.end());
        break;
    }
    case 1: break;   // empty
    case 2:          // noise, or nothing but zeros (a header that counts no records)
        f.bytes.resize(r.range(1, 1 << 20));
        if (r.chance(50))
            for (uint8_t &b : f.bytes) b = static_cast<uint8_t>(r.below(256));
        else if (f.bytes.size() >= 128)
            f.refusal = kRuledOut;
        break;
    case 3: {   // a header that counts no records
        Db db = Db::v3({"Name"}).recordCount(0);
        db.record({"Ann"});
        f.bytes = db.build().bytes;
        f.refusal = kRuledOut;
        break;
    }
    case 4:   // version 3 cut inside its last block
        f.bytes = small(true);
        f.bytes.resize(f.bytes.size() - r.range(1, 120));
        f.refusal = kRuledOut;
        break;
    case 5:   // version 2 cut inside its last record
        f.bytes = small(false);
        f.bytes.resize(f.bytes.size() - r.range(1, 120));
        break;
    default: {   // a version 2 chain linked to a negative offset, or past the end
        test::Built b;
        b.bytes = small(false);
        b.setLink(static_cast<int>(b.bytes.size() / test::Built::kBlock) - 1, r.chance(50) ? 0x9000 : 0x7FFF);
        f.bytes = std::move(b.bytes);
        break;
    }
    }
    return f;
}

} // namespace

BatchFile sizedDatabase(uint64_t seed, size_t bytes, bool version3) {
    Rng r(seed);
    const size_t fields = r.range(1, 16);
    const std::vector<std::string> fieldNames = names(r, fields);
    Db db = version3 ? Db::v3(fieldNames) : Db::v2(fieldNames);
    BatchFile f;
    f.rows.emplace_back();
    for (const std::string &n : fieldNames) f.rows[0].push_back(fromCp437(n));
    const int memoPercent = static_cast<int>(r.below(30));
    const int budget = std::min<int>(kMostBlocks, static_cast<int>(bytes / test::Built::kBlock));
    for (int blocks = (version3 ? 8 : 1) + kFormBlocks;;) {
        std::vector<Entry> typed;
        std::vector<std::string> shown;
        for (size_t i = 0; i < fields; ++i) {
            // Version 2 counts the fields up to the first empty value of the first record.
            auto [t, s] = f.rows.size() > 1 && r.chance(15) ? std::pair<std::string, std::string>{}
                                                            : value(r, r.chance(memoPercent));
            typed.emplace_back(t);
            shown.push_back(std::move(s));
        }
        blocks += Db::recordBlocks(typed, version3);
        if (blocks > budget && f.rows.size() > 1) break;
        db.record(std::move(typed));
        f.rows.push_back(std::move(shown));
    }
    f.bytes = db.build().bytes;
    return f;
}

std::vector<BatchFile> bundledSamples() {
    const std::filesystem::path examples = FCDB_EXAMPLES_DIR;
    std::ifstream in(examples / "samples.json");
    const nlohmann::json description = nlohmann::json::parse(in);
    // A typed value as the filter shows it: outer blanks and line ends
    // dropped, a line end after a hyphen gone, any other one a blank.
    auto shown = [](const nlohmann::json &typed) {
        std::string v;
        if (typed.is_string())
            v = typed.get<std::string>();
        else
            for (const auto &part : typed) v += part.get<std::string>();
        std::string out;
        for (char c : v) {
            if (c == '\n') {
                if (out.empty() || out.back() == '-') continue;
                c = ' ';
            }
            if (c == ' ' && out.empty()) continue;
            out += c;
        }
        out.erase(out.find_last_not_of(' ') + 1);
        return out;
    };
    std::vector<BatchFile> samples;
    for (const auto &d : description["databases"]) {
        BatchFile f;
        f.name = d["file"];
        const std::string bytes = [&] {
            std::ifstream file(examples / f.name, std::ios::binary);
            std::ostringstream s;
            s << file.rdbuf();
            return s.str();
        }();
        f.bytes.assign(bytes.begin(), bytes.end());
        f.rows.emplace_back();
        for (const auto &field : d["fields"]) f.rows[0].push_back(field["name"]);
        for (const auto &record : d["records"]) {
            f.rows.emplace_back();
            for (const auto &v : record) f.rows.back().push_back(shown(v));
        }
        samples.push_back(std::move(f));
    }
    return samples;
}

std::string batchFileName(size_t i) {
    char name[40];
    std::snprintf(name, sizeof name, "%s-%05zu.FOL", isBad(i) ? "bad" : isSample(i) ? "sample" : "db", i);
    return name;
}

BatchFile batchFile(const BatchPlan &plan, size_t i) {
    const uint64_t fileSeed = plan.seed * 0x9E3779B97F4A7C15ull + i;
    Rng r(fileSeed);
    BatchFile f;
    if (isBad(i)) {
        f = badFile(r, fileSeed);
    } else if (isSample(i)) {
        static const std::vector<BatchFile> samples = bundledSamples();
        f = samples[(i / 100) % samples.size()];
    } else {
        // Sizes spread evenly over the powers of two from 1 KiB to the largest.
        const double doublings = std::log2(std::max<double>(static_cast<double>(plan.largest) / 1024.0, 1.0));
        const auto bytes = static_cast<size_t>(1024.0 * std::exp2(doublings * r.unit()));
        f = sizedDatabase(fileSeed, bytes, r.chance(50));
    }
    f.name = batchFileName(i);
    return f;
}

uint64_t writeBatch(const std::filesystem::path &folder, const BatchPlan &plan) {
    std::filesystem::create_directories(folder);
    std::atomic<uint64_t> total{0};
    forEachFile(plan.count, plan.threads, [&](size_t i) {
        const BatchFile f = batchFile(plan, i);
        std::ofstream(folder / f.name, std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        total += f.bytes.size();
    });
    return total;
}

std::vector<std::string> checkBatch(const std::filesystem::path &out, const BatchPlan &plan,
                                    const std::string &prefix, const std::string &messages) {
    std::vector<std::string> problems;
    std::set<std::string> lines;
    for (const auto &line : test::readDelimited(messages, '\n').rows) lines.insert(line[0]);
    std::set<std::string> outputs;
    for (const auto &e : std::filesystem::directory_iterator(out)) outputs.insert(e.path().filename().string());
    std::vector<std::string> found(plan.count);   // each file's problem, if any
    std::vector<std::string> refusedAs(plan.count);   // each bad file's line
    std::vector<std::string> outputOf(plan.count);
    for (size_t i = 0; i < plan.count; ++i) outputOf[i] = std::filesystem::path(batchFileName(i)).stem().string() + ".csv";
    forEachFile(plan.count, plan.threads, [&](size_t i) {
        const BatchFile f = batchFile(plan, i);
        const std::string &output = outputOf[i];
        const bool written = outputs.contains(output);
        if (!f.good) {
            // The refusal, and the hint to salvage where salvage would give records.
            const std::string said = "fcdb: " + prefix + f.name + ": " + f.refusal;
            const auto line = lines.lower_bound(said);
            if (line != lines.end() && (*line == said || line->rfind(said + "; try --salvage: ", 0) == 0))
                refusedAs[i] = *line;
            if (refusedAs[i].empty())
                found[i] = f.name + ": not refused as \"" + f.refusal + "\"";
            else if (written)
                found[i] = f.name + ": refused, yet " + output + " was written";
            return;
        }
        if (!written) {
            found[i] = f.name + ": no " + output;
            return;
        }
        std::ifstream in(out / output, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        const test::ReadBack csv = test::readCsv(text.str());
        if (!csv.ok())
            found[i] = output + ": " + csv.error;
        else if (csv.rows != f.rows)
            found[i] = output + ": " + std::to_string(csv.rows.size()) + " rows, not the " +
                       std::to_string(f.rows.size()) + " expected, or other values";
    });
    for (size_t i = 0; i < plan.count; ++i) {
        if (!found[i].empty()) problems.push_back(found[i]);
        outputs.erase(outputOf[i]);
        if (!refusedAs[i].empty()) lines.erase(refusedAs[i]);
    }
    for (const std::string &extra : outputs) problems.push_back("an output of no input: " + extra);
    for (const std::string &line : lines) problems.push_back("a message of no bad file: " + line);
    return problems;
}

} // namespace fcdb::clitest

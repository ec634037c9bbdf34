#include "Blocks.h"

// The coded-text rule (what each character costs of its entry's count) is
// the format's, the filter's own.
#include "fcdbformat/CodedText.h"

#include <algorithm>

namespace fcdb::host::repair {

BlockFile::BlockFile(std::span<const uint8_t> bytes) : bytes_(bytes) {
    const size_t whole = bytes.size() / layout::kBlockSize;
    blocks_ = static_cast<int32_t>(std::min<size_t>(whole, layout::kReachableBlocks));
}

uint16_t BlockFile::headerWord(int32_t offset) const {
    const size_t at = static_cast<size_t>(offset);
    if (at + 1 >= bytes_.size()) return layout::kNoBlockWord;
    return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

namespace {

// Passes over `units` units of coded text; false when the text reaches past
// the data, or into padding: a character byte of 0 is never typed text. A
// character is always taken whole, as the filter takes it.
bool skipText(DataBytes &data, int16_t units, bool version3) {
    while (units > 0) {
        // Plain characters (most of any text) a block's run at a time.
        const std::span<const uint8_t> run = data.inBlock();
        if (run.empty()) return false;
        size_t i = 0;
        for (; i < run.size() && units > 0 && run[i] < layout::kAttributedFrom; ++i) {
            if (run[i] == 0) return false;
            units = static_cast<int16_t>(units - (run[i] == layout::kLineEnd && version3 ? 2 : 1));
        }
        data.take(i);
        if (units <= 0 || i == run.size()) continue;
        const int first = data.next();
        if (first <= 0) return false;
        bool past = false;
        format::codedCharAfter(first, [&] {
            const int b = data.next();
            past = past || b < 0;
            return b & 0xFF;
        }, version3, units);
        if (past) return false;
    }
    return true;
}

// The filter counts version 2 fields in a signed 16-bit number.
constexpr int32_t kMostFieldsCounted = 32768;

} // namespace

EntryCheck checkEntries(DataBytes data, bool version3, int32_t fields) {
    EntryCheck check;
    for (int32_t i = 0; fields < 0 || i < fields; ++i) {
        const int high = data.next();
        const int low = high < 0 ? -1 : data.next();
        if (low < 0) {
            // Version 3 would read the next block's bytes as this length;
            // version 2 reads no length past its chain: this value and every
            // later one are empty.
            check.fits = !version3;
            check.counted = i;
            return check;
        }
        const auto length = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
        if (fields < 0 && (length < 1 || i == kMostFieldsCounted)) {
            check.counted = i;
            break;
        }
        if (length > 0 && !skipText(data, length, version3)) return check;
    }
    // After the values, whole entries only: padding, or entries of fields a
    // version 2 count did not reach. A last lone byte must be padding.
    for (;;) {
        // Runs of zeros (empty entries, two bytes each) a block at a time.
        const std::span<const uint8_t> run = data.inBlock();
        size_t zeros = 0;
        while (zeros < run.size() && run[zeros] == 0) ++zeros;
        data.take(zeros & ~size_t{1});
        if (zeros >= 2) continue;
        const int high = data.next();
        if (high < 0) break;
        const int low = data.next();
        if (low < 0) {
            if (high != 0) return check;
            break;
        }
        if (high != 0 || low != 0) check.padded = false;
        const auto length = static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
        if (length > 0 && !skipText(data, length, version3)) return check;
    }
    check.fits = true;
    return check;
}

std::string describeBlocks(const std::vector<int32_t> &blocks) {
    std::vector<int32_t> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string ranges;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        if (!ranges.empty()) ranges += ", ";
        ranges += std::to_string(sorted[i]);
        if (j > i) ranges += "-" + std::to_string(sorted[j]);
        i = j + 1;
    }
    return (sorted.size() == 1 ? "block " : "blocks ") + ranges;
}

std::string describeBlockNumber(int16_t b) {
    return b == layout::kNoBlock ? "no block" : "block " + std::to_string(static_cast<uint16_t>(b));
}

std::string describeRebuiltNames(uint32_t fields) {
    if (fields == 0) return "the database has no fields";
    if (fields == 1) return "the field is named field_1";
    return "the fields are named field_1 to field_" + std::to_string(fields);
}

} // namespace fcdb::host::repair

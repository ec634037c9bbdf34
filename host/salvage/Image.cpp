// Writing the image of a plan: the file's own header and blocks, copied, with
// the header words, kind bytes, run lengths and links set so that they agree
// with what was kept; a rebuilt form where the form was lost.
#include "Blocks.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fcdb::host::repair {
namespace {

using Block = std::array<uint8_t, layout::kBlockSize>;
constexpr int32_t kHeaderBlocksV3 = layout::kFirstDataBlockV3;
constexpr int32_t kHeaderBlocksV2 = layout::kFirstDataBlockV2;

// The data of a rebuilt form: one item per field, its name field_<n> in
// marked characters.
std::vector<uint8_t> rebuiltFormData(uint32_t fields) {
    std::vector<uint8_t> data;
    for (uint32_t i = 1; i <= fields; ++i) {
        const std::string name = "field_" + std::to_string(i);
        const auto units = static_cast<uint16_t>(2 * name.size());
        data.push_back(static_cast<uint8_t>(units >> 8));
        data.push_back(static_cast<uint8_t>(units & 0xFF));
        for (char ch : name) {
            data.push_back(static_cast<uint8_t>(ch | layout::kAttributedFrom));   // an attributed byte, then its attribute
            data.push_back(layout::kAttrMarked);
        }
    }
    return data;
}

// Blocks holding `data`: the first block's from `start`, every further
// block's from byte 2; at least one block.
std::vector<Block> spread(const std::vector<uint8_t> &data, int start) {
    std::vector<Block> blocks(1, Block{});
    int at = start;
    for (uint8_t b : data) {
        if (at == layout::kBlockSize) {
            blocks.emplace_back();
            at = layout::kBlockDataStart;
        }
        blocks.back()[at++] = b;
    }
    return blocks;
}

std::vector<Block> copied(const BlockFile &file, const std::vector<int32_t> &blocks) {
    std::vector<Block> out(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i) std::memcpy(out[i].data(), file.block(blocks[i]), layout::kBlockSize);
    return out;
}

void putWord(uint8_t *at, uint16_t w) {
    at[0] = static_cast<uint8_t>(w & 0xFF);
    at[1] = static_cast<uint8_t>(w >> 8);
}

// The image: the file's first header blocks (zeros where it is shorter),
// then blocks appended one after another.
class Image {
public:
    Image(const BlockFile &file, int32_t headerBlocks) : bytes_(static_cast<size_t>(headerBlocks) * layout::kBlockSize, 0) {
        const size_t n = std::min(bytes_.size(), file.bytes().size());
        std::memcpy(bytes_.data(), file.bytes().data(), n);
    }
    int32_t blocks() const { return static_cast<int32_t>(bytes_.size() / layout::kBlockSize); }
    int32_t append(const Block &b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return blocks() - 1;
    }
    uint8_t *block(int32_t b) { return bytes_.data() + static_cast<size_t>(b) * layout::kBlockSize; }
    void setHeaderWord(int32_t offset, uint16_t w) { putWord(bytes_.data() + offset, w); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// The form's blocks, copied or rebuilt.
std::vector<Block> formBlocks(const BlockFile &file, const Plan &plan, int start) {
    return plan.form.empty() ? spread(rebuiltFormData(plan.fields), start) : copied(file, plan.form);
}

// Keeps the records that fit within the blocks that numbers reach after
// `fixed` blocks of header, form and field definitions; the last ones that do
// not are lost (NoRoom).
void keepWhatFits(Plan &plan, SalvageReport &report, size_t fixed) {
    size_t total = fixed;
    for (const PlannedRecord &r : plan.records) total += r.blocks.size();
    while (total > static_cast<size_t>(layout::kReachableBlocks) && !plan.records.empty()) {
        total -= plan.records.back().blocks.size();
        report.lost.push_back({plan.records.back().number, plan.records.back().blocks, Loss::NoRoom});
        plan.records.pop_back();
        report.kept.pop_back();
    }
    if (total > static_cast<size_t>(layout::kReachableBlocks)) report.kept.clear();
}

} // namespace

std::vector<uint8_t> writeVersion3(const BlockFile &file, Plan &plan, SalvageReport &report) {
    const std::vector<Block> form = formBlocks(file, plan, layout::kFormDataStart);
    keepWhatFits(plan, report, kHeaderBlocksV3 + form.size() + plan.fieldDefs.size());
    if (plan.records.empty()) return {};

    Image image(file, kHeaderBlocksV3);
    auto run = [&](uint8_t type, const std::vector<Block> &blocks) {
        const int32_t first = image.blocks();
        for (size_t i = 0; i < blocks.size(); ++i) {
            uint8_t *b = image.block(image.append(blocks[i]));
            b[layout::kKindAt] = static_cast<uint8_t>(i == 0 ? layout::kRunStart + type : type);
            if (i == 0) putWord(b + layout::kRunLengthAt, static_cast<uint16_t>(blocks.size()));
        }
        return static_cast<uint16_t>(first);
    };
    image.setHeaderWord(layout::kHdrFormBlock, run(layout::kTypeForm, form));
    image.setHeaderWord(layout::kHdrFieldDefBlock,
                        plan.fieldDefs.empty() ? layout::kNoBlockWord : run(layout::kTypeFieldDef, copied(file, plan.fieldDefs)));
    for (const PlannedRecord &r : plan.records) run(layout::kTypeRecord, copied(file, r.blocks));
    image.setHeaderWord(layout::kHdrBlockWord, static_cast<uint16_t>(image.blocks() - 1));
    image.setHeaderWord(layout::kHdrRecordCount, static_cast<uint16_t>(plan.records.size()));
    image.setHeaderWord(layout::kHdrFieldCount, static_cast<uint16_t>(plan.fields));
    return image.take();
}

std::vector<uint8_t> writeVersion2(const BlockFile &file, Plan &plan, SalvageReport &report) {
    const std::vector<Block> form = formBlocks(file, plan, layout::kFormDataStart);
    keepWhatFits(plan, report, kHeaderBlocksV2 + form.size());
    if (plan.records.empty()) return {};

    Image image(file, kHeaderBlocksV2);
    auto chain = [&](const std::vector<Block> &blocks) {
        const int32_t first = image.blocks();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const int32_t b = image.append(blocks[i]);
            putWord(image.block(b) + layout::kLinkAt, i + 1 < blocks.size() ? static_cast<uint16_t>(b + 1) : layout::kNoBlockWord);
        }
        return first;
    };
    image.setHeaderWord(layout::kHdrFormBlock, static_cast<uint16_t>(chain(form)));
    std::vector<int32_t> heads;
    for (const PlannedRecord &r : plan.records) heads.push_back(chain(copied(file, r.blocks)));
    for (size_t i = 0; i < heads.size(); ++i)
        putWord(image.block(heads[i]) + layout::kNextRecordAt,
                i + 1 < heads.size() ? static_cast<uint16_t>(heads[i + 1]) : layout::kNoBlockWord);
    image.setHeaderWord(layout::kHdrBlockWord, static_cast<uint16_t>(heads.front()));
    image.setHeaderWord(layout::kHdrRecordCount, static_cast<uint16_t>(plan.records.size()));
    return image.take();
}

} // namespace fcdb::host::repair

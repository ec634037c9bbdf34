#include "fcdbformat/Form.h"

#include "fcdbformat/FileKind.h"

#include <algorithm>

namespace fcdb::format {
namespace {

int32_t wholeBlocks(std::span<const uint8_t> file) {
    return static_cast<int32_t>(std::min<size_t>(file.size() / layout::kBlockSize, layout::kReachableBlocks));
}

uint16_t wordAt(std::span<const uint8_t> file, size_t at) {
    return static_cast<uint16_t>(file[at] | (file[at + 1] << 8));
}

std::vector<int32_t> runBlocks(std::span<const uint8_t> file, int32_t blocks, int32_t first) {
    if (first < layout::kFirstDataBlockV3 || first >= blocks) return {};
    const size_t at = static_cast<size_t>(first) * layout::kBlockSize;
    if (file[at + layout::kKindAt] != layout::kKindFormStart) return {};
    const int32_t length = std::max<int32_t>(wordAt(file, at + layout::kRunLengthAt), 1);
    std::vector<int32_t> run{first};
    for (int32_t b = first + 1; b < first + length && b < blocks; ++b) {
        if (file[static_cast<size_t>(b) * layout::kBlockSize + layout::kKindAt] != layout::kTypeForm) break;
        run.push_back(b);
    }
    return run;
}

std::vector<int32_t> chainBlocks(std::span<const uint8_t> file, int32_t blocks, int32_t first) {
    std::vector<int32_t> chain;
    std::vector<bool> seen(static_cast<size_t>(std::max(blocks, 0)), false);
    for (int32_t b = first; b >= layout::kFirstDataBlockV2 && b < blocks && !seen[static_cast<size_t>(b)];) {
        seen[static_cast<size_t>(b)] = true;
        chain.push_back(b);
        b = static_cast<int16_t>(wordAt(file, static_cast<size_t>(b) * layout::kBlockSize + layout::kLinkAt));
    }
    return chain;
}

} // namespace

std::vector<int32_t> formBlocks(std::span<const uint8_t> file) {
    const FileKind kind = identify(file).kind;
    if ((kind != FileKind::DatabaseV3 && kind != FileKind::DatabaseV2) || file.size() < 2) return {};
    // Block numbers are signed words: from 0x8000 on, none.
    const int32_t first = static_cast<int16_t>(wordAt(file, layout::kHdrFormBlock));
    const int32_t blocks = wholeBlocks(file);
    return kind == FileKind::DatabaseV3 ? runBlocks(file, blocks, first) : chainBlocks(file, blocks, first);
}

std::string_view declaredTypeName(DeclaredType type) {
    switch (type) {
    case DeclaredType::Text: return "text";
    case DeclaredType::Numeric: return "numeric";
    case DeclaredType::Date: return "date";
    case DeclaredType::Time: return "time";
    case DeclaredType::YesNo: return "yesno";
    case DeclaredType::None: break;
    }
    return "none";
}

std::vector<DeclaredType> declaredTypes(std::span<const uint8_t> file) {
    const std::vector<int32_t> blocks = formBlocks(file);
    if (blocks.empty()) return {};
    const bool version3 = identify(file).kind == FileKind::DatabaseV3;
    // The form's data: the first block's from byte 8, every further block's from byte 2.
    size_t index = 0;
    int32_t offset = layout::kFormDataStart;
    const auto next = [&]() -> int {
        while (index < blocks.size()) {
            if (offset < layout::kBlockSize)
                return file[static_cast<size_t>(blocks[index]) * layout::kBlockSize + static_cast<size_t>(offset++)];
            ++index;
            offset = layout::kBlockDataStart;
        }
        return -1;
    };
    // Each field's last marked character: a type mark when it is 1 to 5.
    std::vector<int> last;
    const int32_t fields = walkFormFields(next, version3, [&](int32_t field, const CodedChar &c) {
        if (!c.isAttributed() || !(c.attr & layout::kAttrMarked)) return;
        if (c.attr & layout::kAttrExtraByte && c.extra >= 0 && (c.extra & layout::kExtraLinkMark)) return;
        if (static_cast<size_t>(field) >= last.size()) last.resize(static_cast<size_t>(field) + 1, 0);
        last[static_cast<size_t>(field)] = c.ch;
    });
    last.resize(static_cast<size_t>(fields), 0);
    std::vector<DeclaredType> types;
    for (const int ch : last)
        types.push_back(ch >= 1 && ch <= 5 ? static_cast<DeclaredType>(ch) : DeclaredType::None);
    return types;
}

} // namespace fcdb::format

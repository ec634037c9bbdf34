#include "fcdbformat/FileKind.h"

#include "fcdbformat/Layout.h"

#include <cstring>

namespace fcdb::format {
namespace {

static_assert(kNameFieldAt == static_cast<size_t>(layout::kHdrSignature));
static_assert(kNameFieldAt == static_cast<size_t>(layout::kHdrMarker) + 1);

// One name at the start of the name field: its kind, and the registry's
// identifier of the format it marks. The database's version follows its name
// (byte 17); the document's is part of it (the registry holds the earlier
// documents, with a blank after "GERBILDOC", as a format of their own). The
// spreadsheet's short name is taken with the blank after it. The graph's name
// is the registry's (we hold no graph), behind the same marker byte 12.
struct Signature {
    std::string_view name;
    FileKind kind;
    std::string_view puid;
};
constexpr Signature kDatabase{{layout::kSignature, sizeof layout::kSignature}, FileKind::DatabaseV2, "fmt/1284"};
constexpr Signature kOthers[] = {
    {"GERBILDOC3", FileKind::Document, "fmt/1283"},
    {"GERBILDOC ", FileKind::Document, "fmt/1282"},
    {"JED ", FileKind::Spreadsheet, ""},
    {"RABBITGRAPH", FileKind::Graph, "fmt/1285"},
};
static_assert(kNameFieldAt + kDatabase.name.size() == static_cast<size_t>(layout::kHdrVersion));

bool startsWith(std::span<const uint8_t> field, std::string_view name) {
    return field.size() >= name.size() && std::memcmp(field.data(), name.data(), name.size()) == 0;
}

} // namespace

Identity identify(std::span<const uint8_t> head) {
    if (head.size() <= kNameFieldAt || head[layout::kHdrMarker] != layout::kMarkerByte) return {};
    const std::span<const uint8_t> field = head.subspan(kNameFieldAt);
    // A database cut before its version byte is none.
    if (field.size() > kDatabase.name.size() && startsWith(field, kDatabase.name))
        return {head[layout::kHdrVersion] == layout::kVersion3Char ? FileKind::DatabaseV3 : FileKind::DatabaseV2,
                kDatabase.puid};
    for (const Signature &s : kOthers)
        if (startsWith(field, s.name)) return {s.kind, s.puid};
    return {};
}

std::string_view describe(FileKind kind) {
    switch (kind) {
    case FileKind::DatabaseV2:
    case FileKind::DatabaseV3: return "a First Choice database";
    case FileKind::Document: return "a First Choice document";
    case FileKind::Spreadsheet: return "a First Choice spreadsheet";
    case FileKind::Graph: return "a First Choice graph";
    case FileKind::Unknown: break;
    }
    return "a file of another kind";
}

std::string_view kindKey(FileKind kind) {
    switch (kind) {
    case FileKind::DatabaseV2:
    case FileKind::DatabaseV3: return "database";
    case FileKind::Document: return "document";
    case FileKind::Spreadsheet: return "spreadsheet";
    case FileKind::Graph: return "graph";
    case FileKind::Unknown: break;
    }
    return "unknown";
}

int databaseVersion(FileKind kind) {
    return kind == FileKind::DatabaseV3 ? 3 : kind == FileKind::DatabaseV2 ? 2 : 0;
}

std::string_view databasePuid() { return kDatabase.puid; }

} // namespace fcdb::format

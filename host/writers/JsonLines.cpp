// JSON Lines: one JSON object per record.
#include "LineWriter.h"

#include <nlohmann/json.hpp>

namespace fcdb::host {
namespace {

// A string as nlohmann::json writes it (UTF-8 as it is, control characters,
// quotes and backslashes escaped, invalid UTF-8 replaced): text that needs
// none of that by hand, the rest by the library.
void appendJson(Buffer &out, std::string_view s) {
    if (bytes::anyControlOr<bytes::Fastest, '"', '\\'>(s) || (bytes::anyAbove7F(s) && !wellFormedUtf8(s))) {
        out.append(nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        return;
    }
    out.push('"');
    out.append(s);
    out.push('"');
}

// One JSON object per record, keys in field order; in typed columns numbers
// and booleans as JSON's own, dates as ISO text, empty values as null. Each
// line is what nlohmann::ordered_json writes for the object (the keys are
// unique), made here member by member: the library's ordered object finds
// each key by a linear search, which makes a record of many fields cost the
// square of their number.
class JsonlWriter : public LineWriter {
public:
    using LineWriter::LineWriter;
    bool begin(const TableHead &head) override {
        members_.clear();
        for (const Column &c : head.columns) {
            Buffer member;
            appendJson(member, c.key);
            member.push(':');
            members_.emplace_back(member.view());
        }
        takeTypes(head);
        return true;
    }
    bool row(Values values) override {
        Buffer &line = text();
        line.push('{');
        for (size_t i = 0; i < values.size() && i < members_.size(); ++i) {
            if (i > 0) line.push(',');
            line.append(members_[i]);
            if (typeOf(i).kind == ValueKind::Text) {   // every value text, an empty one too
                appendJson(line, values[i]);
                continue;
            }
            const TypedValue v = typedValue(typeOf(i), values[i]);
            switch (v.kind) {
            case TypedValue::Kind::Empty: line.append("null"); break;
            case TypedValue::Kind::Text: appendJson(line, values[i]); break;
            case TypedValue::Kind::Integer: line.append(std::to_string(v.integer)); break;
            case TypedValue::Kind::Real: line.append(nlohmann::json(v.real).dump()); break;
            case TypedValue::Kind::Date: appendJson(line, v.plain); break;
            case TypedValue::Kind::Boolean: line.append(v.boolean ? "true" : "false"); break;
            }
        }
        line.append("}\n");
        return endLine();
    }

private:
    std::vector<std::string> members_;   // per column: its key as JSON, and the colon
};


} // namespace

std::unique_ptr<Writer> makeJsonlWriter(std::FILE *out) { return std::make_unique<JsonlWriter>(out, false); }

} // namespace fcdb::host

// Hand-written expectations for the content output, in the words of the
// shared recorder: each expected call is described as describe(OutEvent)
// describes a recorded one, so whole event streams compare as string lists
// and a mismatch prints readable lines.
#ifndef FCDB_TEST_OUTPUT_OUTPUTEXPECT_H
#define FCDB_TEST_OUTPUT_OUTPUTEXPECT_H

#include "DbBuilder.h"
#include "TestHost.h"

#include <string>
#include <utility>
#include <vector>

namespace fcdb::test::expect {

using Events = std::vector<std::string>;

inline std::string call(OutEvent::Kind kind, std::vector<int64_t> args = {}, std::string text = {},
                        uint32_t width = 0) {
    OutEvent e{kind, std::move(args), std::move(text), {}};
    e.desc.displayWidth = width;
    return describe(e);
}

inline std::string sectionKind() { return call(OutEvent::SectionKind, {2, 0, 0}); }
inline std::string sectionSetting() { return call(OutEvent::SectionSetting, {84, 2415020, 1, 0}); }
inline std::string beginFields() { return call(OutEvent::BeginFields); }
inline std::string endFields() { return call(OutEvent::EndFields); }
inline std::string fieldDef(const std::string &name, uint32_t width) { return call(OutEvent::FieldDef, {}, name, width); }

// SoFieldText / SoFieldTextMore with the chunk, its length and the more flag.
inline std::string text(const std::string &chunk, int more = 0) {
    return call(OutEvent::FieldText, {static_cast<int64_t>(chunk.size()), more}, chunk);
}
inline std::string textMore(const std::string &chunk, int more) {
    return call(OutEvent::FieldTextMore, {static_cast<int64_t>(chunk.size()), more}, chunk);
}

inline std::string recordBreak(uint32_t position) { return call(OutEvent::Break, {BREAK_END_OF_RECORD, position}); }
inline std::string endOfData() { return call(OutEvent::Break, {BREAK_END_OF_DATA, 0}); }

// The section as a whole: announcements, one description per field, end.
inline Events section(const std::vector<RecordedField> &fields) {
    Events e{sectionKind(), sectionSetting(), beginFields()};
    for (const RecordedField &f : fields) e.push_back(fieldDef(f.name, f.width));
    e.push_back(endFields());
    return e;
}

inline Events &operator+=(Events &a, const Events &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Events described(const std::vector<OutEvent> &events) {
    Events out;
    for (const OutEvent &e : events) out.push_back(describe(e));
    return out;
}

// (length, more flag) of every chunk, grouped by field and by record: one
// entry per record break, as OutputRecorder::records() groups the texts.
using Chunks = std::vector<std::pair<int, int>>;
inline std::vector<std::vector<Chunks>> chunksByRecord(const std::vector<OutEvent> &events) {
    std::vector<std::vector<Chunks>> out;
    std::vector<Chunks> current;
    for (const OutEvent &e : events) {
        if (e.kind == OutEvent::FieldText) {
            current.push_back({{static_cast<int>(e.args[0]), static_cast<int>(e.args[1])}});
        } else if (e.kind == OutEvent::FieldTextMore) {
            if (current.empty()) current.emplace_back();
            current.back().push_back({static_cast<int>(e.args[0]), static_cast<int>(e.args[1])});
        } else if (e.kind == OutEvent::Break) {
            if (e.args[0] == BREAK_END_OF_RECORD) out.push_back(current);
            current.clear();
        }
    }
    return out;
}

} // namespace fcdb::test::expect

#endif

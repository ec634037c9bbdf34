#include "fcdbhost/Events.h"

namespace fcdb::host {

const char *eventCodeName(EventCode code) {
    switch (code) {
    case EventCode::RecordsRead: return "records-read";
    case EventCode::FilesDone: return "files-done";
    case EventCode::BeyondReach: return "beyond-reach";
    case EventCode::ValueAtLimit: return "value-at-limit";
    case EventCode::SalvageWarning: return "salvage-warning";
    case EventCode::Salvaged: return "salvaged";
    case EventCode::NotADatabase: return "not-a-database";
    case EventCode::RuledOut: return "ruled-out";
    case EventCode::NothingSalvaged: return "nothing-salvaged";
    case EventCode::SalvageRefused: return "salvage-refused";
    case EventCode::OtherKind: return "other-kind";
    case EventCode::Damaged: return "damaged";
    case EventCode::CannotRead: return "cannot-read";
    case EventCode::FilterFailed: return "filter-failed";
    case EventCode::OutputExists: return "output-exists";
    case EventCode::OverwritesInput: return "overwrites-input";
    case EventCode::NotAFile: return "not-a-file";
    case EventCode::CannotCreate: return "cannot-create";
    case EventCode::CannotWrite: return "cannot-write";
    case EventCode::SameOutput: return "same-output";
    case EventCode::NothingConverted: return "nothing-converted";
    case EventCode::NoSuchColumn: return "no-such-column";
    case EventCode::Stopped: return "stopped";
    case EventCode::Internal: return "internal";
    case EventCode::OutputWritten: return "output-written";
    case EventCode::DatabaseDescribed: return "described";
    }
    return "unknown";
}

std::string Event::value(const std::string &name) const {
    for (const auto &[n, v] : values)
        if (n == name) return v;
    return {};
}

void EventLog::event(const Event &e) {
    if (e.kind == EventKind::Progress) return;
    events.push_back(e);
    events.back().description = nullptr;
}

} // namespace fcdb::host

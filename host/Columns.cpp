#include "fcdbhost/Columns.h"

namespace fcdb::host {
namespace {

std::string folded(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

} // namespace

std::string claimName(const std::string &wanted, std::unordered_set<std::string> &taken) {
    std::string name = wanted;
    for (size_t n = 2; taken.contains(folded(name)); ++n) name = wanted + "_" + std::to_string(n);
    taken.insert(folded(name));
    return name;
}

std::vector<std::string> uniqueKeys(const std::vector<std::string> &names) {
    // First appearances of non-empty names keep their name, so a later
    // generated key never takes a name the database itself uses.
    std::unordered_set<std::string> taken;
    std::vector<bool> keepsName(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty()) keepsName[i] = taken.insert(folded(names[i])).second;

    std::vector<std::string> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (keepsName[i]) {
            keys[i] = names[i];
            continue;
        }
        // A repeated name is taken already, so it goes straight to <name>_2.
        keys[i] = claimName(names[i].empty() ? "field_" + std::to_string(i + 1) : names[i], taken);
    }
    return keys;
}

} // namespace fcdb::host

#include "fcdbhost/Columns.h"

#include <unordered_map>

namespace fcdb::host {
namespace {

std::string folded(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The first of wanted, wanted_<n>, wanted_<n + 1>, ... that is not taken;
// `n` is left at the first number not tried.
std::string claim(const std::string &wanted, std::unordered_set<std::string> &taken, size_t &n) {
    std::string name = wanted;
    while (taken.contains(folded(name))) name = wanted + "_" + std::to_string(n++);
    taken.insert(folded(name));
    return name;
}

} // namespace

std::string claimName(const std::string &wanted, std::unordered_set<std::string> &taken) {
    size_t n = 2;
    return claim(wanted, taken, n);
}

std::vector<std::string> uniqueKeys(const std::vector<std::string> &names) {
    // First appearances of non-empty names keep their name, so a later
    // generated key never takes a name the database itself uses.
    std::unordered_set<std::string> taken;
    std::vector<bool> keepsName(names.size(), false);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].empty()) keepsName[i] = taken.insert(folded(names[i])).second;

    // A number below the one noted for a name was taken when it was tried,
    // and stays taken: each repeat goes on from where the last one stopped,
    // not from 2 again (which made many repeats cost the square of their
    // number).
    std::unordered_map<std::string, size_t> nextNumber;
    std::vector<std::string> keys(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (keepsName[i]) {
            keys[i] = names[i];
            continue;
        }
        // A repeated name is taken already, so it goes straight to <name>_2.
        const std::string wanted = names[i].empty() ? "field_" + std::to_string(i + 1) : names[i];
        keys[i] = claim(wanted, taken, nextNumber.try_emplace(folded(wanted), 2).first->second);
    }
    return keys;
}

} // namespace fcdb::host

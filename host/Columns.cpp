#include "fcdbhost/Columns.h"

#include <algorithm>
#include <unordered_map>

namespace fcdb::host {
std::string lowerAscii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

namespace {

std::string folded(std::string s) { return lowerAscii(std::move(s)); }

// The first `chars` UTF-8 characters of `s`.
std::string cut(const std::string &s, size_t chars) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == chars) return s.substr(0, i);
    return s;
}

// The first of wanted, wanted_<n>, wanted_<n + 1>, ... (each cut to
// `longest` characters with its suffix) that is not taken; `n` is left at
// the first number not tried.
std::string claim(const std::string &wanted, std::unordered_set<std::string> &taken, size_t longest, size_t &n) {
    std::string name = cut(wanted, longest);
    while (taken.contains(folded(name))) {
        const std::string suffix = "_" + std::to_string(n++);
        name = cut(wanted, longest == std::string::npos ? longest : longest - std::min(longest, suffix.size())) + suffix;
    }
    taken.insert(folded(name));
    return name;
}

} // namespace

size_t characterCount(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

size_t utf8SequenceAt(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;   // where the second byte may lie
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    } else {
        return 0;
    }
    if (s.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
    return length;
}

bool wellFormedUtf8(std::string_view s) {
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = utf8SequenceAt(s, i)) == 0) return false;
    return true;
}

std::string printableName(std::string_view s, char with) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8SequenceAt(s, i);
        const auto c = static_cast<unsigned char>(s[i]);
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
            out += with;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string claimName(const std::string &wanted, std::unordered_set<std::string> &taken, size_t longest) {
    size_t n = 2;
    return claim(wanted, taken, longest, n);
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
        keys[i] = claim(wanted, taken, std::string::npos, nextNumber.try_emplace(folded(wanted), 2).first->second);
    }
    return keys;
}

std::vector<format::DeclaredType> declaredOf(const std::vector<Column> &columns) {
    std::vector<format::DeclaredType> declared;
    for (const Column &c : columns) declared.push_back(c.declared);
    return declared;
}

} // namespace fcdb::host

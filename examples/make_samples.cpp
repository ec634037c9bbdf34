// Writes the sample databases described in samples.json with the test
// database builder.
//
//   make_samples DESCRIPTION FOLDER
#include "DbBuilder.h"

#include <nlohmann/json.hpp>

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;
using fcdb::test::Db;
using fcdb::test::Entry;

// The mark the program puts after a field's name for the type the user
// assigned it, by the name fcdb info gives the type (0: none).
uint8_t typeMark(const std::string &declared) {
    const char *names[] = {"text", "numeric", "date", "time", "yesno"};
    for (uint8_t i = 0; i < 5; ++i)
        if (declared == names[i]) return static_cast<uint8_t>(0x81 + i);
    if (declared == "none") return 0;
    throw std::runtime_error("no declared type " + declared);
}

// Code page 437 bytes of UTF-8 text.
std::string cp437(const std::string &utf8) {
    iconv_t cd = iconv_open("CP437", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot write code page 437");
    std::string in = utf8, out(utf8.size(), '\0');
    char *inPtr = in.data(), *outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("not in code page 437: " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

// A value: a string, or a list of strings joined as they stand.
std::string valueText(const json &v) {
    if (v.is_string()) return v.get<std::string>();
    std::string joined;
    for (const json &part : v) joined += part.get<std::string>();
    return joined;
}

Db describe(const json &d) {
    const int layout = d.at("layout").get<int>();
    std::vector<std::string> names;
    std::vector<Entry> widths;
    // "declared": the field's name ends with the mark of that type.
    std::vector<Entry> form;
    bool declared = false;
    for (const json &f : d.at("fields")) {
        names.push_back(cp437(f.at("name").get<std::string>()));
        if (f.contains("width")) widths.emplace_back("W" + std::to_string(f.at("width").get<int>()));
        const uint8_t mark = typeMark(f.value("declared", "none"));
        declared = declared || mark != 0;
        form.push_back(fcdb::test::typedLabelItem(names.back(), mark));
    }
    Db db = layout == 3 ? Db::v3(names) : Db::v2(names);
    if (declared) {
        db.form(form);
        if (layout == 3) db.fieldCount(static_cast<uint16_t>(names.size()));
    }
    if (layout == 3 && !widths.empty()) db.fieldDefs(widths);
    for (const json &r : d.at("records")) {
        std::vector<Entry> values;
        for (const json &v : r) values.emplace_back(cp437(valueText(v)));
        if (values.size() != names.size()) throw std::runtime_error("a record without a value for every field");
        db.record(values);
    }
    return db;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_samples DESCRIPTION FOLDER\n");
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const json description = json::parse(in);
        for (const json &d : description.at("databases")) {
            const std::string file = std::string(argv[2]) + "/" + d.at("file").get<std::string>();
            const std::vector<uint8_t> bytes = describe(d).build().bytes;
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) throw std::runtime_error("cannot write " + file);
            std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}

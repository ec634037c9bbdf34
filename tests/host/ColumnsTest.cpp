// Unique keys for field names: each row a list of names and the keys fcdb
// gives them.
#include "fcdbhost/Columns.h"

#include <gtest/gtest.h>

namespace fcdb::host {
namespace {

TEST(UniqueKeys, AreStableAndNeverCollide) {
    struct Case {
        const char *label;
        std::vector<std::string> names, keys;
    };
    const std::vector<Case> cases = {
        {"distinct names stay", {"Name", "City"}, {"Name", "City"}},
        {"empty names take their position", {"", "City", ""}, {"field_1", "City", "field_3"}},
        {"repeats are numbered from 2", {"Name", "Name", "Name"}, {"Name", "Name_2", "Name_3"}},
        {"case does not make names differ", {"Name", "NAME"}, {"Name", "NAME_2"}},
        {"a generated key skips a real name", {"Name", "Name", "Name_2"}, {"Name", "Name_3", "Name_2"}},
        {"an empty name skips a real field_n", {"", "field_1"}, {"field_1_2", "field_1"}},
        {"a later repeat of a real name_2", {"A_2", "A", "A"}, {"A_2", "A", "A_3"}},
        {"no names", {}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(uniqueKeys(c.names), c.keys) << c.label;
}

// A header can name 32,768 fields, and a form can give them all one name
// (in any case): each repeat takes the next free number, the real names
// among them kept.
TEST(UniqueKeys, NumberEveryRepeatOfAHeadersWorthOfFields) {
    std::vector<std::string> names(32768, "A");
    for (size_t i = 1; i < names.size(); i += 2) names[i] = "a";
    names[100] = "A_7";
    const std::vector<std::string> keys = uniqueKeys(names);
    EXPECT_EQ(keys[0], "A");
    EXPECT_EQ(keys[1], "a_2");
    EXPECT_EQ(keys[6], "A_8");   // A_7 is a real name
    EXPECT_EQ(keys[100], "A_7");
    EXPECT_EQ(keys.back(), "a_32768");
}

} // namespace
} // namespace fcdb::host

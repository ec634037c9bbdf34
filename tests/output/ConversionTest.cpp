// Whole databases converted through the public entry points and the shared
// test host, in both layouts.
#include "DbBuilder.h"
#include "TestHost.h"

#include <gtest/gtest.h>

namespace fcdb::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(Conversion, SmallDatabaseInBothLayouts) {
    for (Db db : {Db::v2({"Name", "City"}), Db::v3({"Name", "City"})}) {
        db.record({"Ann", "Oslo"}).record({"Bo", "Rome"}).record({"Cy", "Nice"});
        const Built f = db.build();
        SCOPED_TRACE("version " + std::to_string(f.layout.version));
        FilterSession s(f.bytes);
        ASSERT_TRUE(s.convert());
        EXPECT_EQ(s.out().fields(), (std::vector<RecordedField>{{"Name", 10}, {"City", 10}}));
        EXPECT_EQ(s.out().records(), (Rows{{"Ann", "Oslo"}, {"Bo", "Rome"}, {"Cy", "Nice"}}));
        EXPECT_TRUE(s.out().invariantViolations().empty());
        const auto breaks = s.out().breaks();
        ASSERT_EQ(breaks.size(), 4u);
        EXPECT_EQ(breaks.back(), std::make_pair(uint32_t{BREAK_END_OF_DATA}, uint32_t{0}));
        EXPECT_EQ(std::string(s.info().formatName), "First Choice (Database)");
    }
}

} // namespace
} // namespace fcdb::test

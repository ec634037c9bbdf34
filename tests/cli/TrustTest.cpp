// What the filter trusts the host checks: a header that counts other fields
// than the form names, a record whose entries reach past its own blocks. The
// filter would read other records' bytes (or the form's) as values; fcdb
// refuses the file with the reason, and --salvage gives the intact records.
#include "CliHarness.h"

#include <fstream>

namespace fcdb::clitest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

test::Built threeFields() {
    return test::Db::v3({"Name", "Town", "Notes"})
        .record({"Ann", "Oslo", "first"})
        .record({"Bo", "Rome", std::string(200, 'b')})
        .record({"Cy", "Lima", "third"})
        .build();
}

TEST_F(CliTest, AHeaderThatCountsOtherFieldsThanTheFormIsRefusedAndSalvaged) {
    const Rows whole = {{"Name", "Town", "Notes"}, {"Ann", "Oslo", "first"}, {"Bo", "Rome", std::string(200, 'b')},
                        {"Cy", "Lima", "third"}};
    for (const uint16_t count : {0, 2, 4, 40, 0x7FFF}) {
        SCOPED_TRACE(count);
        write("damaged.FOL", threeFields().setWord(22, count).bytes);
        const Result r = fcdb({"export", "damaged.FOL"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "fcdb: damaged.FOL: damaged where the filter trusts it: the header counts " +
                             std::to_string(count) + (count == 1 ? " field" : " fields") +
                             ", the form has 3; try --salvage: 3 of 3 records look intact\n");
        const Result s = fcdb({"export", "--salvage", "damaged.FOL"});
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(parseCsv(s.out), whole);
        EXPECT_NE(s.err.find("the header counts " + std::to_string(count) + " fields, the form has 3: the form's are read"),
                  std::string::npos)
            << s.err;
    }
    write("whole.FOL", threeFields().bytes);
    EXPECT_EQ(parseCsv(fcdb({"export", "whole.FOL"}).out), whole);
}

TEST_F(CliTest, ARecordWhoseEntriesReachIntoTheNextRecordIsRefused) {
    // The second value claims 300 units in a record of one block: read as the
    // header says, it would take the next record's bytes.
    test::Db db = test::Db::v3({"Name", "Notes"});
    db.record({"Ann", test::Entry::withLength(test::Coded::plain("short"), 300)}).record({"Bo", "next record's text"});
    write("reach.FOL", db.build().bytes);
    const Result r = fcdb({"export", "-f", "jsonl", "reach.FOL"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("fcdb: reach.FOL: damaged where the filter trusts it: the values of record 1 reach past its "
                          "own blocks (block ",
                          0),
              0u)
        << r.err;
    const Result s = fcdb({"export", "--salvage", "reach.FOL"});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(parseCsv(s.out), (Rows{{"Name", "Notes"}, {"Bo", "next record's text"}}));
}

// The program's own database with its field count damaged.
TEST_F(CliTest, ARealDatabaseWithADamagedFieldCountIsRefusedAndSalvaged) {
    const fs::path real = fs::path(FCDB_REALDB_DIR) / "CUST.FOL";
    if (!fs::exists(real)) GTEST_SKIP() << "no " << real;
    std::ifstream in(real, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    write("cust.FOL", bytes);
    const Result good = fcdb({"export", "cust.FOL"});
    ASSERT_EQ(good.status, 0) << good.err;
    for (const uint16_t count : {3, 5, 40, 0x7FFF}) {
        SCOPED_TRACE(count);
        std::vector<uint8_t> damaged = bytes;
        damaged[22] = static_cast<uint8_t>(count & 0xFF);
        damaged[23] = static_cast<uint8_t>(count >> 8);
        write("damaged.FOL", damaged);
        const Result r = fcdb({"export", "damaged.FOL"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(", the form has 4; try --salvage: 3 of 3 records look intact"), std::string::npos) << r.err;
        const Result s = fcdb({"export", "--salvage", "damaged.FOL"});
        EXPECT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, good.out);
    }
}

// A file far larger than any database is refused unread, whatever reads it:
// a sparse file of 1 GiB takes no memory and no time to turn down.
TEST_F(CliTest, AFileFarLargerThanAnyDatabaseIsRefusedUnread) {
    {
        std::ofstream big(dir_ / "huge.FOL", std::ios::binary);
        big.seekp((std::streamoff{1} << 30) - 1);
        big.put('\0');
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"export", "huge.FOL"},
          std::vector<std::string>{"export", "--salvage", "--report", "r.jsonl", "huge.FOL"},
          std::vector<std::string>{"info", "huge.FOL"}}) {
        SCOPED_TRACE(args[1]);
        const Result r = fcdb(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                  "fcdb: huge.FOL: 1024 MiB, far more than a database can be: its block numbers reach only 4 MiB; "
                  "nothing was read");
    }
}

} // namespace
} // namespace fcdb::clitest

// File names in any letters: a UTF-8 name becomes a path that names the
// file on disk by those letters and comes back unchanged, and openFile's
// "x" creates only a file that is not there (the output files' temporary
// names rely on EEXIST). On Windows this is where UTF-8 meets UTF-16.
#include "fcdbhost/Platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <random>
#include <set>

namespace fcdb::host {
namespace {

namespace fs = std::filesystem;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

TEST(FileNames, ReachTheDiskByTheirLetters) {
    const fs::path dir = fs::temp_directory_path() / ("fcdb-platform-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const std::set<std::string> names = {"plain.csv", "Zürich-Ærø.csv", "日本.sqlite", "with space.tsv"};
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const fs::path path = dir / pathFromUtf8(name);
        EXPECT_EQ(utf8FromPath(path.filename()), name);
        {
            File created(openFile(path, "wbx"), &std::fclose);
            ASSERT_TRUE(created);
            ASSERT_GE(std::fputs(name.c_str(), created.get()), 0);
        }
        errno = 0;
        File again(openFile(path, "wbx"), &std::fclose);
        EXPECT_FALSE(again);
        EXPECT_EQ(errno, EEXIST);
        File read(openFile(path, "rb"), &std::fclose);
        ASSERT_TRUE(read);
        char text[64] = {};
        EXPECT_EQ(std::string(text, std::fread(text, 1, sizeof text, read.get())), name);
    }
    std::set<std::string> listed;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) listed.insert(utf8FromPath(e.path().filename()));
    EXPECT_EQ(listed, names);
    fs::remove_all(dir);
}

} // namespace
} // namespace fcdb::host

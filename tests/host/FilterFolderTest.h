// A test with the filter loaded, the cp437 code page and a fresh folder of
// its own, removed afterwards.
#ifndef FCDB_TESTS_HOST_FILTERFOLDERTEST_H
#define FCDB_TESTS_HOST_FILTERFOLDERTEST_H

#include "fcdbhost/CodePage.h"
#include "fcdbhost/Filter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fcdb::host {

class FilterFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        filter_ = Filter::load(FCDB_FILTER_PATH, error);
        ASSERT_TRUE(filter_) << error;
        page_ = CodePage::named("cp437", error);
        ASSERT_TRUE(page_) << error;
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("fcdb-") + info->test_suite_name() + "-" + info->name() + "-" +
                std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Writes `bytes` into the folder as `name`; answers its path.
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }

    std::unique_ptr<Filter> filter_;
    std::optional<CodePage> page_;
    std::filesystem::path dir_;
};

} // namespace fcdb::host

#endif

#include "CliHarness.h"

#include "ReadBack.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fcdb::clitest {

namespace {
std::string convert(const std::string &text, const char *to, const char *from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv cannot convert to ") + to);
    std::string in = text;
    std::string out(in.size() * 4, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error(std::string("not convertible to ") + to + ": " + text);
    out.resize(out.size() - outLeft);
    return out;
}
} // namespace

std::string cp437(const std::string &utf8) { return convert(utf8, "CP437", "UTF-8"); }
std::string fromCp437(const std::string &bytes) { return convert(bytes, "UTF-8", "CP437"); }

// The text is UTF-8 of code points below 256: one or two bytes each.
std::string fromCodePoints(const std::string &codePoints) {
    std::string b;
    for (size_t i = 0; i < codePoints.size(); ++i) {
        const auto c = static_cast<unsigned char>(codePoints[i]);
        b += c < 0x80 ? static_cast<char>(c) : static_cast<char>(((c & 0x1F) << 6) | (codePoints[++i] & 0x3F));
    }
    return fromCp437(b);
}

std::vector<uint8_t> build(const Sample &s) {
    std::vector<std::string> names;
    for (const std::string &n : s.names) names.push_back(cp437(n));
    test::Db db = s.version3 ? test::Db::v3(names) : test::Db::v2(names);
    if (!s.widthMarks.empty()) {
        std::vector<test::Entry> defs(s.widthMarks.begin(), s.widthMarks.end());
        db.fieldDefs(defs);
    }
    for (const auto &record : s.typed) {
        std::vector<test::Entry> values;
        for (const std::string &v : record) values.emplace_back(cp437(v));
        db.record(values);
    }
    return db.build().bytes;
}

void CliTest::SetUp() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path root = fs::temp_directory_path() / ("fcdb-cli-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(root);
    dir_ = root / "work";
    io_ = root / "io";
    fs::create_directories(dir_);
    fs::create_directories(io_);
}

void CliTest::TearDown() {
    std::error_code ec;
    fs::remove_all(dir_.parent_path(), ec);
}

pid_t CliTest::start(const std::string &program, const std::vector<std::string> &args) const {
    const fs::path outFile = io_ / "stdout", errFile = io_ / "stderr";
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (std::string &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0 ||
            chdir(dir_.c_str()) != 0)
            _exit(127);
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    return pid;
}

Result CliTest::finish(pid_t pid) const {
    Result run;
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read(io_ / "stdout");
    run.err = read(io_ / "stderr");
    return run;
}

fs::path CliTest::write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    const fs::path file = dir_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
}

std::string CliTest::read(const fs::path &file) const {
    std::ifstream in(file.is_absolute() ? file : dir_ / file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> CliTest::listing(const fs::path &folder) const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder.empty() ? dir_ : dir_ / folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::vector<std::string>> parseCsv(const std::string &text) {
    test::ReadBack r = test::readCsv(text);
    EXPECT_TRUE(r.ok()) << r.error;
    return std::move(r.rows);
}

std::vector<std::vector<std::string>> splitLines(const std::string &text, char separator) {
    return test::readDelimited(text, separator).rows;
}

std::vector<std::vector<std::string>> sqliteRows(const fs::path &file, const std::string &sql) {
    test::ReadBack r = test::readSqlite(file.string(), sql);
    if (!r.ok()) ADD_FAILURE() << r.error;
    return std::move(r.rows);
}

} // namespace fcdb::clitest

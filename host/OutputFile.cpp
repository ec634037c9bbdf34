#include "fcdbhost/OutputFile.h"

#include "fcdbhost/Platform.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace fcdb::host {
namespace {

std::string randomTag() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string tag;
    uint64_t n = engine();
    for (int i = 0; i < 12; ++i, n >>= 4) tag += digits[n & 15];
    return tag;
}

} // namespace

std::filesystem::path directoryEntry(const std::filesystem::path &p) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    return (ec ? absolute.parent_path() : folder) / absolute.filename();
}

std::unique_ptr<OutputFile> OutputFile::create(const std::filesystem::path &target, std::string &error) {
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->target_ = target;
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A leading dot keeps it out of plain listings while it is written.
        out->temporary_ = folder / pathFromUtf8("." + utf8FromPath(target.filename()) + "." + randomTag() + ".tmp");
        errno = 0;
        out->stream_ = openFile(out->temporary_, "wbx");   // x: never an existing file
        if (out->stream_ != nullptr) return out;
        if (errno != EEXIST) break;
    }
    const int err = errno != 0 ? errno : EIO;
    out->temporary_.clear();
    error = std::string("cannot create a file in ") + (folder.empty() ? "." : utf8FromPath(folder)) + ": " +
            std::strerror(err);
    return nullptr;
}

OutputFile::~OutputFile() {
    closeStream();
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);
    }
}

void OutputFile::closeStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

bool OutputFile::commit(bool replace, std::string &error) {
    if (stream_ != nullptr) {
        errno = 0;
        bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        int err = errno;
        written = std::fclose(stream_) == 0 && written;
        stream_ = nullptr;
        if (err == 0) err = errno;
        if (!written) {
            error = "cannot write " + utf8FromPath(target_) + ": " + std::strerror(err != 0 ? err : EIO);
            return false;
        }
    }
    std::error_code ec;
    if (!replace && std::filesystem::exists(target_, ec)) {
        error = utf8FromPath(target_) + " exists; give --force to replace it";
        return false;
    }
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        error = "cannot rename the finished file to " + utf8FromPath(target_) + ": " + ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace fcdb::host

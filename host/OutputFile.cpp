#include "fcdbhost/OutputFile.h"

#include "fcdbhost/Platform.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fcdb::host {
namespace {

constexpr size_t kTagLength = 12;
constexpr std::string_view kSuffix = ".tmp";

std::string randomTag() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string tag;
    uint64_t n = engine();
    for (size_t i = 0; i < kTagLength; ++i, n >>= 4) tag += digits[n & 15];
    return tag;
}

// A leading dot keeps it out of plain listings while it is written.
std::string temporaryName(const std::string &target, const std::string &tag) {
    return "." + target + "." + tag + std::string(kSuffix);
}

// The target a temporary name stands for, or empty for any other name.
std::string targetOf(const std::string &name) {
    const size_t tail = 1 + kTagLength + kSuffix.size();   // ".<tag>.tmp"
    if (name.size() <= 1 + tail || name.front() != '.' || !name.ends_with(kSuffix)) return {};
    const size_t dot = name.size() - tail;
    if (name[dot] != '.') return {};
    for (size_t i = dot + 1; i <= dot + kTagLength; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return {};
    return name.substr(1, dot - 1);
}

#ifndef _WIN32
// Creates `path` and locks it. A later export's removeLeftovers may lock and
// remove it between the two steps: then it is not ours, and the caller
// tries another name.
int createHeld(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

// Removes a temporary file that no export holds: one that was killed let go
// of its lock when it died.
bool removeIfAbandoned(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool abandoned = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = abandoned && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}
#else
// Windows keeps a file that is open from being removed.
bool removeIfAbandoned(const std::filesystem::path &path) {
    std::error_code ec;
    return std::filesystem::remove(path, ec);
}
#endif

} // namespace

std::filesystem::path directoryEntry(const std::filesystem::path &p) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(p, ec);
    const std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), ec);
    return (ec ? absolute.parent_path() : folder) / absolute.filename();
}

OutputFile::Entry OutputFile::Entry::of(const std::filesystem::path &p, bool &exists) {
    Entry e;
#ifndef _WIN32
    struct stat st {};
    exists = ::stat(p.c_str(), &st) == 0;
    if (exists) {
        e.device = static_cast<uint64_t>(st.st_dev);
        e.inode = static_cast<uint64_t>(st.st_ino);
        return e;
    }
#else
    std::error_code ec;
    exists = std::filesystem::exists(p, ec);
#endif
    e.path = directoryEntry(p).string();
    return e;
}

OutputFile::Problem OutputFile::check(const std::filesystem::path &target, bool replace,
                                      const std::vector<Entry> &inputs, const std::vector<std::string> &inputNames) {
    Problem problem;
    const std::string name = utf8FromPath(target);
    bool exists = false;
    const Entry entry = Entry::of(target, exists);
    const std::string path = directoryEntry(target).string();   // once: a batch checks every output
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!(inputs[i] == entry) && path != inputs[i].path) continue;
        const std::string input = i < inputNames.size() ? inputNames[i] : name;
        return {EventCode::OverwritesInput, input, "the output " + name + " would overwrite the input " + input,
                {{"output", name}, {"input", input}}};
    }
    if (!exists) return problem;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(target, ec))
        return {EventCode::NotAFile, name, "exists and is not a regular file; it is never replaced",
                {{"output", name},
                 {"errno", std::to_string(std::filesystem::is_directory(target, ec) ? EISDIR : EEXIST)}}};
    if (!replace)
        return {EventCode::OutputExists, name, "exists", {{"output", name}, {"errno", std::to_string(EEXIST)}}};
    return problem;
}

namespace {

// Whatever writes into an output file hands the stream whole blocks (the
// text writers, 64 KiB at a time) or whole texts (the report log): a buffer
// of the stream's own would only split each of them into two system calls.
std::unique_ptr<OutputFile> unbuffered(std::unique_ptr<OutputFile> out) {
    std::setvbuf(out->stream(), nullptr, _IONBF, 0);
    return out;
}

} // namespace

std::unique_ptr<OutputFile> OutputFile::create(const std::filesystem::path &target, std::string &error,
                                               int *errorNumber) {
    std::unique_ptr<OutputFile> out(new OutputFile);
    out->target_ = target;
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        out->temporary_ = folder / pathFromUtf8(temporaryName(utf8FromPath(target.filename()), randomTag()));
        errno = 0;
#ifndef _WIN32
        out->held_ = createHeld(out->temporary_);
        const int streamFd = out->held_ >= 0 ? ::dup(out->held_) : -1;
        out->stream_ = streamFd >= 0 ? ::fdopen(streamFd, "wb") : nullptr;
        if (out->stream_ != nullptr) return unbuffered(std::move(out));
        if (streamFd >= 0) ::close(streamFd);
        if (out->held_ >= 0) {   // no stream: give the file back
            const int err = errno;
            ::unlink(out->temporary_.c_str());
            ::close(out->held_);
            out->held_ = -1;
            errno = err;
        }
#else
        out->stream_ = openFile(out->temporary_, "wbx");   // x: never an existing file
        if (out->stream_ != nullptr) return unbuffered(std::move(out));
#endif
        if (errno != EEXIST) break;
    }
    const int err = errno != 0 ? errno : EIO;
    if (errorNumber != nullptr) *errorNumber = err;
    out->temporary_.clear();
    error = std::string("cannot create a file in ") + (folder.empty() ? "." : utf8FromPath(folder)) + ": " +
            std::strerror(err);
    return nullptr;
}

size_t OutputFile::removeLeftovers(const std::filesystem::path &folder,
                                   const std::function<bool(const std::string &name)> &ours) {
    size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = utf8FromPath(it->path().filename());
        const std::string target = targetOf(name);
        if (!target.empty() && ours(target) && removeIfAbandoned(it->path())) ++removed;
    }
    return removed;
}

OutputFile::~OutputFile() {
    closeStream();
    if (!committed_ && !temporary_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temporary_, ec);   // still locked: nobody else takes it meanwhile
    }
#ifndef _WIN32
    if (held_ >= 0) ::close(held_);
#endif
}

void OutputFile::closeStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

bool OutputFile::commit(bool replace, Problem &problem) {
    const std::string name = utf8FromPath(target_);
    auto failed = [&](int err) {
        const int number = err != 0 ? err : EIO;
        problem = {EventCode::CannotWrite, name, std::string("cannot write ") + name + ": " + std::strerror(number),
                   {{"output", name}, {"errno", std::to_string(number)}}};
        return false;
    };
    auto exists = [&] {
        problem = {EventCode::OutputExists, name, "exists", {{"output", name}, {"errno", std::to_string(EEXIST)}}};
        return false;
    };
    if (stream_ != nullptr) {
        errno = 0;
        bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        int err = errno;
        written = std::fclose(stream_) == 0 && written;
        stream_ = nullptr;
        if (err == 0) err = errno;
        if (!written) return failed(err);
    }
#ifndef _WIN32
    struct stat old {};
    const bool replacing = replace && ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A replaced file keeps its permissions: a private file stays private.
    if (replacing && ::fchmod(held_, old.st_mode & 07777) != 0) return failed(errno);
    // The contents reach the disk before the name does: after a power cut
    // the target is the old file or the whole new one, never a file the
    // rename got to and the data did not.
    if (::fsync(held_) != 0) return failed(errno);
    if (!replace) {
        // A hard link is made only where no file of that name is: the test
        // and the making are one step.
        if (::link(temporary_.c_str(), target_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            committed_ = true;
            return true;
        }
        if (errno == EEXIST) return exists();
        // A file system without hard links: the test, then the rename.
    }
#endif
    std::error_code ec;
    if (!replace && std::filesystem::exists(target_, ec)) return exists();
    std::filesystem::rename(temporary_, target_, ec);
    if (ec) {
        problem = {EventCode::CannotWrite, name,
                   "cannot rename the finished file to " + name + ": " + ec.message(), {{"output", name}}};
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace fcdb::host

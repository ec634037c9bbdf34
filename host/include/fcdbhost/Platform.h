// The few things fcdb needs from the operating system that differ between
// POSIX and Windows: loading a shared library by path, finding our own
// executable, and file names.
//
// File names are UTF-8 in a std::string everywhere in the core, as the
// command line gives them (on Windows it converts its UTF-16 arguments):
// pathFromUtf8 and utf8FromPath convert at the edges, where a name becomes a
// std::filesystem::path or a path becomes a name in a message or for SQLite.
#ifndef FCDB_HOST_PLATFORM_H
#define FCDB_HOST_PLATFORM_H

#include <cstdio>
#include <filesystem>
#include <string>

namespace fcdb::host {

// A loaded shared library, unloaded when destroyed.
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    SharedLibrary &operator=(SharedLibrary &&other) noexcept;
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Loads the library at `path` (never searched for elsewhere). On failure
    // the result is empty and `error` tells why.
    static SharedLibrary open(const std::filesystem::path &path, std::string &error);

    explicit operator bool() const { return handle_ != nullptr; }
    // The address of an exported name, or null.
    void *symbol(const char *name) const;

private:
    void *handle_ = nullptr;
};

// The file name the filter library has on this system.
std::string filterLibraryFileName();

// The running executable's own path (empty when the system will not say).
std::filesystem::path executablePath();

std::filesystem::path pathFromUtf8(const std::string &name);
std::string utf8FromPath(const std::filesystem::path &path);

// std::fopen for a path of any letters. An "x" in `mode` ("wbx") opens only
// a file it creates (errno EEXIST when there is one).
std::FILE *openFile(const std::filesystem::path &path, const char *mode);

#if defined(_WIN32)
// UTF-16 as Windows gives it (the command line's arguments), as UTF-8.
std::string utf8FromWide(const wchar_t *text);
#endif

} // namespace fcdb::host

#endif

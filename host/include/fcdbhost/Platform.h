// The few things fcdb needs from the operating system that differ between
// POSIX and Windows: loading a shared library by path, finding our own
// executable, and asking whether standard error is a terminal.
#ifndef FCDB_HOST_PLATFORM_H
#define FCDB_HOST_PLATFORM_H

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

bool standardErrorIsTerminal();

} // namespace fcdb::host

#endif

#include "fcdbhost/Platform.h"

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

#include <cstdio>
#include <system_error>
#include <vector>

namespace fcdb::host {

#if defined(_WIN32)

SharedLibrary SharedLibrary::open(const std::filesystem::path &path, std::string &error) {
    SharedLibrary lib;
    lib.handle_ = reinterpret_cast<void *>(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (lib.handle_ == nullptr) error = std::system_category().message(static_cast<int>(GetLastError()));
    return lib;
}

void *SharedLibrary::symbol(const char *name) const {
    return handle_ ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

std::string filterLibraryFileName() { return "fcdbfilter.dll"; }

std::filesystem::path executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

bool standardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

#else

SharedLibrary SharedLibrary::open(const std::filesystem::path &path, std::string &error) {
    SharedLibrary lib;
    // A name without a slash would make dlopen search the system's library
    // folders; an absolute path loads exactly the file asked for.
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    lib.handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib.handle_ == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : "cannot be loaded";
    }
    return lib;
}

void *SharedLibrary::symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

SharedLibrary::~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

std::string filterLibraryFileName() { return "libfcdbfilter.so"; }

std::filesystem::path executablePath() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

#endif

SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept {
    if (this != &other) {
        SharedLibrary gone(std::move(*this));
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

} // namespace fcdb::host

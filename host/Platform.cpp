#include "fcdbhost/Platform.h"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

std::FILE *openFile(const std::filesystem::path &path, const char *mode) {
    if (std::strchr(mode, 'x') == nullptr) {
        const std::string narrow(mode);
        return _wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
    }
    // The C runtime's fopen may not know "x".
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE *file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}


std::string utf8FromWide(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(size) - 1);   // the terminating zero
    return utf8;
}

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

std::FILE *openFile(const std::filesystem::path &path, const char *mode) { return std::fopen(path.c_str(), mode); }

#endif

// Both ways without a conversion on POSIX, where names are bytes.
std::filesystem::path pathFromUtf8(const std::string &name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8FromPath(const std::filesystem::path &path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept {
    if (this != &other) {
        SharedLibrary gone(std::move(*this));
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

} // namespace fcdb::host

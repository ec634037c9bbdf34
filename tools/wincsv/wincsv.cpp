// wincsv: the smallest host of the filter, for Windows. Loads fcdbfilter.dll,
// takes the routine table from VwGetRtns and writes one database as CSV on
// standard output: a header row of the field names (made unique as fcdb does),
// then one row per record; values are the database's bytes as they are
// (no code page conversion), quoted as RFC 4180 says, rows end in CRLF.
//
//   wincsv [--filter LIBRARY] FILE
//
// Exit status: 0 converted; 1 bad arguments, the file or the filter cannot be
// loaded or read; 2 the filter refused the file (its answer is on stderr).
//
// The same source builds on Linux (dlopen, libfcdbfilter.so), so that the
// two platforms' output can be compared byte for byte.
#include "fcdbhost/Columns.h"
#include "fcdbfilter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <unistd.h>
#endif

namespace {

// The platform's part: where the program is, and VwGetRtns of the filter
// library at `path` (null with `error` set when it cannot be loaded, null with
// `error` empty when the library has no such entry point).
#if defined(_WIN32)
constexpr const char *kFilterName = "fcdbfilter.dll";

std::string directoryOfExecutable() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return {};
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

VwGetRtnsFn openFilter(const std::string &path, std::string &error) {
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return reinterpret_cast<VwGetRtnsFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "VwGetRtns")));
}
#else
constexpr const char *kFilterName = "libfcdbfilter.so";

std::string directoryOfExecutable() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
}

VwGetRtnsFn openFilter(const std::string &path, std::string &error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = dlerror();
        return nullptr;
    }
    return reinterpret_cast<VwGetRtnsFn>(dlsym(library, "VwGetRtns"));
}
#endif

// The file behind the stream; the filter hands back the HostIo, its first member.
struct FileIo {
    HostIo io;
    std::FILE *file;
    long size;
};

int32_t fileRead(HostIo *io, void *dest, uint32_t count, uint32_t *countRead) {
    auto *f = reinterpret_cast<FileIo *>(io);
    const size_t n = std::fread(dest, 1, count, f->file);
    *countRead = static_cast<uint32_t>(n);
    return n < count && std::ferror(f->file) ? 1 : 0;
}

// Seeks past the end, or to what stands for a negative offset, are refused.
int32_t fileSeek(HostIo *io, int32_t origin, uint32_t offset) {
    auto *f = reinterpret_cast<FileIo *>(io);
    if (origin != 0 || offset >= 0x80000000u || static_cast<long>(offset) > f->size) return 1;
    return std::fseek(f->file, static_cast<long>(offset), SEEK_SET) == 0 ? 0 : 1;
}

// What the output routines have received: the field names, then the record
// being delivered, value by value, chunk by chunk.
struct Table {
    std::vector<std::string> names;
    std::vector<std::string> values;
    std::string value;
    bool valueOpen = false;
    bool writeFailed = false;

    void finishValue() {
        values.push_back(std::move(value));
        value.clear();
        valueOpen = false;
    }
};

Table &table(void *user1) { return *static_cast<Table *>(user1); }

void writeRow(Table &t, const std::vector<std::string> &row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i > 0) line += ',';
        const std::string &v = row[i];
        if (v.find_first_of(",\"\r\n") == std::string::npos) {
            line += v;
            continue;
        }
        line += '"';
        for (char c : v) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    line += "\r\n";
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) t.writeFailed = true;
}

void onFieldDef(const FieldDesc *field, void *user1, void *) {
    table(user1).names.emplace_back(field->name, strnlen(field->name, sizeof field->name));
}

void onFieldText(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
    Table &t = table(user1);
    if (t.valueOpen) t.finishValue();   // a value whose last chunk never came
    t.value.assign(text, length);
    t.valueOpen = true;
    if (more != 1) t.finishValue();
}

void onFieldTextMore(const char *text, uint32_t length, uint32_t more, void *user1, void *) {
    Table &t = table(user1);
    t.value.append(text, length);
    t.valueOpen = true;
    if (more != 1) t.finishValue();
}

int32_t onBreak(uint32_t kind, uint32_t, void *user1, void *) {
    Table &t = table(user1);
    if (kind != BREAK_END_OF_RECORD) return 1;
    if (t.valueOpen) t.finishValue();
    t.values.resize(t.names.size());   // one value per field, whatever came
    writeRow(t, t.values);
    t.values.clear();
    return t.writeFailed ? 1 : 0;
}

template <typename Fn>
Fn slot(const FilterRoutines &routines, int index) {
    return reinterpret_cast<Fn>(routines.slot[index]);
}

template <typename Fn>
SoRoutine routine(Fn fn) {
    return reinterpret_cast<SoRoutine>(fn);
}

int usage() {
    std::fprintf(stderr, "usage: wincsv [--filter LIBRARY] FILE\n");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);   // CRLF and the value bytes as they are
#endif
    std::string filterPath = directoryOfExecutable() + kFilterName;
    const char *file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc)
            filterPath = argv[++i];
        else if (argv[i][0] == '-' || file != nullptr)
            return usage();
        else
            file = argv[i];
    }
    if (file == nullptr) return usage();

    std::string error;
    const VwGetRtnsFn getRtns = openFilter(filterPath, error);
    if (getRtns == nullptr) {
        if (error.empty()) error = filterPath + " does not export VwGetRtns";
        std::fprintf(stderr, "wincsv: %s\n", error.c_str());
        return 1;
    }
    FilterRoutines routines{};
    getRtns(&routines, 30);

    std::FILE *in = std::fopen(file, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "wincsv: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    FileIo io{{nullptr, &fileRead, nullptr, &fileSeek}, in, 0};
    if (std::fseek(in, 0, SEEK_END) == 0) io.size = std::ftell(in);
    std::rewind(in);
    HostStream stream{{nullptr, nullptr, nullptr}, &io.io};

    Table t;
    FilterProc *proc = slot<VwAllocProcFn>(routines, VWRTN_ALLOCPROC)();
    FilterLocal *local = nullptr;
    if (proc != nullptr) slot<VwLocalUpFn>(routines, VWRTN_LOCALUP)(&t, &local, proc, nullptr);
    if (local == nullptr) {
        std::fprintf(stderr, "wincsv: the filter could not get memory\n");
        return 1;
    }
    const auto setSoRtn = slot<VwSetSoRtnFn>(routines, VWRTN_SETSORTN);
    setSoRtn(SO_FIELDDEF, routine(&onFieldDef), proc);
    setSoRtn(SO_FIELDTEXT, routine(&onFieldText), proc);
    setSoRtn(SO_FIELDTEXTMORE, routine(&onFieldTextMore), proc);
    setSoRtn(SO_BREAK, routine(&onBreak), proc);
    slot<VwSetUserFn>(routines, VWRTN_SETUSER)(&t, nullptr, proc);

    StreamInfo info{};
    const int32_t opened = slot<VwStreamOpenFn>(routines, VWRTN_STREAMOPEN)(&stream, nullptr, nullptr, &info, proc);
    if (opened == 0) {
        slot<VwStreamSectionFn>(routines, VWRTN_STREAMSECTION)(&stream, proc);
        writeRow(t, fcdb::host::uniqueKeys(t.names));
        if (!t.writeFailed) slot<VwStreamReadFn>(routines, VWRTN_STREAMREAD)(&stream, proc);
        slot<VwStreamCloseFn>(routines, VWRTN_STREAMCLOSE)(&stream, proc);
    }
    void *hostWord = nullptr;
    slot<VwLocalDownFn>(routines, VWRTN_LOCALDOWN)(local, &hostWord);
    slot<VwFreeProcFn>(routines, VWRTN_FREEPROC)(proc);
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);

    if (readFailed) {
        std::fprintf(stderr, "wincsv: %s: read error\n", file);
        return 1;
    }
    if (opened != 0) {
        std::fprintf(stderr, "wincsv: %s: refused by the filter (answer %d)\n", file, static_cast<int>(opened));
        return 2;
    }
    if (t.writeFailed || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "wincsv: cannot write the output\n");
        return 1;
    }
    return 0;
}

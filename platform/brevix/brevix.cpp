#include "brevix.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {
constexpr uint32_t kMaxOptionSize = 64;

struct OptionTable {
    std::mutex lock;
    std::map<int32_t, std::vector<unsigned char>> values;
};

OptionTable &table() {
    static OptionTable t;
    return t;
}
} // namespace

extern "C" int32_t UTGetGlobalOption(int32_t option, void *answer, uint32_t *answerSize, void *) {
    OptionTable &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.values.find(option);
    if (it == t.values.end() || answerSize == nullptr) return 1;
    uint32_t n = static_cast<uint32_t>(it->second.size());
    if (n > *answerSize) n = *answerSize;
    if (n > 0 && answer != nullptr) std::memcpy(answer, it->second.data(), n);
    *answerSize = n;
    return 0;
}

extern "C" int32_t UTSetGlobalOption(int32_t option, const void *value, uint32_t size) {
    if (size > kMaxOptionSize || (size > 0 && value == nullptr)) return 1;
    OptionTable &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto *bytes = static_cast<const unsigned char *>(value);
    t.values[option].assign(bytes, bytes + size);
    return 0;
}

extern "C" void UTClearGlobalOptions(void) {
    OptionTable &t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.values.clear();
}

#include "BenchSupport.h"

namespace fcdb::bench {

// The output routines: each only takes note of its arguments. The names are
// what scripts/callgrind.sh looks for to count the host's share apart.
namespace sink {

Sink *of(void *user1) { return static_cast<Sink *>(user1); }

int32_t onBreak(uint32_t kind, uint32_t value, void *u1, void *) {
    Sink *s = of(u1);
    s->touched += value;
    if (kind == BREAK_END_OF_RECORD) {
        ++s->records;
        return 0;
    }
    ++s->ends;
    return 1;
}
void onFieldText(const char *text, uint32_t length, uint32_t more, void *u1, void *) {
    Sink *s = of(u1);
    s->chars += length;
    s->chunks += 1 + more;
    s->touched += reinterpret_cast<uintptr_t>(text);
}
void onFieldDef(const FieldDesc *field, void *u1, void *) {
    Sink *s = of(u1);
    ++s->fieldDefs;
    s->touched += field->displayWidth;
}
void onFields(void *u1, void *) { ++of(u1)->touched; }
void onSectionKind(int32_t kind, int32_t, int32_t, void *u1, void *) { of(u1)->touched += static_cast<uint32_t>(kind); }
void onSectionSetting(int32_t a, int32_t, int32_t, int32_t, void *u1, void *) { of(u1)->touched += static_cast<uint32_t>(a); }

} // namespace sink

BenchHost::BenchHost(const std::vector<uint8_t> &file) : io_(file) {
    io_.setLogging(false);
    proc_ = VwAllocProc();
    if (proc_ == nullptr) return;
    VwLocalUp(nullptr, &local_, proc_, nullptr);
    VwSetSoRtn(SO_BREAK, reinterpret_cast<SoRoutine>(&sink::onBreak), proc_);
    VwSetSoRtn(SO_FIELDTEXT, reinterpret_cast<SoRoutine>(&sink::onFieldText), proc_);
    VwSetSoRtn(SO_FIELDTEXTMORE, reinterpret_cast<SoRoutine>(&sink::onFieldText), proc_);
    VwSetSoRtn(SO_BEGINFIELDS, reinterpret_cast<SoRoutine>(&sink::onFields), proc_);
    VwSetSoRtn(SO_FIELDDEF, reinterpret_cast<SoRoutine>(&sink::onFieldDef), proc_);
    VwSetSoRtn(SO_ENDFIELDS, reinterpret_cast<SoRoutine>(&sink::onFields), proc_);
    VwSetSoRtn(SO_SECTIONKIND, reinterpret_cast<SoRoutine>(&sink::onSectionKind), proc_);
    VwSetSoRtn(SO_SECTIONSETTING, reinterpret_cast<SoRoutine>(&sink::onSectionSetting), proc_);
    VwSetUser(&sink_, nullptr, proc_);
}

BenchHost::~BenchHost() {
    if (local_ != nullptr) VwLocalDown(local_, nullptr);
    if (proc_ != nullptr) VwFreeProc(proc_);
}

int32_t BenchHost::open() { return VwStreamOpen(io_.stream(), nullptr, nullptr, &info_, proc_); }
int32_t BenchHost::section() { return VwStreamSection(io_.stream(), proc_); }
int32_t BenchHost::read() { return VwStreamRead(io_.stream(), proc_); }

bool BenchHost::convert() {
    if (open() != 0) return false;
    section();
    read();
    return true;
}

uint32_t floorPass(test::MemHostIo &io) {
    HostIo *h = io.io();
    h->seek(h, 0, 0);
    uint8_t buffer[512];
    uint32_t hash = 0;
    for (;;) {
        uint32_t got = 0;
        if (h->read(h, buffer, sizeof buffer, &got) != 0 || got == 0) break;
        for (uint32_t i = 0; i < got; ++i) hash = hash * 31 + buffer[i];
    }
    return hash;
}

} // namespace fcdb::bench

/* The smallest host of the filter, in C, built against an installed tree:
 * it links the library, reads a database file into memory, and prints the
 * format, each field's name and display width, and the number of records.
 *
 *   tiny_host FILE */
#include <fcdbfilter.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct MemIo {
    HostIo io; /* first, so that the HostIo the filter hands back is the whole record */
    unsigned char *bytes;
    uint32_t size, pos;
} MemIo;

static int32_t memRead(HostIo *io, void *dest, uint32_t count, uint32_t *countRead) {
    MemIo *m = (MemIo *)io;
    uint32_t n = m->pos < m->size ? m->size - m->pos : 0;
    if (n > count) n = count;
    memcpy(dest, m->bytes + m->pos, n);
    m->pos += n;
    *countRead = n;
    return 0;
}

static int32_t memSeek(HostIo *io, int32_t origin, uint32_t offset) {
    MemIo *m = (MemIo *)io;
    if (origin != 0 || offset > m->size) return 1;
    m->pos = offset;
    return 0;
}

static unsigned long records;

static void onFieldDef(const FieldDesc *field, void *user1, void *user2) {
    (void)user1, (void)user2;
    printf("field %.*s %u\n", (int)sizeof field->name, field->name, (unsigned)field->displayWidth);
}

/* Go on after each record; stop at the end of the data (the filter reports
 * it again for as long as the host answers anything but 1). */
static int32_t onBreak(uint32_t kind, uint32_t value, void *user1, void *user2) {
    (void)value, (void)user1, (void)user2;
    if (kind != BREAK_END_OF_RECORD) return 1;
    ++records;
    return 0;
}

int main(int argc, char **argv) {
    MemIo m = {{0, memRead, 0, memSeek}, 0, 0, 0};
    HostStream stream = {{0, 0, 0}, &m.io};
    StreamInfo info;
    FilterLocal *local = 0;
    FilterProc *proc;
    FILE *f;
    long size;
    int32_t opened;

    if (argc != 2 || !(f = fopen(argv[1], "rb"))) return 2;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    rewind(f);
    m.bytes = malloc(size > 0 ? (size_t)size : 1);
    m.size = (uint32_t)fread(m.bytes, 1, (size_t)size, f);
    fclose(f);

    proc = VwAllocProc();
    VwLocalUp(0, &local, proc, 0);
    VwSetSoRtn(SO_FIELDDEF, (SoRoutine)onFieldDef, proc);
    VwSetSoRtn(SO_BREAK, (SoRoutine)onBreak, proc);
    memset(&info, 0, sizeof info);
    opened = VwStreamOpen(&stream, 0, 0, &info, proc);
    if (opened == 0) {
        printf("format %s\n", info.formatName);
        VwStreamSection(&stream, proc);
        VwStreamRead(&stream, proc);
        printf("records %lu\n", records);
    } else {
        printf("refused %d\n", (int)opened);
    }
    VwLocalDown(local, 0);
    VwFreeProc(proc);
    free(m.bytes);
    return opened == 0 ? 0 : 1;
}

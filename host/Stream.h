// One database open in the filter: a FilterProc of its own over the bytes
// of a FileIo, with the output routines gathering what the filter delivers.
// Filter::read opens one for a single pass; a Database keeps one open to
// read records by position as well as one after another.
#ifndef FCDB_HOST_STREAM_H
#define FCDB_HOST_STREAM_H

#include "fcdbhost/Filter.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fcdb::host {

// VwStreamOpen's answer for a database it has opened.
constexpr int32_t kOpened = FCDB_OPEN_OK;

// The bytes behind a stream: in memory (a file read at once, or bytes given
// by the caller), or an open file. The filter hands back the HostIo it was
// given, which is the first member, so the whole record is reached from it.
struct Filter::FileIo {
    HostIo io;
    std::FILE *file = nullptr;          // null: the bytes are in `data`
    uint64_t size = 0;
    int readError = 0;                  // errno of the first failed read, 0 if none
    const uint8_t *data = nullptr;
    std::unique_ptr<uint8_t[]> bytes;   // a file read in at once (`data` points here)
    uint64_t pos = 0;
};

class FilterStream {
public:
    // Sets up a FilterProc over `io`, which must outlive the stream; when the
    // filter cannot, failure() says why and nothing else may be called.
    FilterStream(const FilterRoutines &routines, Filter::FileIo &io);
    ~FilterStream();
    FilterStream(const FilterStream &) = delete;
    FilterStream &operator=(const FilterStream &) = delete;

    const std::string &failure() const { return failure_; }

    // VwStreamOpen, then the field-name section: kOpened, or the filter's
    // refusal (formatName() and fields() are then empty).
    int32_t open();
    const std::string &formatName() const { return formatName_; }
    const std::vector<Field> &fields() const;

    struct Pass {
        uint64_t records = 0;   // delivered in this pass
        bool ended = false;     // the filter reported the end of the data
        bool stopped = false;   // the sink asked to stop
    };
    // The record loop from where it stands, into `sink`, until the sink stops,
    // the records end or `most` have come. The value of each record's break,
    // where the search for the following record starts, is appended to
    // `following` when given.
    Pass read(RecordSink &sink, uint64_t most = std::numeric_limits<uint64_t>::max(),
              std::vector<uint32_t> *following = nullptr);
    // The one record whose search starts at `position`, into `sink`; false
    // when the filter finds none there.
    bool readRecord(uint32_t position, RecordSink &sink);

    // Where the record loop stands (VwGetData), and back to such a place
    // (VwSetData, then VwStreamSeek): false when the host's seek failed.
    PositionData position() const;
    bool restore(const PositionData &position);

    // Fields that have had a value of kValueLimit characters so far.
    const std::set<size_t> &fieldsAtLimit() const;

private:
    struct Session;
    template <typename Fn>
    Fn entry(int slot) const;

    const FilterRoutines &routines_;
    const Filter::FileIo &io_;
    HostStream stream_{};
    FilterProc *proc_ = nullptr;
    FilterLocal *local_ = nullptr;
    std::unique_ptr<Session> session_;
    std::string failure_;
    std::string formatName_;
    bool opened_ = false;
};

// The record position held in a PositionData: where the search for the
// next record starts.
uint32_t recordPositionOf(const PositionData &position);

} // namespace fcdb::host

#endif

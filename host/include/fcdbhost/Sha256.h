// SHA-256 (FIPS 180-4) of a file's bytes, for the reading report: small
// enough to keep here, so that every build of the host core (Linux, Windows,
// the browser) has it without a library of its own.
#ifndef FCDB_HOST_SHA256_H
#define FCDB_HOST_SHA256_H

#include <cstdint>
#include <span>
#include <string>

namespace fcdb::host {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const uint8_t> bytes);

} // namespace fcdb::host

#endif

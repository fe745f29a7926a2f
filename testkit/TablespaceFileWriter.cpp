/*
 * Lays out table-space control blocks in memory and puts them into a file. Write hands the specs
 * to File, which sizes the buffer by the highest identifier and places what Block builds for each.
 * Block starts from zeros, so every byte it does not set stays 0, and it throws std::length_error
 * when a name, range or container record does not fit. WriteBytes and ReadBytes move whole files
 * and report failures as std::runtime_error.
 */
#include "TablespaceFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {
// An explicit stride wins; otherwise the first range sets the width of all entries, and a spec
// without ranges gives 0.
size_t Stride(const PoolBlockSpec& spec) {
  if (spec.stride != 0) return spec.stride;
  return spec.ranges.empty() ? 0 : spec.ranges.front().containers.size();
}
}  // namespace

size_t TablespaceFileWriter::RangeEntryAt(const PoolBlockSpec& spec, size_t i) {
  // With stride 2 an entry takes 4 * (11 + 2) = 52 bytes, so entry 1 starts at 1288 + 52 = 1340.
  return PoolBlock::kRangesAt + i * 4 * (PoolBlock::kRangeFixedWords + Stride(spec));
}

Bytes TablespaceFileWriter::Block(const PoolBlockSpec& spec) {
  using namespace PoolBlock;
  Bytes b(kSize, 0);
  PutU16(b, kIdAt, spec.id);
  // At most 127 bytes fit, since the last byte of the field has to stay 0 as the terminator.
  if (spec.name.size() >= kNameSize) throw std::length_error("testkit: table-space name too long");
  std::memcpy(b.data() + kNameAt, spec.name.data(), spec.name.size());
  PutU32(b, kFlagsAt, spec.dms ? kDmsFlag : 0);
  PutU32(b, kExtentSizeAt, spec.extentSize);
  PutU32(b, kContainersAt, static_cast<uint32_t>(spec.containers.size()));
  PutU32(b, kRangeCountAt, static_cast<uint32_t>(spec.ranges.size()));
  PutU32(b, kPageSizeAt, spec.pageSize);
  PutU32(b, kStrideAt, spec.stride);

  const size_t stride = Stride(spec);
  for (size_t i = 0; i < spec.ranges.size(); ++i) {
    const RangeSpec& r = spec.ranges[i];
    // A shorter list is fine and leaves its spare slots 0; a longer one would run into the next
    // entry.
    if (r.containers.size() > stride) throw std::length_error("testkit: range lists more containers than its stride");
    const size_t at = RangeEntryAt(spec, i);
    // The start of entry i + 1 is the end of entry i, so this is checked before anything of the
    // entry is written.
    if (RangeEntryAt(spec, i + 1) > kContainerRecordsAt) throw std::length_error("testkit: ranges overflow the block");
    PutU32(b, at + 0, r.pageLimit);
    PutU32(b, at + 4, r.lastExtent);
    PutU32(b, at + 8, r.firstStripe);
    PutU32(b, at + 12, r.fourth);
    PutU32(b, at + 16, r.adjustment);
    PutU32(b, at + 40, static_cast<uint32_t>(r.containers.size()));
    for (size_t k = 0; k < r.containers.size(); ++k) PutU32(b, at + 44 + 4 * k, r.containers[k]);
  }

  size_t at = kContainerRecordsAt;
  for (size_t i = 0; i < spec.containers.size(); ++i) {
    const PoolContainerSpec& c = spec.containers[i];
    // The extra byte is the NUL, already 0 in the block. A 10-byte path makes a record of 63
    // bytes, so records are not aligned.
    const size_t end = at + kContainerFixedBytes + c.path.size() + 1;
    if (end > kSize) throw std::length_error("testkit: container records overflow the block");
    PutU32(b, at + 0, static_cast<uint32_t>(i));
    PutU32(b, at + 4, c.totalPages);
    PutU32(b, at + 8, c.totalPages);
    PutU32(b, at + 16, c.type);
    PutU32(b, at + kPage0OffsetAt, c.page0Offset);
    std::memcpy(b.data() + at + kContainerFixedBytes, c.path.data(), c.path.size());
    at = end;
  }
  return b;
}

Bytes TablespaceFileWriter::File(const std::vector<PoolBlockSpec>& blocks) {
  size_t last = 0;
  for (const PoolBlockSpec& s : blocks) last = std::max<size_t>(last, s.id);
  // Identifiers 0 and 2 give three blocks, 196608 bytes, with block 1 all zeros. An empty list
  // still gives one zero block.
  Bytes file((last + 1) * PoolBlock::kSize, 0);
  for (const PoolBlockSpec& s : blocks) {
    PutBytes(file, s.id * PoolBlock::kSize, Block(s));
  }
  return file;
}

void TablespaceFileWriter::Write(const std::string& path, const std::vector<PoolBlockSpec>& blocks) {
  WriteBytes(path, File(blocks));
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("testkit: cannot create " + path);
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a failed write; it
  // also flushes buffered bytes, so its own failure counts.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("testkit: cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("testkit: cannot open " + path);
  Bytes out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

}  // namespace testkit

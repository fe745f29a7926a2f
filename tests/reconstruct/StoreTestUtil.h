#ifndef QEV_TESTS_RECONSTRUCT_STORETESTUTIL_H
#define QEV_TESTS_RECONSTRUCT_STORETESTUTIL_H

// Helpers for the long-data store tests: keys from small numbers, expected
// file bytes written out field by field (independent of the store's own
// encoders), in-place patches of store files, and a check that an operation
// fails at a given failure point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "FileSizeLimit.h"
#include "TestUtil.h"
#include "foundation/Exception.h"
#include "foundation/SQLU_LSN.h"
#include "reconstruct/BackupDataKey.h"
#include "reconstruct/DataManager.h"
#include "reconstruct/LongDataKey.h"

namespace storetest {

using LongStore = DataManager<LongDataKey>;
using BackupStore = DataManager<BackupDataKey>;

// The key of transaction `urid`, record `lsn`, after image, column `col`.
inline LongDataKey LKey(uint64_t urid, uint64_t lsn = 1, bool post = true, unsigned short col = 0) {
  return LongDataKey(ToLSN(urid), ToLSN(lsn), post, col);
}

// Little-endian (host order on this platform) field writers.
inline void U8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
inline void U16(std::string& s, uint16_t v) {
  for (int i = 0; i < 2; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void U32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
inline void U64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// Raw form of LKey(urid, lsn, post, col): two 6-byte big-endian numbers,
// the flag byte and the column in host order.
inline std::string RawLKey(uint64_t urid, uint64_t lsn = 1, bool post = true, uint16_t col = 0) {
  std::string s;
  for (int i = 5; i >= 0; --i) s.push_back(static_cast<char>(urid >> (8 * i)));
  for (int i = 5; i >= 0; --i) s.push_back(static_cast<char>(lsn >> (8 * i)));
  U8(s, post ? 1 : 0);
  U16(s, col);
  return s;
}

inline std::string FileHeader(uint32_t number) {
  std::string s;
  U32(s, 0x3F1C59AE);
  U32(s, number);
  return s;
}

// A node image of `size` bytes.
inline std::string NodeImage(uint32_t size, uint16_t degree, bool leaf, const std::vector<std::string>& rawKeys,
                             const std::vector<uint64_t>& values, const std::vector<uint64_t>& children) {
  std::string s;
  U32(s, static_cast<uint32_t>(rawKeys.size()));
  U16(s, degree);
  U8(s, leaf ? 1 : 0);
  for (const auto& k : rawKeys) s += k;
  for (uint64_t v : values) U64(s, v);
  for (uint64_t c : children) U64(s, c);
  s.resize(size, '\0');
  return s;
}

inline std::string DataEntry(uint8_t owner, uint8_t ref, uint64_t pos, uint32_t size) {
  std::string s;
  U8(s, owner);
  U8(s, ref);
  U64(s, pos);
  U32(s, size);
  return s;
}

inline std::string AllocEntry(uint64_t next, uint32_t blocks, uint64_t pos) {
  std::string s;
  U64(s, next);
  U32(s, blocks);
  U64(s, pos);
  return s;
}

inline std::string Config(uint16_t degree, uint32_t maxIndex, uint32_t maxFL, uint32_t maxSL, uint32_t block,
                          uint32_t nIndex, uint32_t nFL, uint32_t nSL) {
  std::string s;
  U32(s, 0x3F1C59AE);
  U16(s, degree);
  U32(s, maxIndex);
  U32(s, maxFL);
  U32(s, maxSL);
  U32(s, block);
  U32(s, nIndex);
  U32(s, nFL);
  U32(s, nSL);
  return s;
}

inline DMConfig SmallCfg(uint16_t degree, uint32_t maxIndex, uint32_t maxFL, uint32_t maxSL, uint32_t block) {
  DMConfig c;
  c.nDegree = degree;
  c.nMaxIndexFileSize = maxIndex;
  c.nMaxFLFileSize = maxFL;
  c.nMaxSLFileSize = maxSL;
  c.nBlockSize = block;
  return c;
}

// Overwrites bytes of a file in place.
inline void Patch(const std::string& path, long offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << path;
  f.seekp(offset);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void Truncate(const std::string& path, off_t length) { ASSERT_EQ(0, ::truncate(path.c_str(), length)); }

inline std::string FailureText(int point) { return "(" + std::to_string(point) + ")"; }

// The failure point of a "QEV0360E" exception thrown by the call, or -1
// when another exception or none came.
inline int FailurePoint(const std::function<void()>& call) {
  try {
    call();
  } catch (Exception& e) {
    if (e.GetKey() != "QEV0360E" || e.GetParamCount() != 1) return -1;
    icu::UnicodeString text;
    e.GetParam(0).getString(text);
    std::string s;
    text.toUTF8String(s);
    if (s.size() < 3 || s.front() != '(' || s.back() != ')') return -1;
    return std::stoi(s.substr(1, s.size() - 2));
  } catch (...) {
    return -1;
  }
  return -1;
}

using qevtest::FileSizeLimit;

}  // namespace storetest

#endif

#include "foundation/Block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Registrator.h"
#include "foundation/Revisor.h"

QEV_REVISION(Block);

namespace {

constexpr uint64_t kMaxBlockBytes = UINT32_MAX;
// Bytes read per step when loading an item whose length has not yet been
// proven by the file: a damaged length word then fails at the end of the
// file instead of allocating what it claims.
constexpr unsigned int kLoadChunk = 1u << 20;

[[noreturn]] void ThrowNoMemory() { throw Exception("QEV0187E"); }

[[noreturn]] void ThrowFileError(const char* what, int err, const char* text = nullptr) {
  char buf[512];
  snprintf(buf, sizeof buf, "%s error# %d: \"%s\"\n", what, err,
           text ? text : strerror(err));
  throw Exception("QEV0201E", buf);
}

char* NewBuffer(uint64_t n) {
  if (n > kMaxBlockBytes) ThrowNoMemory();
  char* p = new (std::nothrow) char[static_cast<size_t>(n)];
  if (!p) ThrowNoMemory();
  return p;
}

}  // namespace

Block::Block(bool raw) : m_bRaw(raw) {}

Block::Block(unsigned int n, const void* p) { Allocate(n, p); }

Block::Block(const char* s) {
  if (s) Allocate(static_cast<unsigned int>(strlen(s) + 1), s);
}

Block::Block(const Block& other) : Object(other) { CopyFrom(other); }

Block& Block::operator=(const Block& other) {
  if (this != &other) {
    Object::operator=(other);
    CopyFrom(other);
  }
  return *this;
}

Block::~Block() { Release(); }

void Block::Release() {
  delete[] m_pData;
  m_pData = nullptr;
}

void Block::Reset() {
  // Forgets the contents but keeps the buffer for reuse.
  m_nReadOffset = 0;
  m_nSize = 0;
}

void Block::CopyFrom(const Block& other) {
  if (this == &other) return;
  m_bRaw = other.m_bRaw;
  Allocate(other.m_nSize, other.GetPtr());
}

void Block::Allocate(unsigned int n, const void* p) {
  // The new buffer is filled before the old one goes, so p may point into it.
  char* fresh = n ? NewBuffer(n) : nullptr;
  if (n && p) memcpy(fresh, p, n);
  Release();
  m_pData = fresh;
  m_nCapacity = n;
  m_nReadOffset = 0;
  m_nSize = n;
}

void Block::Free() {
  Release();
  m_nCapacity = 0;
  m_nReadOffset = 0;
  m_nSize = 0;
}

void Block::Squeeze() {
  if (m_nReadOffset == 0) return;
  if (m_nSize) memmove(m_pData, m_pData + m_nReadOffset, m_nSize);
  m_nReadOffset = 0;
}

void Block::SetCapacity(unsigned int n) {
  if (n == 0) {
    Free();
    return;
  }
  if (n == m_nCapacity) return;
  char* fresh = NewBuffer(n);
  unsigned int keep = m_pData ? (m_nSize < n ? m_nSize : n) : 0;
  if (keep) memcpy(fresh, m_pData + m_nReadOffset, keep);
  Release();
  m_pData = fresh;
  m_nCapacity = n;
  m_nSize = keep;
  m_nReadOffset = 0;
}

void Block::SetSize(unsigned int n) {
  Squeeze();
  if (n == 0) {
    Free();
    return;
  }
  if (m_nCapacity < n) {
    uint64_t want = 2 * static_cast<uint64_t>(n);
    SetCapacity(static_cast<unsigned int>(want > kMaxBlockBytes ? kMaxBlockBytes : want));
  }
  m_nSize = n;
}

char* Block::Extend(uint64_t total) {
  uint64_t need = static_cast<uint64_t>(m_nSize) + total;
  if (need > kMaxBlockBytes) ThrowNoMemory();
  if (static_cast<uint64_t>(m_nReadOffset) + need > m_nCapacity) {
    if (need <= m_nCapacity && m_nReadOffset >= m_nSize) {
      // The consumed front is at least as large as what must move, so the
      // move is paid for by the bytes shifted off since the last one.
      Squeeze();
    } else {
      uint64_t want = 2 * need;
      SetCapacity(static_cast<unsigned int>(want > kMaxBlockBytes ? kMaxBlockBytes : want));
    }
  }
  char* at = m_pData + m_nReadOffset + m_nSize;
  m_nSize = static_cast<unsigned int>(need);
  return at;
}

char* Block::ExtendItem(unsigned int n) {
  char* at = Extend(static_cast<uint64_t>(n) + (m_bRaw ? 0 : 4));
  if (!m_bRaw) {
    uint32_t len = n;
    memcpy(at, &len, 4);
    at += 4;
  }
  return at;
}

void Block::Push(unsigned int n, const void* p) {
  // Bytes that live in this block's own buffer are copied out first, since
  // making room may move them.
  if (n && p && m_pData && p >= m_pData && p < m_pData + m_nCapacity) {
    std::string copy(static_cast<const char*>(p), n);
    Push(n, copy.data());
    return;
  }
  char* at = ExtendItem(n);
  if (n) {
    if (p)
      memcpy(at, p, n);
    else
      memset(at, 0, n);
  }
}

void Block::Push(const Block& b) { Push(b.GetSize(), b.GetPtr()); }

void Block::Push(int v) { Push(4, &v); }

void Block::PushSize(unsigned int v) { Push(4, &v); }

void Block::Push(char c) { Push(1, &c); }

void Block::Push(char c, unsigned int n) {
  char* at = ExtendItem(n);
  if (n) memset(at, c, n);
}

void Block::Push(const char* s) {
  size_t n = s ? strlen(s) : 0;
  if (n > kMaxBlockBytes) ThrowNoMemory();
  Push(static_cast<unsigned int>(n), s);
}

void Block::Push(const std::string& s) {
  if (s.size() > kMaxBlockBytes) ThrowNoMemory();
  Push(static_cast<unsigned int>(s.size()), s.data());
}

void Block::Consume(unsigned int n) {
  m_nReadOffset += n;
  m_nSize -= n;
  if (m_nSize == 0) m_nReadOffset = 0;
}

unsigned int Block::TakeLength() {
  if (m_nSize < 4) throw Exception("QEV0188E");
  uint32_t len;
  memcpy(&len, GetPtr(), 4);
  Consume(4);
  if (len > m_nSize) throw Exception("QEV0189E");
  return len;
}

Block Block::Shift() {
  unsigned int len = TakeLength();
  Block item(len, GetPtr());
  Consume(len);
  return item;
}

int Block::ShiftInt() {
  unsigned int len = TakeLength();
  if (len != 4) {
    Consume(len);
    throw Exception("QEV0191E");
  }
  int v;
  memcpy(&v, GetPtr(), 4);
  Consume(4);
  return v;
}

unsigned int Block::ShiftSize() { return static_cast<unsigned int>(ShiftInt()); }

char Block::ShiftChar() {
  unsigned int len = TakeLength();
  if (len != 1) {
    Consume(len);
    throw Exception("QEV0191E");
  }
  char c = *GetPtr();
  Consume(1);
  return c;
}

std::string Block::ShiftString() {
  unsigned int len = TakeLength();
  std::string s(len ? GetPtr() : "", len);
  Consume(len);
  return s;
}

unsigned int Block::ShiftTo(void* p, unsigned int n) {
  if (!p) throw Exception("QEV0191E");
  unsigned int len = TakeLength();
  unsigned int count = len < n ? len : n;
  if (count) memcpy(p, GetPtr(), count);
  Consume(len);
  return count;
}

void Block::Save(FILE* f) const {
  if (!m_bRaw) {
    uint32_t len = m_nSize;
    if (fwrite(&len, 4, 1, f) != 1) ThrowFileError("Block::Write()", errno);
  }
  if (m_nSize && fwrite(GetPtr(), 1, m_nSize, f) != m_nSize)
    ThrowFileError("Block::Write()", errno);
}

void Block::Load(FILE* f) {
  uint32_t len;
  errno = 0;
  if (fread(&len, 4, 1, f) != 1) {
    int err = errno;
    Free();
    ThrowFileError("Block::Load()", err, err ? nullptr : "unexpected end of file");
  }
  // Grow as the bytes arrive, so a damaged length cannot make the block
  // claim memory the file does not hold.
  Free();
  uint32_t got = 0;
  while (got < len) {
    uint32_t step = len - got < kLoadChunk ? len - got : kLoadChunk;
    if (got + step > m_nCapacity) {
      uint64_t want = m_nCapacity ? 2 * static_cast<uint64_t>(m_nCapacity) : step;
      if (want < got + step) want = got + step;
      if (want > len) want = len;
      SetCapacity(static_cast<unsigned int>(want));
      m_nSize = got;
    }
    errno = 0;
    size_t r = fread(m_pData + got, 1, step, f);
    got += static_cast<uint32_t>(r);
    m_nSize = got;
    if (r != step) {
      int err = errno;
      Free();
      ThrowFileError("Block::Load()", err, err ? nullptr : "unexpected end of file");
    }
  }
  if (m_nCapacity != len) SetCapacity(len);
  m_nSize = len;
  m_nReadOffset = 0;
}

void Block::Save(const char* path) const {
  // The file is replaced whole: written beside it under a unique name and
  // renamed into place, so a failure never leaves a half-written file.
  std::string tmp = std::string(path ? path : "") + ".XXXXXX";
  int fd = path ? mkstemp(tmp.data()) : -1;
  if (fd < 0) ThrowFileError("Block::Save()", path ? errno : EINVAL);
  struct stat st;
  if (stat(path, &st) == 0) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    int err = errno;
    close(fd);
    unlink(tmp.c_str());
    ThrowFileError("Block::Save()", err);
  }
  try {
    Save(f);
  } catch (...) {
    fclose(f);
    unlink(tmp.c_str());
    throw;
  }
  if (fflush(f) != 0 || fsync(fileno(f)) != 0) {
    int err = errno;
    fclose(f);
    unlink(tmp.c_str());
    ThrowFileError("Block::Write()", err);
  }
  if (fclose(f) != 0 || rename(tmp.c_str(), path) != 0) {
    int err = errno;
    unlink(tmp.c_str());
    ThrowFileError("Block::Save()", err);
  }
}

void Block::Load(const char* path) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) ThrowFileError("Block::Load()", path ? errno : EINVAL);
  try {
    Load(f);
  } catch (...) {
    fclose(f);
    throw;
  }
  fclose(f);
}

void Block::Dump(Registrator& reg) const {
  reg.Write("Block::Dump(...) {\n");
  reg.NextLevel();
  reg.Write("this: %p\n", static_cast<const void*>(this));
  reg.Write("size: %d (0x%08x)\n", m_nSize, m_nSize);
  if (m_nSize) {
    reg.Write("pCurPtr: %p\n", static_cast<const void*>(GetPtr()));
    reg.Write("block data:\n");
    reg.WriteDump(GetPtr(), static_cast<int>(m_nSize), 0);
  } else {
    reg.Write("pCurPtr: NULL\n");
  }
  reg.PrevLevel();
  reg.Write("} Block::Dump returned nothing\n");
}

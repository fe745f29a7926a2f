// A growable byte buffer holding a queue of length-prefixed items: items are
// appended at the end and taken off the front. A raw block carries no length
// prefixes and is written out as plain bytes. Blocks are the record unit of
// every record store and the packed form of the engine's own structures.
#ifndef QEV_FOUNDATION_BLOCK_H
#define QEV_FOUNDATION_BLOCK_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/Object.h"

class Registrator;

class Block : public Object {
 public:
  explicit Block(bool raw = false);
  // Not raw; n bytes copied from p, or n uninitialised bytes when p is null.
  Block(unsigned int n, const void* p);
  // Not raw; the bytes of s including its terminating zero (empty for null).
  explicit Block(const char* s);
  Block(const Block& other);
  Block& operator=(const Block& other);
  ~Block() override;

  void Reset() override;
  void Dump(Registrator& reg) const override;

  void CopyFrom(const Block& other);
  void Allocate(unsigned int n, const void* p);
  void Free();

  char* GetPtr() { return m_pData ? m_pData + m_nReadOffset : nullptr; }
  const char* GetPtr() const { return m_pData ? m_pData + m_nReadOffset : nullptr; }
  unsigned int GetSize() const { return m_nSize; }
  unsigned int GetCapacity() const { return m_nCapacity; }
  bool IsRaw() const { return m_bRaw; }

  void Squeeze();
  void SetSize(unsigned int n);
  void SetCapacity(unsigned int n);

  // Appending: each call appends one item (in a raw block only its bytes).
  void Push(unsigned int n, const void* p);
  void Push(const Block& b);
  void Push(int v);
  void PushSize(unsigned int v);
  void Push(char c);
  void Push(char c, unsigned int n);
  void Push(const char* s);
  void Push(const std::string& s);

  // Taking items off the front; every one reads a length prefix.
  Block Shift();
  int ShiftInt();
  unsigned int ShiftSize();
  char ShiftChar();
  std::string ShiftString();
  unsigned int ShiftTo(void* p, unsigned int n);

  // The block as one length-prefixed unit (no prefix when raw) in a file.
  void Save(FILE* f) const;
  void Load(FILE* f);
  void Save(const char* path) const;
  void Load(const char* path);

 private:
  // Makes room for total more bytes behind the unread ones and returns where
  // they go; the size grows by total.
  char* Extend(uint64_t total);
  // Makes room for an item of n bytes, writes its length word unless the
  // block is raw, and returns where the item's bytes go.
  char* ExtendItem(unsigned int n);
  // Consumes the next item's length word; returns the item length.
  unsigned int TakeLength();
  void Consume(unsigned int n);
  void Release();

  char* m_pData = nullptr;
  unsigned int m_nCapacity = 0;
  unsigned int m_nReadOffset = 0;
  unsigned int m_nSize = 0;
  bool m_bRaw = false;
};

#endif

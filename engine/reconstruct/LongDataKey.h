#ifndef QEV_RECONSTRUCT_LONGDATAKEY_H
#define QEV_RECONSTRUCT_LONGDATAKEY_H

#include "foundation/SQLU_LSN.h"

// The key of one long value in a long-data store: the transaction, the log
// record, whether the value is the one after the operation, and the column.
// Raw form, 15 bytes: URID (6), LSN (6), post flag (1), column (u16, host
// order).
class LongDataKey {
 public:
  enum { RAW_SIZE = 15 };

  // Every field zero.
  LongDataKey();
  LongDataKey(SQLU_LSN urid, SQLU_LSN lsn, bool post, unsigned short column);

  static unsigned int GetSize() { return RAW_SIZE; }
  void GetRawData(char* out) const;
  void SetRawData(const char* in);

  const SQLU_LSN& GetURID() const { return m_URID; }
  const SQLU_LSN& GetLSN() const { return m_LSN; }
  bool GetPostData() const { return m_bPost; }
  unsigned short GetNumber() const { return m_nColumn; }
  void SetNumber(unsigned short column) { m_nColumn = column; }

  // URID, then LSN (both as big-endian numbers), then the flag (before
  // first), then the column.
  bool operator<(const LongDataKey& other) const;
  bool operator>(const LongDataKey& other) const { return other < *this; }
  bool operator==(const LongDataKey& other) const;

 private:
  SQLU_LSN m_URID;
  SQLU_LSN m_LSN;
  bool m_bPost;
  unsigned short m_nColumn;
};

#endif

#ifndef QEV_RECONSTRUCT_SLOBCOLDATA_H
#define QEV_RECONSTRUCT_SLOBCOLDATA_H

// The state of one BLOB, CLOB or DBCLOB column in one row image, attached to
// a log record by the LOB reconstruction and read by the printer. Three
// 1-byte flags, packed in this order with the record.
struct SLOBColData {
  bool bIsNull = false;        // the column is NULL in this image; passed over
  bool bNotLogged = false;     // the log holds no data for the value
  bool bNotAvailable = false;  // the value was not rebuilt (or is still to be found)

  void Reset() {
    bIsNull = false;
    bNotLogged = false;
    bNotAvailable = false;
  }
};

inline bool operator==(const SLOBColData& a, const SLOBColData& b) {
  return a.bIsNull == b.bIsNull && a.bNotLogged == b.bNotLogged && a.bNotAvailable == b.bNotAvailable;
}

#endif

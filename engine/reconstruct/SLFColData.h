#ifndef QEV_RECONSTRUCT_SLFCOLDATA_H
#define QEV_RECONSTRUCT_SLFCOLDATA_H

// The state of one LONG VARCHAR or LONG VARGRAPHIC column in one row image,
// attached to a log record by the long-field reconstruction and read by the
// printer. Two 1-byte flags, packed in this order with the record.
struct SLFColData {
  bool bIsNull = false;        // the column is NULL in this image; passed over
  bool bNotAvailable = false;  // the value was not rebuilt (or is still to be found)

  void Reset() {
    bIsNull = false;
    bNotAvailable = false;
  }
};

inline bool operator==(const SLFColData& a, const SLFColData& b) {
  return a.bIsNull == b.bIsNull && a.bNotAvailable == b.bNotAvailable;
}

#endif

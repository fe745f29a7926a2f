#ifndef QEV_REPORTS_STABLECOUNTACTIONS_H
#define QEV_REPORTS_STABLECOUNTACTIONS_H

// The operations a report counted for one table.
struct STableCountActions {
  int m_nInserts = 0;
  int m_nUpdates = 0;
  int m_nDeletes = 0;
};

#endif

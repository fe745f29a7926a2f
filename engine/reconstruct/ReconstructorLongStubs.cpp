/*
 * Reports failure for every long-field and LOB rebuild: each of the four members returns false at
 * once and reads none of its unnamed parameters, so the records, column lists and data managers
 * stay as the caller passed them.
 */
#include "reconstruct/Reconstructor.h"

bool Reconstructor::ReconstructLFFieldInsert(DB2LogRecord*, DB2LogRecord*, MetaInformer&,
                                             std::vector<SDB2LogRecordDataField>&, DataManager<LongDataKey>*) {
  return false;
}
// Null managers are acceptable here, since neither pointer is dereferenced.
bool Reconstructor::ReconstructLFFieldDelUpd(DB2LogRecord*, DB2LogRecord*, MetaInformer&, DataManager<LongDataKey>*,
                                             DataManager<BackupDataKey>*, std::vector<SDB2LogRecordDataField>&,
                                             const std::string&, const std::string&) {
  return false;
}
bool Reconstructor::ReconstructLOBFieldInsert(DB2LogRecord*, DB2LogRecord*, MetaInformer&,
                                              std::vector<SDB2LogRecordDataField>&, DataManager<LongDataKey>*) {
  return false;
}
bool Reconstructor::ReconstructLOBFieldDelUpd(DB2LogRecord*, DB2LogRecord*, MetaInformer&, DataManager<LongDataKey>*,
                                              DataManager<BackupDataKey>*, std::vector<SDB2LogRecordDataField>&,
                                              const std::string&, const std::string&) {
  return false;
}

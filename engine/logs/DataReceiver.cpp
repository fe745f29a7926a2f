/*
 * Passes a store the records its rules allow; with a sink, AddRecord does nothing and only Wants
 * applies.
 */
#include "logs/DataReceiver.h"

#include "foundation/Revisor.h"
#include "foundation/Storage.h"
#include "logs/FilterRules.h"

QEV_REVISION(DataReceiver);

DataReceiver::~DataReceiver() {
  delete m_pRules;
  m_pRules = nullptr;
  m_bKilled = true;
}

// With neither store nor sink, the rules are not consulted.
bool DataReceiver::Wants(const DB2LogRecord& record) const {
  return (m_pStorage != nullptr || m_pSink != nullptr) && (m_pRules == nullptr || m_pRules->Allow(record));
}

void DataReceiver::AddRecord(const DB2LogRecord& record, long time) {
  if (m_pStorage != nullptr && Wants(record)) m_pStorage->Add(record, time);
}

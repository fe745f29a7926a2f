/*
 * Answers questions about a workload from the lists its writer filled. Committed rows are not
 * stored but replayed from the operations up to a log position, using each transaction's end and
 * the column counts of that moment. The lookups rely on operations standing in LSN order and on
 * tables standing in the order they were created.
 */
#include "WorkloadTruth.h"

#include <algorithm>
#include <stdexcept>

#include "ValueCodec.h"

namespace testkit {

size_t ExpectedTable::ColumnsAt(uint64_t lsn) const {
  size_t n = 0;
  for (const auto& [from, count] : columnCounts) {
    // The comparison is strict: at the commit LSN of a DDL itself, the table still has its former
    // columns.
    if (from < lsn) n = count;
  }
  return n;
}

std::vector<std::string> ExpectedTable::ColumnNames(size_t count) const {
  std::vector<std::string> names;
  for (size_t i = 0; i < count && i < columns.size(); ++i) names.push_back(columns[i].name);
  return names;
}

RowTexts WorkloadTruth::CommittedRows(size_t table, uint64_t lsn) const {
  RowTexts rows;
  for (const ExpectedOperation& op : operations) {
    if (op.table != table || op.lsn >= lsn || op.compensated) continue;
    const ExpectedTransaction& t = transactions.at(op.transaction);
    // The commit counts, not the operation: a row written at 100 and committed at 200 is missing
    // at position 150.
    if (t.end != ExpectedTransaction::End::kCommitted || t.endLsn >= lsn) continue;
    if (op.action == 'D') {
      rows.erase(op.rid);
    } else {
      rows[op.rid] = op.after;
    }
  }
  const size_t columns = tables.at(table).ColumnsAt(lsn);
  // Brings older rows to the width of this position, with NULL for columns they were written
  // without.
  for (auto& [rid, values] : rows) values.resize(columns, ValueCodec::kNullText);
  return rows;
}

const ExpectedOperation* WorkloadTruth::OperationAt(uint64_t lsn) const {
  // The binary search needs operations sorted by LSN, which holds as long as they are appended in
  // log order.
  auto it = std::lower_bound(operations.begin(), operations.end(), lsn,
                             [](const ExpectedOperation& op, uint64_t l) { return op.lsn < l; });
  return it != operations.end() && it->lsn == lsn ? &*it : nullptr;
}

const ExpectedTransaction* WorkloadTruth::TransactionOf(uint64_t urid) const {
  for (const ExpectedTransaction& t : transactions) {
    if (t.urid == urid) return &t;
  }
  return nullptr;
}

std::vector<size_t> WorkloadTruth::Incarnations(const std::string& fullName) const {
  std::vector<size_t> found;
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].FullName() == fullName) found.push_back(i);
  }
  return found;
}

size_t WorkloadTruth::Table(const std::string& fullName) const {
  const std::vector<size_t> found = Incarnations(fullName);
  if (found.empty()) throw std::invalid_argument("testkit: the workload has no table " + fullName);
  // The last match is the newest incarnation, whether it still lives or was dropped.
  return found.back();
}

}  // namespace testkit

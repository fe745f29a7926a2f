#ifndef QEV_BACKUP_XLATETABLESPACEMAP_H
#define QEV_BACKUP_XLATETABLESPACEMAP_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One translated table space of a translated recovery, as the option file
// hands it to the translation library: the table space's id in the source
// image and in the target database, the source's page and extent size, the
// (source FID, target FID) pair of every translated table, and the file of
// translated object-table pages (empty for an SMS table space).
class XlateTablespaceMap {
 public:
  using TableIds = std::vector<std::pair<uint16_t, uint16_t>>;

  XlateTablespaceMap() = default;
  XlateTablespaceMap(const XlateTablespaceMap& that) = default;
  XlateTablespaceMap& operator=(const XlateTablespaceMap& that) = default;
  virtual ~XlateTablespaceMap();

  void SetTidSrc(uint32_t tid) { m_nTidSrc = tid; }
  uint32_t GetTidSrc() const { return m_nTidSrc; }
  void SetTidTrg(uint32_t tid) { m_nTidTrg = tid; }
  uint32_t GetTidTrg() const { return m_nTidTrg; }
  void SetPageSize(uint32_t size) { m_nPageSize = size; }
  uint32_t GetPageSize() const { return m_nPageSize; }
  void SetExtentSize(uint32_t size) { m_nExtentSize = size; }
  uint32_t GetExtentSize() const { return m_nExtentSize; }
  void SetTablesId(const TableIds& ids) { m_vTablesId = ids; }
  void GetTablesId(TableIds& ids) const { ids = m_vTablesId; }
  const TableIds& TablesId() const { return m_vTablesId; }
  void SetOTFileName(const std::string& name) { m_strOTFileName = name; }
  void GetOTFileName(std::string& name) const { name = m_strOTFileName; }
  const std::string& OTFileName() const { return m_strOTFileName; }

 private:
  uint32_t m_nTidSrc = 0;
  uint32_t m_nTidTrg = 0;
  uint32_t m_nPageSize = 0;
  uint32_t m_nExtentSize = 0;
  TableIds m_vTablesId;
  std::string m_strOTFileName;
};

#endif

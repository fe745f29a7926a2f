#include "SmsTablespaceWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "PageWriter.h"

namespace testkit {

SmsTablespaceWriter::SmsTablespaceWriter(SmsTablespaceSpec spec) : m_spec(std::move(spec)) {
  if (m_spec.extentSize == 0) throw std::invalid_argument("testkit: SMS extent size must not be 0");
  if (m_spec.containers.empty()) throw std::invalid_argument("testkit: SMS table space without containers");
}

void SmsTablespaceWriter::AddTable(TableObjects table) {
  if (table.fid == 0) throw std::invalid_argument("testkit: SMS table FIDs start at 1");
  m_tables.push_back(std::move(table));
}

std::string SmsTablespaceWriter::FileName(const std::string& dir, uint16_t fid, const char* suffix) {
  char name[32];
  std::snprintf(name, sizeof name, "/SQL%05u%s", static_cast<unsigned>(fid), suffix);
  return dir + name;
}

SmsTablespaceWriter::Place SmsTablespaceWriter::PlacePage(uint16_t fid, uint32_t objectPage, uint32_t extentSize,
                                                          uint32_t containers) {
  const uint32_t extent = objectPage / extentSize;
  return Place{(fid + extent) % containers, extent / containers * extentSize + objectPage % extentSize};
}

PoolBlockSpec SmsTablespaceWriter::Write() {
  const uint32_t n = static_cast<uint32_t>(m_spec.containers.size());
  const uint32_t ps = m_spec.pageSize;
  for (const std::string& dir : m_spec.containers) std::filesystem::create_directories(dir);
  struct Object {
    const char* suffix;
    const std::vector<Bytes>& (*pages)(const TableObjects&);
    bool headered;
  };
  const Object objects[] = {
      {".DAT", [](const TableObjects& t) -> const std::vector<Bytes>& { return t.data; }, true},
      {".INX", [](const TableObjects& t) -> const std::vector<Bytes>& { return t.index; }, true},
      {".LF", [](const TableObjects& t) -> const std::vector<Bytes>& { return t.longField; }, false},
      {".LBA", [](const TableObjects& t) -> const std::vector<Bytes>& { return t.lobAlloc; }, true},
      {".LB", [](const TableObjects& t) -> const std::vector<Bytes>& { return t.lob; }, false},
  };
  for (const TableObjects& t : m_tables) {
    for (const Object& o : objects) {
      const std::vector<Bytes>& pages = o.pages(t);
      if (pages.empty() && std::strcmp(o.suffix, ".DAT") != 0) continue;
      std::vector<Bytes> files(n);
      for (uint32_t p = 0; p < pages.size(); ++p) {
        if (pages[p].size() != ps) throw std::invalid_argument("testkit: page of another size");
        Place at = PlacePage(t.fid, p, m_spec.extentSize, n);
        Bytes page = pages[p];
        if (o.headered) PageWriter::Encipher(page);
        Bytes& file = files[at.container];
        const size_t offset = static_cast<size_t>(at.filePage) * ps;
        PutBytes(file, offset, page);
      }
      for (uint32_t c = 0; c < n; ++c) WriteBytes(FileName(m_spec.containers[c], t.fid, o.suffix), files[c]);
    }
  }
  PoolBlockSpec block;
  block.id = m_spec.tid;
  block.name = m_spec.name;
  block.dms = false;
  block.pageSize = ps;
  block.extentSize = m_spec.extentSize;
  for (const std::string& dir : m_spec.containers) {
    PoolContainerSpec c;
    c.path = dir;
    c.type = 0;
    block.containers.push_back(c);
  }
  return block;
}

}  // namespace testkit

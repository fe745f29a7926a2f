/*
 * Lays out tables on disk as a set of container directories and describes the result as a block
 * for the table-space file. AddTable just collects tables in memory; Write then creates the
 * directories, sends each non-empty page to the file and offset that PlacePage gives, and returns
 * what Block builds from the same spec. The constructor's two checks matter to PlacePage, which
 * divides by the extent size and by the number of containers.
 */
#include "SmsTablespaceWriter.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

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
  // With fid 5, extents of 4 pages and 3 containers, object page 14 is in extent 3, so it goes to
  // container (5 + 3) % 3 = 2 at file page 3 / 3 * 4 + 14 % 4 = 6.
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
      // An empty data object still passes, so every container gets its .DAT file; without pages
      // the other objects get no files.
      if (pages.empty() && std::strcmp(o.suffix, ".DAT") != 0) continue;
      // Page by page into the files; a page left empty stays a hole, so a
      // table with a page far out costs no more than its pages.
      std::vector<FILE*> files(n, nullptr);
      std::vector<std::string> names(n);
      // Closes whatever is open and clears the handles, even after one fclose fails. Buffered
      // bytes may be written out only here, so a failed fclose counts as a failed write.
      auto close = [&](bool ok) {
        for (uint32_t c = 0; c < n; ++c) {
          if (files[c] && std::fclose(files[c]) != 0) ok = false;
          files[c] = nullptr;
        }
        return ok;
      };
      for (uint32_t c = 0; c < n; ++c) {
        names[c] = FileName(m_spec.containers[c], t.fid, o.suffix);
        files[c] = std::fopen(names[c].c_str(), "wb");
        if (!files[c]) {
          close(false);
          throw std::runtime_error("testkit: cannot create " + names[c]);
        }
      }
      for (uint32_t p = 0; p < pages.size(); ++p) {
        if (pages[p].empty()) continue;
        if (pages[p].size() != ps) {
          close(false);
          throw std::invalid_argument("testkit: page of another size");
        }
        Place at = PlacePage(t.fid, p, m_spec.extentSize, n);
        // Encipher changes the page in place, so it works on a copy and the pages in m_tables stay
        // as they were given.
        Bytes page = pages[p];
        if (o.headered) PageWriter::Encipher(page);
        FILE* f = files[at.container];
        // Widened before the multiplication: in 32 bits, file page 1,048,576 of 4,096 bytes would
        // wrap to offset 0.
        const off_t offset = static_cast<off_t>(at.filePage) * ps;
        if (fseeko(f, offset, SEEK_SET) != 0 || std::fwrite(page.data(), 1, ps, f) != ps) {
          close(false);
          throw std::runtime_error("testkit: cannot write " + names[at.container]);
        }
      }
      if (!close(true)) throw std::runtime_error("testkit: cannot write the files of table " + std::to_string(t.fid));
    }
  }
  return Block(m_spec);
}

PoolBlockSpec SmsTablespaceWriter::Block(const SmsTablespaceSpec& spec) {
  PoolBlockSpec block;
  block.id = spec.tid;
  block.name = spec.name;
  block.dms = false;
  block.pageSize = spec.pageSize;
  block.extentSize = spec.extentSize;
  for (const std::string& dir : spec.containers) {
    PoolContainerSpec c;
    c.path = dir;
    c.type = 0;
    block.containers.push_back(c);
  }
  return block;
}

}  // namespace testkit

// Reading a generated disk backup image of 1 GiB (two session files, read
// buffers of 4 MiB, 8,000 objects of 32 DMS pool pages) object by object,
// beside `cat` of the same files in the same run (hot cache); and random
// page reads from it (the objects indexed by the first read, each later
// read going to its page's bytes). The image is written to a temporary
// directory and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BackupImageWriter.h"
#include "BenchUtil.h"
#include "DataPageWriter.h"
#include "PageWriter.h"
#include "TablespaceFileWriter.h"
#include "backup/DB2BackupImage.h"
#include "backup/DB2BackupObject.h"
#include "db2access/DB2Page.h"
#include "foundation/QEVApplication.h"
#include "foundation/TimeStamps.h"


using namespace testkit;

namespace {

// The image counts whole read buffers: 1 GiB over 4 MiB gives 256 of them. Media headers and the
// initial data come on top, so the files are slightly larger than this.
constexpr uint64_t kImageBytes = 1ull << 30;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kBuffer = 4u << 20;
// Also used as the table space's extent size, so each object holds exactly one extent.
constexpr uint32_t kPagesPerObject = 32;
constexpr uint16_t kTid = 3;
constexpr int kSessions = 2;

// Writes the session files once in its constructor and afterwards only hands out their paths,
// totals and fresh readers over them. The scratch directory is a member, so the files last as long
// as this object.
class GeneratedImage {
 public:
  GeneratedImage() {
    MediaHeaderSpec header;
    header.timestamp = "20050621153915";
    header.startTime = LocalSeconds(header.timestamp);
    header.seed = 0x5EED0001;

    // The initial data: one DMS table space.
    PoolBlockSpec block;
    block.id = kTid;
    block.name = "BENCHSPACE";
    block.dms = true;
    block.pageSize = kPageSize;
    block.extentSize = kPagesPerObject;
    BackupTablespace space;
    space.entry = {"BENCHSPACE", kTid, 2, 0, 0, 1};
    space.definitionBlock = TablespaceFileWriter::Block(block);
    BackupImageWriter initial(header, kBuffer);
    initial.AddInitialData({space});
    const Bytes first = initial.Sessions(1).front();

    // Data buffers, each full of objects of 32 pages.
    const uint64_t objectBytes = 512 + uint64_t{kPagesPerObject} * kPageSize;
    // An object takes 512 + 32 * 4096 = 131,584 bytes, so 31 fit in a buffer of 4,194,304. Over
    // 256 buffers that makes 7,936 objects and 253,952 pages.
    const uint64_t objectsPerBuffer = kBuffer / objectBytes;
    const uint64_t buffers = kImageBytes / kBuffer;
    // Rounded up, so an odd number of buffers still finds room; here each session gets 128.
    const uint64_t perSession = (buffers + kSessions - 1) / kSessions;
    DataPageWriter pageWriter(kPageSize);
    pageWriter.Header().objectId = 0xFFFF;
    pageWriter.Header().signature = header.seed;
    pageWriter.Header().poolId = kTid;
    for (int r = 0; r < 40; ++r) pageWriter.AddRecord(Bytes(60, static_cast<uint8_t>(r)));
    // One page is built and enciphered once, then reused for the whole image; only its pool page
    // number changes between copies.
    Bytes page = pageWriter.Build();
    PageWriter::Encipher(page);

    BackupObjectSpec object;
    object.type = 12;
    object.tid = kTid;
    object.name = "BENCHSPACE";
    // Sizes the object for its header only. These zero bytes are not written; the pages are
    // appended one by one after the header.
    object.data.resize(size_t{kPagesPerObject} * kPageSize);
    uint32_t poolPage = 0;
    for (int s = 1; s <= kSessions; ++s) {
      const std::string path = BackupImageWriter::FileName(m_dir.path(), header, static_cast<uint32_t>(s));
      FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) std::abort();
      Bytes sessionHeader = BackupImageWriter::MediaHeader(header, kBuffer, static_cast<uint16_t>(s), kSessions);
      std::fwrite(sessionHeader.data(), 1, sessionHeader.size(), f);
      // The initial data belongs to the first session alone. The first 4096 bytes are skipped
      // because they hold that writer's own media header, and the header for this session has just
      // been written.
      if (s == 1) std::fwrite(first.data() + 4096, 1, first.size() - 4096, f);
      // The count of buffers written runs on across sessions, so the last session stops at the
      // total even when its rounded-up share is larger.
      for (uint64_t b = 0; b < perSession && m_buffersWritten < buffers; ++b, ++m_buffersWritten) {
        Bytes buffer;
        buffer.reserve(kBuffer);
        for (uint64_t o = 0; o < objectsPerBuffer; ++o) {
          // The object's offset is the number of its first pool page: 0, 32, 64 and so on.
          object.fileOffset = poolPage;
          Append(buffer, BackupImageWriter::ObjectHeader(object));
          // The page number is never reset, so the second session carries on at 128 * 31 * 32 =
          // 126,976 and the pool has no gaps.
          for (uint32_t k = 0; k < kPagesPerObject; ++k, ++poolPage) {
            PutU32(page, 16, poolPage);
            Append(buffer, page);
          }
          ++m_objects;
        }
        // Fills the buffer up to its full size with zeros, here 115,200 bytes after the last
        // object, so that the next one starts on a buffer boundary.
        buffer.resize(kBuffer, 0);
        std::fwrite(buffer.data(), 1, buffer.size(), f);
      }
      // The position after the last write is the file's size, so it must be taken before the file
      // is closed.
      m_bytes += static_cast<uint64_t>(std::ftell(f));
      std::fclose(f);
      m_files.push_back(path);
    }
    m_pages = poolPage;
    m_start = header.startTime;
  }

  // Builds a new reader on each call, so benchmarks share the files but not an open state or
  // index. The start time must be the one written into the media headers.
  DB2BackupImage Image() const {
    DB2BackupImage image("db2inst1", "SAMPLE", 0, 0, 0, m_start, 'D', {m_files.front()});
    for (size_t i = 1; i < m_files.size(); ++i) image.AddLocation(m_files[i].c_str());
    return image;
  }

  const std::vector<std::string>& Files() const { return m_files; }
  uint64_t FileBytes() const { return m_bytes; }
  uint64_t Objects() const { return m_objects; }
  uint32_t Pages() const { return m_pages; }

 private:
  bench::ScratchDir m_dir;
  std::vector<std::string> m_files;
  uint64_t m_bytes = 0;
  uint64_t m_objects = 0;
  uint64_t m_buffersWritten = 0;
  uint32_t m_pages = 0;
  long m_start = 0;
};

// The first call generates the image and later calls return the same one; it is destroyed at
// program exit.
GeneratedImage& Image() {
  static GeneratedImage image;
  return image;
}


void BM_CatImageFiles(benchmark::State& state) {
  GeneratedImage& image = Image();
  for (auto _ : state) {
    if (!bench::Cat(image.Files())) {
      state.SkipWithError("cat failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.FileBytes()));
}
BENCHMARK(BM_CatImageFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WalkObjects(benchmark::State& state) {
  GeneratedImage& generated = Image();
  DB2BackupImage image = generated.Image();
  uint64_t objects = 0;
  for (auto _ : state) {
    if (image.Open(true) != 0) {
      state.SkipWithError(image.GetError().c_str());
      return;
    }
    DB2BackupObject cursor(&image);
    uint64_t seen = 0, data = 0;
    int rc;
    // The walk goes on while 21 comes back, with an object in the cursor. 22 ends it normally, and
    // any other code is reported as an error below.
    while ((rc = image.GetNextObject(cursor, false)) == 21) {
      ++seen;
      data += cursor.GetDataSize();
    }
    image.Close();
    if (rc != 22) {
      state.SkipWithError("the walk did not reach the end");
      return;
    }
    benchmark::DoNotOptimize(data);
    objects += seen;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * generated.FileBytes()));
  state.SetItemsProcessed(static_cast<int64_t>(objects));
  // The total covers all iterations, so it is divided to give the objects of a single walk.
  state.counters["objects"] = static_cast<double>(objects / state.iterations());
}
BENCHMARK(BM_WalkObjects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RandomPageReads(benchmark::State& state) {
  GeneratedImage& generated = Image();
  DB2BackupImage image = generated.Image();
  DB2Page page;
  // The first read loads the initial data and indexes the objects.
  const auto indexStart = std::chrono::steady_clock::now();
  // Done before the timed loop, so the cost of indexing appears only in the first_read_s counter
  // and not in the time per read.
  if (!image.ReadPage(kTid, 0, page)) {
    state.SkipWithError("page 0 does not read");
    return;
  }
  const double indexSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - indexStart).count();
  // The fixed seed makes every run read the same sequence of pages.
  std::mt19937 random(42);
  // Both bounds are inclusive, hence the last page number rather than the page count.
  std::uniform_int_distribution<uint32_t> pick(0, generated.Pages() - 1);
  uint64_t reads = 0;
  for (auto _ : state) {
    const uint32_t p = pick(random);
    if (!image.ReadPage(kTid, p, page)) {
      state.SkipWithError("a page does not read");
      return;
    }
    benchmark::DoNotOptimize(page.GetPage());
    ++reads;
  }
  state.SetItemsProcessed(static_cast<int64_t>(reads));
  state.counters["first_read_s"] = indexSeconds;
  state.counters["pages"] = static_cast<double>(generated.Pages());
}
BENCHMARK(BM_RandomPageReads)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QEVApplication::getInstance(argv[0]);
  return bench::Main(argc, argv, Image);
}

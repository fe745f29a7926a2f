// A small backup image damaged in every way a byte or a cut can damage it:
// every byte of its media header and of every object header set to a few
// other values, and the file cut at every object boundary and inside every
// object. Each damaged image is walked, its initial data loaded, its pages
// and table names looked up; each ends in data or in an exception or error
// text with a message key, and (under the sanitizers) never reads outside
// its buffers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BackupTestUtil.h"
#include "foundation/Exception.h"

namespace fs = std::filesystem;
using namespace backuptest;

namespace {

constexpr uint32_t kBuffer = 17 * 4096;

bool HasKey(const std::string& text) {
  return text.size() >= 8 && text.compare(0, 3, "QEV") == 0 && text[7] == 'E';
}

// What the look-ups of a damaged image end in: "data", or the key of the
// exception, or a complaint.
std::string Outcome(const std::vector<std::string>& files, std::vector<std::string>* walked = nullptr) {
  static const std::set<std::string> kKeys = {"QEV0103E", "QEV0180E", "QEV0690E", "QEV0695E", "QEV0697E"};
  DB2BackupImage image = DiskImage(files);
  try {
    const Walked w = Walk(image);
    if (walked != nullptr) *walked = w.objects;
    if (w.rc != 22 && !HasKey(image.GetError())) return "walk ended with " + std::to_string(w.rc) + " and no key";
    if (!image.LoadInitialData() && !image.GetError().empty() && !HasKey(image.GetError()))
      return "initial data failed without a key: " + image.GetError();
    DB2Page page;
    for (uint32_t p = 0; p < 4; ++p) image.ReadPage(kSmsTid, kSmsFid, 0, p, page);
    icu::UnicodeString name;
    image.GetTableNameByIds(name, kSmsTid, kSmsFid);
    unsigned short tid = 0, fid = 0;
    image.GetTableIdsByName("ADMIN", "ORDERS", tid, fid);
  } catch (const Exception& e) {
    return kKeys.count(e.GetKey()) ? e.GetKey() : "unexpected key " + e.GetKey();
  }
  return "data";
}

class BackupMutation : public ::testing::Test {
 protected:
  void SetUp() override {
    SmallDatabase db(m_dir.path(), 300, 0, false, "ADMIN.ORDERS");
    auto writer = WholeImage(db, Header(), kBuffer);
    m_files = writer->WriteDisk({m_dir.path()}, 1, false);
    m_placed = writer->Placed();
    m_written = Written(*writer);
    m_good = qevtest::ReadFile(m_files[0]);
    ASSERT_EQ(Outcome(m_files), "data");
  }

  // Writes bytes over the file at a position.
  void Patch(size_t at, const std::string& bytes) {
    const int fd = ::open(m_files[0].c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  // Every byte of [from, from + n) set to 0, 0xFF and its value plus one.
  void Sweep(size_t from, size_t n, std::map<std::string, int>& outcomes) {
    for (size_t i = from; i < from + n; ++i) {
      const unsigned char original = static_cast<unsigned char>(m_good[i]);
      for (unsigned char v : {static_cast<unsigned char>(0), static_cast<unsigned char>(0xFF),
                              static_cast<unsigned char>(original + 1)}) {
        if (v == original) continue;
        Patch(i, std::string(1, static_cast<char>(v)));
        const std::string outcome = Outcome(m_files);
        ++outcomes[outcome];
        EXPECT_TRUE(outcome == "data" || HasKey(outcome)) << "byte " << i << " = " << int(v) << ": " << outcome;
      }
      Patch(i, std::string(1, static_cast<char>(original)));
    }
  }

  qevtest::TempDir m_dir;
  std::vector<std::string> m_files;
  std::vector<testkit::PlacedObject> m_placed;
  std::vector<std::string> m_written;
  std::string m_good;
};

TEST_F(BackupMutation, EveryByteOfTheMediaHeader) {
  std::map<std::string, int> outcomes;
  Sweep(0, 4096, outcomes);
  EXPECT_GT(outcomes["data"], 8000) << "most of the header is not interpreted";
  EXPECT_GT(outcomes["QEV0690E"], 0) << "buffer sizes";
  EXPECT_GT(outcomes["QEV0103E"], 0) << "session numbers";
  EXPECT_GT(outcomes["QEV0180E"], 0) << "the compression flag";
}

TEST_F(BackupMutation, EveryByteOfEveryObjectHeader) {
  std::map<std::string, int> outcomes;
  for (const testkit::PlacedObject& p : m_placed) Sweep(p.at, 512, outcomes);
  EXPECT_GT(outcomes["data"], 0);
  EXPECT_GT(outcomes["QEV0695E"], 0) << "data sizes beyond the buffer";
}

TEST_F(BackupMutation, CutsAtAndInsideObjects) {
  struct Cut {
    size_t at;
    bool clean;  // at an object boundary: the objects before it are read
    size_t objects;
  };
  std::vector<Cut> cuts = {{4096, true, 0}};
  for (size_t k = 0; k < m_placed.size(); ++k) {
    const testkit::PlacedObject& p = m_placed[k];
    cuts.push_back({p.at, true, k});
    cuts.push_back({p.at + 1, false, k});
    cuts.push_back({p.at + 256, false, k});
    if (p.dataSize > 0) {
      cuts.push_back({p.at + 512, false, k});
      cuts.push_back({p.at + 512 + p.dataSize / 2, false, k});
    }
  }
  for (const Cut& cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut.at));
    qevtest::WriteFile(m_files[0], m_good.substr(0, cut.at));
    std::vector<std::string> walked;
    const std::string outcome = Outcome(m_files, &walked);
    if (cut.clean) {
      EXPECT_EQ(outcome, "data");
      EXPECT_EQ(walked, std::vector<std::string>(m_written.begin(), m_written.begin() + static_cast<long>(cut.objects)));
    } else {
      EXPECT_EQ(outcome, "QEV0695E");
    }
  }
  for (size_t at : {size_t{0}, size_t{100}, size_t{4095}}) {
    qevtest::WriteFile(m_files[0], m_good.substr(0, at));
    EXPECT_EQ(Outcome(m_files), "QEV0103E") << "a header cut at " << at;
  }
}

}  // namespace

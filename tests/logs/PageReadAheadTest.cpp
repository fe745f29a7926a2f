// Reading a range of a file ahead on another thread: the bytes come back in
// order whatever the read sizes and chunk seams, a range that ends early
// ends reading at its last byte, Stop tells where the reader stood, and a
// failing read gives its errno.
#include "logs/PageReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

// A file of `size` bytes, byte i being a function of i (not of i mod 256
// alone, so that a chunk read from the wrong place shows).
class PatternFile {
 public:
  explicit PatternFile(size_t size) : m_path(m_dir.path() + "/pattern") {
    m_bytes.resize(size);
    for (size_t i = 0; i < size; ++i) m_bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, m_bytes.data(), size), static_cast<ssize_t>(size));
    close(fd);
    m_fd = open(m_path.c_str(), O_RDONLY);
    EXPECT_GE(m_fd, 0);
  }
  ~PatternFile() { close(m_fd); }
  int fd() const { return m_fd; }
  std::string Bytes(size_t offset, size_t n) const { return std::string(m_bytes.data() + offset, n); }

 private:
  qevtest::TempDir m_dir;
  std::string m_path;
  std::vector<char> m_bytes;
  int m_fd = -1;
};

TEST(PageReadAhead, RangesComeBackInOrderAndEndWhereTheyEnd) {
  const size_t kFile = 3 * 1024 * 1024 + 12345;
  PatternFile file(kFile);
  struct Case {
    const char* name;
    int64_t offset;
    int64_t length;
    size_t readSize;
    size_t present;  // the bytes of the range the file holds
  } cases[] = {
      {"pages from the third", 8192, 2 * 1024 * 1024, 4096, 2 * 1024 * 1024},
      {"reads across the chunk seams", 100, 2 * 1024 * 1024 + 777, 5000, 2 * 1024 * 1024 + 777},
      {"a short range", 4096, 4096 * 3, 4096, 4096 * 3},
      {"an empty range", 4096, 0, 4096, 0},
      {"a range past the end of the file", 2 * 1024 * 1024, 4 * 1024 * 1024, 4096, kFile - 2 * 1024 * 1024},
  };
  PageReadAhead ahead;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ahead.Start(file.fd(), c.offset, c.length);
    std::string got;
    std::vector<char> buf(c.readSize);
    int error = -1;
    while (ahead.Read(buf.data(), buf.size(), error)) got.append(buf.data(), buf.size());
    EXPECT_EQ(error, 0);
    // Whole reads only: the bytes of a read that ran past the end are not
    // counted as given.
    const size_t whole = c.present / c.readSize * c.readSize;
    ASSERT_EQ(got.size(), whole);
    EXPECT_TRUE(got == file.Bytes(static_cast<size_t>(c.offset), whole));
    // Reading on past the end stays at the end.
    EXPECT_FALSE(ahead.Read(buf.data(), buf.size(), error));
    EXPECT_EQ(error, 0);
  }
}

// Pages looked at where they lie: the same bytes as read; a range whose
// end cuts a page gives no view of that page.
TEST(PageReadAhead, ViewsShowThePagesWhereTheyLie) {
  PatternFile file(3 * 1024 * 1024);
  PageReadAhead ahead;
  for (int64_t length : {int64_t{2 * 1024 * 1024 + 3 * 4096}, int64_t{2 * 1024 * 1024 + 3 * 4096 + 100}}) {
    SCOPED_TRACE(length);
    ahead.Start(file.fd(), 8192, length);
    size_t pages = 0;
    int error = -1;
    while (const char* page = ahead.View(4096, error)) {
      ASSERT_EQ(std::string(page, 4096), file.Bytes(8192 + pages * 4096, 4096)) << pages;
      ++pages;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pages, static_cast<size_t>(length / 4096));
    EXPECT_EQ(ahead.View(4096, error), nullptr);
  }
  // Views and reads mix, and Stop counts both.
  ahead.Start(file.fd(), 8192, 1024 * 1024);
  int error = 0;
  char page[4096];
  ASSERT_NE(ahead.View(4096, error), nullptr);
  ASSERT_TRUE(ahead.Read(page, sizeof page, error));
  EXPECT_EQ(std::string(page, sizeof page), file.Bytes(8192 + 4096, 4096));
  ASSERT_NE(ahead.View(4096, error), nullptr);
  EXPECT_EQ(ahead.Stop(), 8192 + 3 * 4096);
}

TEST(PageReadAhead, StopTellsWhereTheReaderStands) {
  PatternFile file(2 * 1024 * 1024);
  PageReadAhead ahead;
  EXPECT_EQ(ahead.Stop(), -1);
  std::vector<char> buf(4096);
  int error = 0;
  // Nothing taken: the range's start.
  ahead.Start(file.fd(), 8192, 1024 * 1024);
  EXPECT_EQ(ahead.Stop(), 8192);
  // Some pages taken, while the thread reads further ahead.
  for (size_t taken : {size_t{1}, size_t{130}, size_t{200}}) {
    ahead.Start(file.fd(), 8192, 1024 * 1024);
    for (size_t i = 0; i < taken; ++i) ASSERT_TRUE(ahead.Read(buf.data(), buf.size(), error));
    EXPECT_EQ(std::string(buf.data(), buf.size()), file.Bytes(8192 + (taken - 1) * 4096, 4096));
    EXPECT_EQ(ahead.Stop(), static_cast<int64_t>(8192 + taken * 4096)) << taken;
    // Stopped, it gives nothing more.
    EXPECT_FALSE(ahead.Read(buf.data(), buf.size(), error));
    EXPECT_EQ(ahead.Stop(), -1);
  }
  // A new range after a stopped one starts afresh.
  ahead.Start(file.fd(), 0, 8192);
  ASSERT_TRUE(ahead.Read(buf.data(), buf.size(), error));
  EXPECT_EQ(std::string(buf.data(), buf.size()), file.Bytes(0, 4096));
}

TEST(PageReadAhead, AFailingReadGivesItsError) {
  PageReadAhead ahead;
  // A descriptor open for writing only cannot be read.
  qevtest::TempDir dir;
  const int fd = open((dir.path() + "/w").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 65536), 0);
  ahead.Start(fd, 0, 65536);
  char page[4096];
  int error = 0;
  EXPECT_FALSE(ahead.Read(page, sizeof page, error));
  EXPECT_EQ(error, EBADF);
  ahead.Stop();
  close(fd);
}

}  // namespace

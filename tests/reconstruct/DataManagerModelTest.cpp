// A randomized model test of the long-data store: thousands of appends,
// copies, references, reads and reopenings against a map in memory that
// holds what each key must read back, under configurations small enough
// that records, runs and nodes cross from file to file all the time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "StoreTestUtil.h"

using namespace storetest;
using qevtest::TempDir;

namespace {

// What the store must hold for one key: a value of its own (its bytes and
// the capacity of its runs) or a reference to another key's data entry with
// the size the source had when the reference was made.
struct ModelValue {
  bool ref = false;
  int target = -1;
  uint32_t size = 0;
  std::string bytes;
  uint64_t capacity = 0;
};

class Model {
 public:
  explicit Model(uint32_t block) : m_block(block) {}

  bool Has(int k) const { return m_values.count(k) != 0; }
  void Select(int k) { m_values.try_emplace(k); }
  uint32_t Size(int k) const { return m_values.at(k).ref ? m_values.at(k).size : Own(k).size(); }

  // The bytes a full read gives: a reference reads the runs of the value it
  // reaches as they are now (bytes, then zero-filled room), cut at its own
  // size and at the end of those runs.
  std::string Content(int k) const {
    const ModelValue& v = m_values.at(k);
    if (!v.ref) return v.bytes;
    const ModelValue& o = m_values.at(Owner(k));
    std::string raw = o.bytes;
    raw.resize(o.capacity, '\0');
    return raw.substr(0, std::min<uint64_t>(v.size, o.capacity));
  }

  void Append(int k, const std::string& data) {
    ModelValue& v = m_values[k];
    if (v.ref) v = ModelValue();
    if (data.empty()) return;
    const uint64_t tail = v.capacity - v.bytes.size();
    if (tail < data.size()) v.capacity += (data.size() - tail + m_block - 1) / m_block * m_block;
    v.bytes += data;
  }

  // The failure point expected, or 0. The source is read block by block
  // from the runs its value had when the copy began; when those are the
  // destination's own runs, a source longer than its value reads back what
  // the copy has just appended into their room.
  int Copy(int dst, int src) {
    Select(dst);
    Select(src);
    const uint32_t size = Size(src);
    const int owner = Owner(src);
    const uint64_t capacity = m_values.at(owner).capacity;
    std::string raw = m_values.at(owner).bytes;
    for (uint32_t copied = 0; copied < size;) {
      const uint32_t n = std::min(m_block, size - copied);
      if (copied + n > capacity) return 12;
      if (owner == dst) raw = m_values.at(dst).bytes;
      raw.resize(capacity, '\0');
      Append(dst, raw.substr(copied, n));
      copied += n;
    }
    return 0;
  }

  int Reference(int dst, int src) {
    if (!Has(src)) return 7;
    if (Has(dst)) {
      for (int k = src;; k = m_values.at(k).target) {
        if (k == dst) return 17;
        if (!m_values.at(k).ref) break;
      }
    }
    ModelValue v;
    v.ref = true;
    v.target = src;
    v.size = Size(src);
    m_values[dst] = v;
    return 0;
  }

  const std::map<int, ModelValue>& Values() const { return m_values; }

 private:
  int Owner(int k) const {
    while (m_values.at(k).ref) k = m_values.at(k).target;
    return k;
  }
  const std::string& Own(int k) const { return m_values.at(k).bytes; }

  uint32_t m_block;
  std::map<int, ModelValue> m_values;
};

// Key 0 is the zero key a store selects after opening.
LongDataKey PoolKey(int i) {
  if (i == 0) return LongDataKey();
  return LongDataKey(ToLSN(static_cast<uint64_t>(i % 5 + 1)), ToLSN(static_cast<uint64_t>(i % 3 + 100)), i % 2 == 0,
                     static_cast<unsigned short>(i));
}

std::string ReadAll(LongStore& dm, uint32_t& size) {
  size = dm.GetDataSize();
  std::string s(size, '\0');
  uint32_t count = 0;
  dm.GetData(s.data(), 0, size, count);
  s.resize(count);
  return s;
}

void RunModel(const DMConfig& cfg, unsigned seed, int operations) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  TempDir dir;
  LongStore dm;
  dm.SetLocation(dir / "lfdm");
  dm.SetCfg(cfg);
  dm.Create();
  dm.Open();
  Model model(cfg.nBlockSize);
  std::mt19937 rng(seed);
  const int kKeys = 24;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomBytes = [&]() {
    const int kind = pick(10);
    const size_t n = kind < 2 ? 0 : kind < 8 ? rng() % (3 * cfg.nBlockSize) : rng() % 5000;
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  int current = 0;
  int counts[7] = {};
  for (int op = 0; op < operations; ++op) {
    const int what = pick(100);
    const int k = pick(kKeys);
    const int other = pick(kKeys);
    SCOPED_TRACE("operation " + std::to_string(op));
    if (what < 35) {
      const std::string data = randomBytes();
      dm.SetCurrentKey(PoolKey(k));
      dm.AppendData(data.data(), static_cast<uint32_t>(data.size()));
      model.Select(k);
      model.Append(k, data);
      current = k;
      ++counts[0];
    } else if (what < 50) {
      // Copies add values up; keep them below 64 KiB.
      if (model.Has(k) && model.Has(other) && model.Size(k) + uint64_t{model.Size(other)} > 65536) continue;
      dm.SetCurrentKey(PoolKey(k));
      current = k;
      const int expected = model.Copy(k, other);
      const int got = FailurePoint([&] { dm.CopyData(PoolKey(other)); });
      ASSERT_EQ(expected == 0 ? -1 : expected, got) << "copy " << other << " -> " << k;
      ++counts[1];
    } else if (what < 65) {
      // Half of the references act on the key selected last (after opening
      // the zero key, which may not be in the store yet).
      const int dst = what < 58 ? k : current;
      if (dst == k) {
        dm.SetCurrentKey(PoolKey(k));
        model.Select(k);
      }
      current = dst;
      const int expected = model.Reference(dst, other);
      const int got = FailurePoint([&] { dm.SetReference(PoolKey(other)); });
      ASSERT_EQ(expected == 0 ? -1 : expected, got) << "reference " << dst << " -> " << other;
      ++counts[expected == 0 ? 2 : 3];
    } else if (what < 90) {
      dm.SetCurrentKey(PoolKey(k));
      model.Select(k);
      current = k;
      uint32_t size = 0;
      const std::string content = ReadAll(dm, size);
      ASSERT_EQ(model.Size(k), size) << "key " << k;
      ASSERT_TRUE(model.Content(k) == content) << "key " << k;
      const uint32_t offset = size == 0 ? 0 : static_cast<uint32_t>(rng() % (size + 1));
      const uint32_t length = static_cast<uint32_t>(rng() % 3000);
      std::string part(length, '\0');
      uint32_t count = 0;
      dm.GetData(part.data(), offset, length, count);
      part.resize(count);
      const std::string expected = offset >= content.size() ? "" : content.substr(offset, length);
      ASSERT_TRUE(expected == part) << "key " << k << " at " << offset << "+" << length;
      ++counts[4];
    } else if (what < 97) {
      bool present = false;
      ASSERT_EQ(model.Has(k), dm.KeyPresent(PoolKey(k), present)) << "key " << k;
      ++counts[5];
    } else {
      dm.Close();
      dm.Open();
      current = 0;
      ++counts[6];
    }
  }
  // Every operation kind ran, references both made and refused.
  for (int i = 0; i < 7; ++i) EXPECT_GT(counts[i], 0) << i;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [k, value] : model.Values()) {
      dm.SetCurrentKey(PoolKey(k));
      uint32_t size = 0;
      const std::string content = ReadAll(dm, size);
      EXPECT_EQ(model.Size(k), size) << "key " << k;
      EXPECT_TRUE(model.Content(k) == content) << "key " << k;
    }
    dm.Close();
    dm.Open();
  }
  dm.Destroy();
}

}  // namespace

TEST(DataManagerModel, SmallFilesAndBlocks) {
  RunModel(SmallCfg(2, 8 + 3 * 108, 8 + 60, 8 + 700, 64), 1, 3000);
}

TEST(DataManagerModel, OddBlockSize) {
  RunModel(SmallCfg(3, 8 + 4 * 170, 8 + 97, 8 + 1000, 100), 2, 3000);
}

TEST(DataManagerModel, Defaults) {
  RunModel(DMConfig(), 3, 3000);
}

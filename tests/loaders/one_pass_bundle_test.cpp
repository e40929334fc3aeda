// The bundle mode the script pack is read with: entries taken once while the archive's memory is
// freed behind them. Whatever the order of taking, every entry must come back intact, and any
// archive must read exactly as the ordinary memory bundle reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_test_util.h"
#include "engine/assets/text_asset.h"
#include "loaders_fixture.h"

namespace {

using engine::AssetBundle;
using engine::Bytes;

// Text that does not compress, so a few dozen entries span many of the archive's pieces.
std::string Noise(uint32_t seed, size_t n) {
  // The generator wraps modulo 2^32, so a seed gives the same text on every run. Characters come
  // from bits 16 and up because the low bits of such a generator repeat quickly; modulo 90 keeps
  // them between '!' and 'z'.
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s += static_cast<char>('!' + (seed >> 16) % 90);
  }
  return s;
}

uint32_t Le16(const Bytes& b, size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; }
// Bytes 50 4b 05 06 give 0x4b50 and 0x0605, hence 0x06054b50. Neither helper checks bounds, so the
// caller must keep the whole field inside the buffer.
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// The same archive with its central directory records in reverse order: the entries' data stays
// where it is, so archive order and storage order run against each other.
Bytes ReverseDirectory(Bytes zip) {
  // The end record is 22 bytes only when the archive has no trailing comment, which the signature
  // check confirms. It holds the directory's size at +12 and its start at +16.
  const size_t eocd = zip.size() - 22;
  EXPECT_EQ(Le32(zip, eocd), 0x06054b50u);
  const size_t start = Le32(zip, eocd + 16), size = Le32(zip, eocd + 12);
  std::vector<Bytes> records;
  for (size_t at = start; at < start + size;) {
    // A directory record is 46 fixed bytes plus a name, an extra field and a comment, whose
    // lengths sit at +28, +30 and +32.
    const size_t length = 46 + Le16(zip, at + 28) + Le16(zip, at + 30) + Le16(zip, at + 32);
    records.emplace_back(zip.begin() + static_cast<std::ptrdiff_t>(at),
                         zip.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  // The records were copied out first, so overwriting the directory in place loses nothing. Its
  // total length is unchanged and each record carries its own data offset, so the end record stays
  // valid.
  size_t at = start;
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    std::memcpy(zip.data() + at, it->data(), it->size());
    at += it->size();
  }
  return zip;
}

class OnePassBundleTest : public loaders_test::LoaderFixture {
 protected:
  void SetUp() override {
    LoaderFixture::SetUp();
    // Sizes grow from 1500 to 6059 bytes, about 181 KB in all, and each entry has its own seed, so
    // mixed-up contents would show. Names run from r/100.txt to r/147.txt.
    for (int i = 0; i < 48; ++i) {
      entries_.push_back(assets_test::Text("r/" + std::to_string(100 + i) + ".txt", Noise(i + 1u, 1500 + 97 * i)));
    }
  }
  // Both the source of the archives and the expected contents that the tests compare against.
  std::vector<assets_test::Entry> entries_;
};

TEST_F(OnePassBundleTest, EveryEntryComesBackWhateverTheOrderOfTaking) {
  const size_t n = entries_.size();
  std::vector<size_t> forward(n), backward(n), strided(n);
  std::iota(forward.begin(), forward.end(), size_t{0});
  std::reverse_copy(forward.begin(), forward.end(), backward.begin());
  // The order runs 0, 7, 14 up to 42, then 49 % 48 = 1, 8 and so on, visiting each index once
  // while jumping back and forth.
  for (size_t i = 0; i < n; ++i) strided[i] = (i * 7) % n;  // 7 and 48 are coprime
  const Bytes plain = assets_test::Zip(entries_);
  const Bytes reversed = ReverseDirectory(plain);
  struct Case {
    const char* what;
    const Bytes* zip;
    const std::vector<size_t>* order;
  } cases[] = {
      {"forward", &plain, &forward},
      {"backward", &plain, &backward},
      {"strided", &plain, &strided},
      {"directory reversed, names order", &reversed, &forward},
      {"directory reversed, storage order", &reversed, &backward},
  };
  for (const auto& c : cases) {
    // Logs are cleared per case so that the count after the loop belongs to this order alone.
    ClearLogs();
    auto bundle = AssetBundle::LoadFromMemoryOnePass(*c.zip);
    ASSERT_TRUE(bundle) << c.what;
    ASSERT_EQ(bundle->AssetCount(), n) << c.what;
    for (size_t i : *c.order) {
      const std::string name = entries_[i].name;
      auto bytes = bundle->TakeEntry(name);
      ASSERT_TRUE(bytes) << c.what << " " << name;
      ASSERT_EQ(*bytes, entries_[i].data) << c.what << " " << name;
    }
    EXPECT_EQ(LoggedAny("[AssetBundle]"), 0u) << c.what;
    bundle->Unload(true);
  }
}

TEST_F(OnePassBundleTest, TakenEntriesAreNotServedAgainAndTheRestStillLoad) {
  auto bundle = AssetBundle::LoadFromMemoryOnePass(assets_test::Zip(entries_));
  ASSERT_TRUE(bundle);
  // Stops one short of the end, leaving the last entry untaken for the checks below.
  for (size_t i = 0; i + 1 < entries_.size(); ++i) ASSERT_TRUE(bundle->TakeEntry(entries_[i].name)) << i;

  EXPECT_FALSE(bundle->TakeEntry(entries_[0].name));
  EXPECT_FALSE(bundle->ReadEntry(entries_[3].name));
  // One error for each of the two refused reads above, by either method. The unknown name is tried
  // only after this count, so it cannot affect it.
  EXPECT_EQ(Logged("was already taken", engine::LogType::Error), 2u);
  EXPECT_FALSE(bundle->TakeEntry("r/none.txt"));

  // The last entry was never taken: still readable, also as an asset and by another spelling.
  const auto& last = entries_.back();
  auto text = bundle->LoadAsset<engine::TextAsset>(last.name);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetBytes(), last.data);
  std::string upper = last.name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // The upper-case name must find the same entry, and it must still be there: loading it as an
  // asset does not count as taking it.
  EXPECT_EQ(bundle->TakeEntry(upper), last.data);
  bundle->Unload(true);
  EXPECT_FALSE(bundle->TakeEntry(last.name));
}

TEST_F(OnePassBundleTest, AnyArchiveReadsAsTheOrdinaryMemoryBundleReadsIt) {
  const Bytes zip = assets_test::Zip(entries_);
  Bytes commented = zip;
  const std::string comment = "a comment after the directory";
  commented.insert(commented.end(), comment.begin(), comment.end());
  // The comment length is the last two bytes of the original end record. Only the low byte is set,
  // which is enough for 29 characters; a comment of 256 or more would need the high byte too.
  commented[zip.size() - 2] = static_cast<uint8_t>(comment.size());
  Bytes prefixed = engine::ToBytes("sfx stub ");
  // The offsets stored inside are not adjusted, so each is now 9 bytes short of the real position.
  prefixed.insert(prefixed.end(), zip.begin(), zip.end());
  Bytes badOffset = zip;  // the first directory record points into the middle of an entry
  // The directory start is read from the end record, and +42 in a directory record is the low byte
  // of its entry's data offset.
  badOffset[Le32(zip, zip.size() - 6) + 42] += 3;
  const Bytes withDuplicates = assets_test::Zip(
      {assets_test::Text("A/x.txt", "first"), assets_test::Text("b.txt", "b"), assets_test::Text("a/X.TXT", "second"),
       assets_test::Text("B.txt", "B"), assets_test::Text("dir/", ""), assets_test::Text("c.txt", "c")});
  // Archives the archive library refuses must be refused alike, without reading past the end.
  struct Case {
    const char* what;
    Bytes zip;
  } cases[] = {
      {"plain", zip},
      {"archive comment", commented},
      {"bytes before the archive", prefixed},
      {"directory offset off by three", badOffset},
      {"names differing only in case", withDuplicates},
      {"truncated", Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(zip.size() / 2))},
      {"garbage", engine::ToBytes("PK\x05\x06 not really an archive at all")},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    auto ordinary = AssetBundle::LoadFromMemory(c.zip);
    auto onePass = AssetBundle::LoadFromMemoryOnePass(c.zip);
    // The ordinary bundle is the reference: the test does not say which archives load, only that
    // both modes agree.
    ASSERT_EQ(!ordinary, !onePass) << c.what;
    if (!ordinary) continue;
    const std::vector<std::string> names = ordinary->GetAllAssetNames();
    ASSERT_EQ(onePass->GetAllAssetNames(), names) << c.what;
    // Checked before the loop so that the index is valid for both bundles.
    ASSERT_EQ(onePass->AssetCount(), names.size()) << c.what;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(onePass->AssetName(i), names[i]) << c.what;
      // Results are compared as a whole, so an entry the ordinary bundle cannot read must fail
      // here as well.
      EXPECT_EQ(onePass->TakeEntry(names[i]), ordinary->ReadEntry(names[i])) << c.what << " " << names[i];
    }
  }
}

TEST_F(OnePassBundleTest, OfNamesDifferingOnlyInCaseTheFirstStays) {
  const Bytes zip = assets_test::Zip({assets_test::Text("A/x.txt", "first"), assets_test::Text("b.txt", "b"),
                                      assets_test::Text("a/X.TXT", "second"), assets_test::Text("B.txt", "B"),
                                      assets_test::Text("c.txt", "c")});
  for (bool onePass : {false, true}) {
    ClearLogs();
    auto bundle = onePass ? AssetBundle::LoadFromMemoryOnePass(zip) : AssetBundle::LoadFromMemory(zip);
    ASSERT_TRUE(bundle);
    // Names are listed in lower case, and five entries leave three.
    EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"a/x.txt", "b.txt", "c.txt"})) << onePass;
    // The warning quotes the spelling stored in the archive, not the lower-case one.
    EXPECT_EQ(Logged("duplicate entry \"a/X.TXT\" ignored", engine::LogType::Warning), 1u) << onePass;
    EXPECT_EQ(Logged("duplicate entry \"B.txt\" ignored", engine::LogType::Warning), 1u) << onePass;
    // This spelling matches neither stored name exactly, yet it must reach the first entry's data,
    // not "second".
    EXPECT_EQ(bundle->ReadEntry("A/X.txt"), engine::ToBytes("first")) << onePass;
    EXPECT_EQ(bundle->ReadEntry("B.TXT"), engine::ToBytes("b")) << onePass;
    EXPECT_TRUE(bundle->Contains("C.txt")) << onePass;
    EXPECT_FALSE(bundle->Contains("d.txt")) << onePass;
  }
}

}  // namespace

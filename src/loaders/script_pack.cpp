#include "loaders/script_pack.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/data/base64.h"
#include "engine/data/utf8.h"
#include "hostbase/game_conf.h"
#include "resources/bundle_writer.h"
#include "security/aes_helper.h"
#include "security/digest.h"

namespace Vesperin {

namespace fs = std::filesystem;

engine::Bytes Utf8RoundTrip(engine::ByteSpan bytes) {
  engine::Bytes out;
  out.reserve(bytes.size());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Valid runs are copied whole; only an invalid byte breaks one.
  size_t run = 0, i = 0;
  while (i < bytes.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const int n = engine::Utf8SequenceAt(text, i);
    if (n > 0) {
      i += static_cast<size_t>(n);
      continue;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(run),
               bytes.begin() + static_cast<std::ptrdiff_t>(i));
    out.insert(out.end(), {0xEF, 0xBF, 0xBD});
    run = ++i;
  }
  out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(run), bytes.end());
  return out;
}

engine::Bytes EncryptRecordCode(engine::ByteSpan source) {
  auto cipher = AESHelper::Encrypt(GameConf::EncryptPassword(), source);
  if (!cipher) throw std::runtime_error("the record cipher failed");
  return engine::ToBytes(engine::Base64Encode(*cipher));
}

namespace {

// The calling thread's decryptor for the pack key.
security::AesDecryptor& PackDecryptor(const std::string& key) {
  thread_local std::unique_ptr<security::AesDecryptor> decryptor;
  if (!decryptor || !decryptor->HasKey(engine::AsSpan(key)))
    decryptor = std::make_unique<security::AesDecryptor>(engine::AsSpan(key));
  return *decryptor;
}

// What AESHelper::Decrpyt logs when it hands its input back.
void LogDecryptFailure(const std::string& why) { engine::Log::Error("[AESHelper] Decrpyt failed: " + why); }

}  // namespace

void DecryptPackInPlace(engine::Bytes& data) {
  try {
    if (auto failure = PackDecryptor(GameConf::EncryptPassword()).TryDecryptInPlace(data))
      LogDecryptFailure(*failure);
  } catch (const security::CipherError& e) {
    LogDecryptFailure(e.what());  // the key itself was refused; `data` is untouched
  }
}

engine::Bytes DecryptRecordCode(engine::ByteSpan code) {
  const std::string key = GameConf::EncryptPassword();
  // Base64 text is ASCII, which the UTF-8 round trip leaves as it is: it is decoded where it lies
  // and the result decrypted in the same buffer.
  const std::string_view text(reinterpret_cast<const char*>(code.data()), code.size());
  engine::Base64Decoded raw = engine::Base64TryDecode(text);
  if (raw.Ok() && !raw.bytes.empty() && raw.bytes.size() % 16 == 0) {
    try {
      PackDecryptor(key).DecryptInPlace(raw.bytes);
      return std::move(raw.bytes);
    } catch (const security::CipherError& e) {
      LogDecryptFailure(e.what());
      return engine::Bytes(code.begin(), code.end());
    }
  }
  // Not Base64 of whole cipher blocks: decrypted as it stands after the round trip.
  return AESHelper::Decrpyt(key, Utf8RoundTrip(code));
}

std::vector<LuaSourceFile> CollectScripts(const fs::path& dir, bool encryptRecords,
                                          const std::function<void(size_t, size_t)>& progress) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("not a folder: " + dir.string());
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".lua") files.push_back(it->path());
  }
  if (ec) throw std::runtime_error("cannot list " + dir.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());

  std::vector<LuaSourceFile> records;
  records.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    LuaSourceFile r;
    r.OutFile = fs::relative(files[i], dir).generic_string();
    engine::Bytes data = engine::ReadWholeFile(files[i].string());
    if (encryptRecords) {
      r.code = EncryptRecordCode(data);
      r.State = 1;
    } else {
      r.code = std::move(data);
    }
    records.push_back(std::move(r));
    if (progress) progress(i + 1, files.size());
  }
  return records;
}

engine::Bytes BuildScriptBundle(const std::vector<LuaSourceFile>& records,
                                const std::function<void(double)>& progress) {
  std::vector<BundleEntry> entries;
  entries.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "records/%06zu.txt", i);
    // An encrypted record is ciphertext in Base64: deflate saves little on it and costs the boot
    // an inflate of the largest part of the pack.
    entries.push_back({name, engine::ToBytes(records[i].ToString()), records[i].IsEncrypted()});
  }
  return WriteBundle(entries, progress);
}

engine::Bytes BuildScriptPack(const std::vector<LuaSourceFile>& records, const std::function<void(double)>& progress) {
  const engine::Bytes bundle = BuildScriptBundle(records, progress);
  auto pack = AESHelper::Encrypt(GameConf::EncryptPassword(), bundle);
  if (!pack) throw std::runtime_error("the pack cipher failed");
  return std::move(*pack);
}

OpenedPack OpenPack(engine::Bytes data) {
  OpenedPack out;
  const std::string key = GameConf::EncryptPassword();
  try {
    engine::Bytes plain = AESHelper::DecryptBytes(data, engine::AsSpan(key), AESHelper::iv);
    data = std::move(plain);
    out.decrypted = true;
  } catch (const std::exception&) {
    // Not encrypted under the pack key: opened as it is.
  }
  out.bundle = engine::AssetBundle::LoadFromMemory(std::move(data));
  return out;
}

}  // namespace Vesperin

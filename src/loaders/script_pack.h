#pragma once
// The script pack's encoding, shared by the loaders and the packing tool so both speak one
// format: an asset bundle with one text asset per script, each a LuaSourceFile JSON record, the
// whole bundle AES-encrypted with GameConf::EncryptPassword().
//
// An encrypted record (State 1) keeps in `code` the Base64 text (ASCII) of the AES ciphertext
// of the source. Raw ciphertext is almost never valid UTF-8, so it would not survive the
// loader's UTF-8 round trip of `code`; its Base64 text does. The loader decodes that text and
// decrypts the result (DecryptRecordCode). See docs/formats.md.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/core/bytes.h"
#include "loaders/lua_source_file.h"

namespace Vesperin {

// Decodes bytes as UTF-8 (each invalid sequence becoming U+FFFD) and encodes the text again.
[[nodiscard]] engine::Bytes Utf8RoundTrip(engine::ByteSpan bytes);

// The `code` of an encrypted record for `source`. Throws std::runtime_error when the cipher fails.
[[nodiscard]] engine::Bytes EncryptRecordCode(engine::ByteSpan source);
// The pack file's bytes decrypted where they lie with the pack key; as AESHelper::Decrpyt, bytes
// that do not decrypt stay as they are (after an error log line).
void DecryptPackInPlace(engine::Bytes& data);
// The plain script of an encrypted record's `code`: the UTF-8 round trip of `code`, then, when
// that is Base64 text of whole cipher blocks, its decoded bytes decrypted; otherwise the round
// trip decrypted as it stands. The round-tripped bytes when decryption fails.
[[nodiscard]] engine::Bytes DecryptRecordCode(engine::ByteSpan code);

// One record per ".lua" file under `dir` (recursively, in path order), OutFile its relative path
// with "/" separators. With encryptRecords each code is EncryptRecordCode of the source.
// `progress` gets (files done, total files). Throws std::runtime_error on a read failure.
[[nodiscard]] std::vector<LuaSourceFile> CollectScripts(const std::filesystem::path& dir, bool encryptRecords,
                                                        const std::function<void(size_t, size_t)>& progress = {});

// The bundle of records (entries "records/NNNNNN.txt" in order), unencrypted.
[[nodiscard]] engine::Bytes BuildScriptBundle(const std::vector<LuaSourceFile>& records,
                                              const std::function<void(double)>& progress = {});
// The pack file: BuildScriptBundle encrypted with the pack key.
[[nodiscard]] engine::Bytes BuildScriptPack(const std::vector<LuaSourceFile>& records,
                                            const std::function<void(double)>& progress = {});

// A pack or bundle opened for inspection: decrypted with the pack key when it decrypts (without
// logging when it does not). `bundle` is null when the result is not a bundle.
struct OpenedPack {
  bool decrypted = false;
  std::shared_ptr<engine::AssetBundle> bundle;
};
[[nodiscard]] OpenedPack OpenPack(engine::Bytes data);

}  // namespace Vesperin

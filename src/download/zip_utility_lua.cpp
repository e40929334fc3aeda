// Script face of ZipUtility: the statics, the entry record, the callback classes (the Lua ones
// take script functions in their on... fields), the archive writer for ZipDir/ZipFile and the file
// and memory streams. A missing path, byte array or password is nil; byte arrays are Lua strings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/zip_utility.h"
#include "script/bind.h"

namespace {

using Entry = ZipUtility::ZipEntry;
using Stream = ZipUtility::Stream;
using Opt = std::optional<std::string>;

// Turns a script's nil into "", which is how ZipUtility spells a missing path and an absent
// password; past this point nil and "" are the same.
std::string Or(const Opt& s) { return s.value_or(""); }

// Built during static initialization, so no function has to be called to register the bindings.
// Everything here has internal linkage, so no other source can refer to it, and a linker taking
// this object from a static library may drop it unless told to keep it. Each base class is bound
// ahead of the classes that name it in Extends; keep that order when adding types.
const script::Registrar kZipUtilityBindings([] {
  script::Bind<Entry>("ZipUtility.ZipEntry")
      .Constructor<>()
      .Field("Name", &Entry::Name)
      .Field("IsDirectory", &Entry::IsDirectory)
      .Field("Size", &Entry::Size)
      .Field("CompressedSize", &Entry::CompressedSize)
      .Field("Crc", &Entry::Crc)
      .Field("DateTime", &Entry::DateTime);

  using ZC = ZipUtility::ZipCallback;
  using UC = ZipUtility::UnzipCallback;
  // The methods are bound as pointers to virtual members, so a call through them still reaches the
  // override: OnPreZip on a LuaZipCallback runs that class's version, which consults the onPreZip
  // function.
  script::Bind<ZC>("ZipUtility.ZipCallback")
      .Constructor<>()
      .Method("OnPreZip", &ZC::OnPreZip)
      .Method("OnPostZip", &ZC::OnPostZip)
      .Method("OnFinished", &ZC::OnFinished);
  script::Bind<UC>("ZipUtility.UnzipCallback")
      .Constructor<>()
      .Method("OnPreUnzip", &UC::OnPreUnzip)
      .Method("OnPostUnzip", &UC::OnPostUnzip)
      .Method("OnPostUnzipData", &UC::OnPostUnzipData)
      .Method("OnFinished", &UC::OnFinished)
      .Method("OnReadBytes", &UC::OnReadBytes);

  using LZ = ZipUtility::LuaZipCallback;
  using LU = ZipUtility::LuaUnzipCallback;
  // Only the function slots are bound here; the methods come from the base. The two differ by the
  // case of one letter: a script assigns onFinished but calls OnFinished.
  script::Bind<LZ>("ZipUtility.LuaZipCallback")
      .Extends<ZC>()
      .Constructor<>()
      .Field("onPreZip", &LZ::onPreZip)
      .Field("onPostZip", &LZ::onPostZip)
      .Field("onFinished", &LZ::onFinished);
  script::Bind<LU>("ZipUtility.LuaUnzipCallback")
      .Extends<UC>()
      .Constructor<>()
      .Field("onPreUnzip", &LU::onPreUnzip)
      .Field("onPostUnzip", &LU::onPostUnzip)
      .Field("onPostUnzipData", &LU::onPostUnzipData)
      .Field("onFinished", &LU::onFinished)
      .Field("onReadBytes", &LU::onReadBytes)
      .Field("TotalBytes", &LU::TotalBytes);

  using ZOS = ZipUtility::ZipOutputStream;
  // The writer cannot be copied, so the factory hands it out through a shared_ptr, and when the
  // last owner lets go without Finish the collected entries are discarded. The Path lambda returns
  // by value, so the script's string doesn't point into the writer.
  script::Bind<ZOS>("ZipUtility.ZipOutputStream")
      .Factory([](const std::string& path, const Opt& password) { return std::make_shared<ZOS>(path, Or(password)); })
      .Method("Finish", &ZOS::Finish)
      .Method("Discard", &ZOS::Discard)
      .Property("IsOpen", &ZOS::IsOpen)
      .Property("Path", [](const ZOS& z) { return z.Path(); });

  // No constructor is bound, so a script creates a stream through FileStream or MemoryStream
  // below. Write takes its length from the view, so zero bytes inside a Lua string are written
  // too. Seek without a whence counts from the start.
  script::Bind<Stream>("ZipUtility.Stream")
      .Method("Read",
              [](Stream& s, size_t n) {
                // The full n bytes are allocated before reading, so memory use follows the size
                // asked for and not the data left.
                std::string out(n, '\0');
                // Cuts the buffer to the count actually read: when 10 bytes are asked for and Read
                // reports 4, the script gets a 4-byte string, not 4 bytes followed by six zeros.
                out.resize(s.Read(out.data(), n));
                return out;
              })
      .Method("Write", [](Stream& s, std::string_view b) { s.Write(b.data(), b.size()); })
      .Method("Seek", [](Stream& s, int64_t offset,
                         std::optional<int> whence) { return s.Seek(offset, whence.value_or(SEEK_SET)); })
      .Method("Close", &Stream::Close)
      .Property("CanRead", &Stream::CanRead)
      .Property("CanWrite", &Stream::CanWrite)
      .Property("CanSeek", &Stream::CanSeek)
      .Property("Position", &Stream::Position)
      .Property("Length", &Stream::Length);
  script::Bind<ZipUtility::FileStream>("ZipUtility.FileStream")
      .Extends<Stream>()
      .Factory([](const std::string& path, const Opt& mode) {
        return std::make_shared<ZipUtility::FileStream>(path, mode.value_or("r"));
      });
  // Nil starts the stream from an empty string. Or returns a new string, so the stream never
  // shares the script's own bytes.
  script::Bind<ZipUtility::MemoryStream>("ZipUtility.MemoryStream")
      .Extends<Stream>()
      .Factory([](const Opt& bytes) { return std::make_shared<ZipUtility::MemoryStream>(Or(bytes)); })
      .Method("ToArray", [](const ZipUtility::MemoryStream& m) { return m.ToArray(); });

  using std::vector;
  // Only statics are bound, so scripts call these without creating an object. Archive bytes arrive
  // as a view, which spares a copy of the whole archive here; it has to stay valid just for the
  // call, since unpacking is synchronous.
  script::Bind<ZipUtility>("ZipUtility")
      .StaticField("IgnoresExt", &ZipUtility::IgnoresExt)
      .StaticField("MaxMemoryEntrySize", &ZipUtility::MaxMemoryEntrySize)
      .Static("Zip",
              [](const std::optional<vector<std::string>>& filesOrDirs, const Opt& out, const Opt& password, ZC* cb) {
                // A nil list becomes a null pointer, not an empty vector, so Zip can tell the two
                // apart. The pointer leads into the argument and is good only until this call
                // returns.
                return ZipUtility::Zip(filesOrDirs ? &*filesOrDirs : nullptr, Or(out), Or(password), cb);
              })
      .Static("ZipDir", [](const std::string& path, const Opt& rel, ZOS& zos,
                           ZC* cb) { return ZipUtility::ZipDir(path, Or(rel), zos, cb); })
      .Static("ZipFile", [](const std::string& path, const Opt& rel, ZOS& zos,
                            ZC* cb) { return ZipUtility::ZipFile(path, Or(rel), zos, cb); })
      .Static("UnzipFile", [](const Opt& file, const Opt& out, const Opt& password,
                              UC* cb) { ZipUtility::UnzipFile(Or(file), Or(out), Or(password), cb); })
      .Static("UnzipBytes", [](const std::optional<std::string_view>& data, const Opt& out, const Opt& password,
                               UC* cb) { ZipUtility::UnzipBytes(data.value_or(""), Or(out), Or(password), cb); })
      .Static("UnzipStreamToPath", [](Stream* in, const Opt& out, const Opt& password,
                                      UC* cb) { ZipUtility::UnzipStreamToPath(in, Or(out), Or(password), cb); })
      .Static("UnzipFileToMemory", [](const Opt& file, const Opt& password,
                                      UC* cb) { ZipUtility::UnzipFileToMemory(Or(file), Or(password), cb); })
      .Static("UnzipBytesToMemory", [](const std::optional<std::string_view>& data, const Opt& password,
                                       UC* cb) { ZipUtility::UnzipBytesToMemory(data.value_or(""), Or(password), cb); })
      .Static("UnzipStreamToMemory",
              [](Stream* in, const Opt& password, UC* cb) { ZipUtility::UnzipStreamToMemory(in, Or(password), cb); })
      .Static("checkExcludeFileExt", &ZipUtility::checkExcludeFileExt);
});

}  // namespace

/*
 * Turns a folder into one packed file and lists what such a file contains. The command functions
 * parse their words and hand over to a folder function, which gathers the input into memory,
 * builds the pack and writes it as the last step, so a failure while reading or building comes
 * before the output path is touched. Folder functions report trouble by throwing, and the command
 * functions turn that into a message and an exit code. Both kinds of packing share one progress
 * scale: gathering fills the first half of the bar and building the second.
 */
#include "pack_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "engine/assets/text_asset.h"
#include "engine/core/ascii.h"
#include "engine/core/files.h"
#include "loaders/loader.h"
#include "loaders/lua_source_file.h"
#include "loaders/script_pack.h"
#include "resources/bundle_writer.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Inputs above this many bytes get a progress bar (on a terminal).
constexpr uintmax_t kLargeInput = uintmax_t{4} * 1024 * 1024;

// A one-line bar redrawn in place on stderr; silent unless enabled.
class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled) : label_(std::move(label)), enabled_(enabled) {}
  // Ends the bar's line when an exception leaves the packing early, so the error message starts on
  // a line of its own. After an explicit Finish this does nothing.
  ~ProgressBar() { Finish(); }
  void Update(double share) {
    if (!enabled_) return;
    // The clamp keeps the bar within its 30 cells. Fractions are cut off: a share of 0.456 gives
    // 45 percent, and 45 * 30 / 100 fills 13 cells and leaves 17 dots.
    const int percent = static_cast<int>(std::clamp(share, 0.0, 1.0) * 100.0);
    // Redraws only when the whole percentage changes, so thousands of small files do not flood the
    // terminal.
    if (percent == last_) return;
    last_ = percent;
    const int filled = percent * 30 / 100;
    // The carriage return goes back to the start of the line. With 30 cells and a three-digit
    // field the text keeps its length, so each redraw covers the one before it.
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", label_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(30 - filled), '.').c_str(), percent);
    std::fflush(stderr);
  }
  void Finish() {
    // A bar that was never drawn gets no newline either, so small inputs leave stderr untouched.
    if (!enabled_ || last_ < 0) return;
    Update(1.0);
    std::fputc('\n', stderr);
    // Makes a second Finish, such as the destructor's, a no-op.
    enabled_ = false;
  }

 private:
  std::string label_;
  bool enabled_;
  // The percentage drawn last. It starts at -1 rather than 0 so that 0% is drawn as well.
  int last_ = -1;
};

bool ProgressWanted(uintmax_t inputBytes) { return ::isatty(STDERR_FILENO) == 1 && inputBytes >= kLargeInput; }

// The "-o FILE" short form becomes the reader's "--out FILE".
Args Parse(int argc, char** argv, const std::set<std::string>& switches) {
  // Owns the rewritten words while ParseArgs reads them through plain pointers.
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    words.push_back(a == "-o" ? "--out" : a);
  }
  std::vector<char*> ptrs;
  // Taken only after the list is complete: a push_back that reallocates would move the strings and
  // leave earlier pointers dangling.
  for (auto& w : words) ptrs.push_back(w.data());
  return ParseArgs(static_cast<int>(ptrs.size()), ptrs.data(), 0, {"out"}, switches);
}

engine::Bytes ReadAll(const fs::path& path) { return engine::ReadWholeFile(path.string()); }

void WriteAll(const fs::path& path, const engine::Bytes& data) { engine::WriteFileAtomically(path.string(), data); }

// The total only decides whether a bar is shown, so a listing error ends the walk with the sum so
// far instead of failing the command.
uintmax_t TreeSize(const fs::path& dir) {
  uintmax_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) total += it->file_size(sizeError);
  }
  return total;
}

int Usage(const char* text) {
  std::cerr << "usage: vesperin " << text << "\n";
  return 2;
}

struct Target {
  fs::path dir;
  fs::path out;
};

// DIR and -o FILE of the two pack commands; nothing after saying which one is missing.
std::optional<Target> DirAndOut(const Args& args, const char* usage) {
  const char* missing = nullptr;
  if (args.positional.empty())
    missing = "DIR";
  else if (args.positional.size() > 1)
    missing = nullptr;
  else if (!args.Get("out"))
    missing = "-o FILE";
  // Null has two meanings at this point, so the count is tested again: one DIR with an output file
  // is complete, while two DIRs fall through to the "one DIR only, got 2" message.
  if (missing || args.positional.size() != 1) {
    if (missing)
      std::cerr << "missing " << missing << "\n";
    else
      std::cerr << "one DIR only, got " << args.positional.size() << "\n";
    Usage(usage);
    return std::nullopt;
  }
  // The chain above has already established that "out" was given, so the dereference has a value.
  return Target{args.positional[0], *args.Get("out")};
}

}  // namespace

PackSummary PackBundleFolder(const fs::path& dir, const fs::path& out) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("not a folder: " + dir.string());

  // Pairs of asset name and source path, listed in full before any file is read, so the share of
  // work done can be computed.
  std::vector<std::pair<std::string, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code typeError;
    // Folders get no entry of their own. A link to a file counts as a file, but the iterator does
    // not descend into linked folders by default.
    if (!it->is_regular_file(typeError)) continue;
    files.emplace_back(engine::ascii::Lower(fs::relative(it->path(), dir).generic_string()), it->path());
  }
  // An error while listing also ends the loop above, so without this check a half-read folder
  // would be packed as if it were complete.
  if (ec) throw std::runtime_error("cannot list " + dir.string() + ": " + ec.message());
  // Sorting makes the entry order independent of the file system and puts equal names next to each
  // other, which the duplicate check below relies on.
  std::sort(files.begin(), files.end());

  ProgressBar bar("pack-bundle", ProgressWanted(TreeSize(dir)));
  std::vector<Vesperin::BundleEntry> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& [name, path] = files[i];
    // Comparing with the last kept entry is enough in sorted order. For example, Icons/A.png and
    // icons/a.png both become icons/a.png and stop the packing.
    if (!entries.empty() && entries.back().name == name) {
      throw std::runtime_error("two files have the asset name " + name + " (names are lower-cased)");
    }
    if (!Vesperin::IsSafeEntryName(name)) {
      std::cerr << "skipped " << path.string() << ": not a usable asset name\n";
      continue;
    }
    entries.push_back({name, ReadAll(path)});
    // Reading covers 0 to 50 percent: after the fourth of ten files the share is 0.5 * 4 / 10 =
    // 0.2.
    bar.Update(0.5 * static_cast<double>(i + 1) / static_cast<double>(files.size()));
  }
  const engine::Bytes bundle = Vesperin::WriteBundle(entries, [&bar](double share) { bar.Update(0.5 + 0.5 * share); });
  WriteAll(out, bundle);
  bar.Finish();
  return {entries.size(), bundle.size()};
}

int PackBundleCommand(int argc, char** argv) {
  static const char* kUsage = "pack-bundle DIR -o FILE";
  try {
    const Args args = Parse(argc, argv, {});
    const auto target = DirAndOut(args, kUsage);
    // DirAndOut has already printed the reason and the usage line.
    if (!target) return 2;
    const PackSummary done = PackBundleFolder(target->dir, target->out);
    std::cout << done.items << " assets -> " << target->out.string() << " (" << done.bytes << " bytes)\n";
    return 0;
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n";
    return Usage(kUsage);
  } catch (const std::exception& e) {
    std::cerr << "pack-bundle: " << e.what() << "\n";
    return 1;
  }
}

PackSummary PackScriptsFolder(const fs::path& dir, const fs::path& out, bool encryptRecords) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("not a folder: " + dir.string());
  ProgressBar bar("pack-scripts", ProgressWanted(TreeSize(dir)));
  const auto records = Vesperin::CollectScripts(dir, encryptRecords, [&bar](size_t done, size_t total) {
    bar.Update(0.5 * static_cast<double>(done) / static_cast<double>(total));
  });
  // Only a warning: the empty pack is still built and written.
  if (records.empty()) std::cerr << "warning: no .lua file under " << dir.string() << "; the pack is empty\n";
  std::set<std::string> modules;
  for (const auto& r : records) {
    // insert reports false for a module name already seen. Both records stay in the pack and in
    // the returned count.
    if (!modules.insert(Vesperin::ModuleNameOf(r.OutFile)).second) {
      std::cerr << "warning: " << r.OutFile << " repeats module " << Vesperin::ModuleNameOf(r.OutFile)
                << "; the later record wins\n";
    }
  }
  const engine::Bytes pack =
      Vesperin::BuildScriptPack(records, [&bar](double share) { bar.Update(0.5 + 0.5 * share); });
  WriteAll(out, pack);
  bar.Finish();
  return {records.size(), pack.size()};
}

int PackScriptsCommand(int argc, char** argv) {
  static const char* kUsage = "pack-scripts DIR -o FILE [--encrypt-records]";
  try {
    const Args args = Parse(argc, argv, {"encrypt-records"});
    const auto target = DirAndOut(args, kUsage);
    if (!target) return 2;
    const PackSummary done = PackScriptsFolder(target->dir, target->out, args.Has("encrypt-records"));
    std::cout << done.items << " scripts -> " << target->out.string() << " (" << done.bytes << " bytes)\n";
    return 0;
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n";
    return Usage(kUsage);
  } catch (const std::exception& e) {
    std::cerr << "pack-scripts: " << e.what() << "\n";
    return 1;
  }
}

int InspectCommand(int argc, char** argv) {
  static const char* kUsage = "inspect FILE";
  try {
    const Args args = Parse(argc, argv, {});
    if (args.positional.size() != 1) {
      std::cerr << (args.positional.empty() ? "missing FILE" : "one FILE only") << "\n";
      return Usage(kUsage);
    }
    const fs::path file = args.positional[0];
    const Vesperin::OpenedPack pack = Vesperin::OpenPack(ReadAll(file));
    if (!pack.bundle) throw std::runtime_error(file.string() + " is neither a script pack nor an asset bundle");
    const auto& names = pack.bundle->GetAllAssetNames();

    // One listed entry: record is set when the entry parsed, otherwise error says why it did not.
    struct Line {
      std::string entry;
      std::optional<Vesperin::LuaSourceFile> record;
      std::string error;
    };
    std::vector<Line> lines;
    size_t parsed = 0;
    for (const auto& name : names) {
      Line line{name, std::nullopt, {}};
      // Each entry has its own try block, so one bad record is reported in its place and the
      // others are still listed.
      try {
        auto text = pack.bundle->LoadAsset<engine::TextAsset>(name);
        if (!text) throw std::runtime_error("not a text asset");
        line.record = Vesperin::LuaSourceFile::FromJson(engine::ToText(text->GetBytes()));
        ++parsed;
      } catch (const std::exception& e) {
        line.error = e.what();
      }
      lines.push_back(std::move(line));
    }

    // An unencrypted pack is recognised by its contents, at least half of which must parse as
    // records: 5 of 10 is enough, 4 of 10 is not. Testing parsed > 0 keeps an empty bundle from
    // passing as 0 >= 0. This is why parsing finishes before anything is printed.
    const bool isScriptPack = pack.decrypted || (parsed > 0 && parsed * 2 >= names.size());
    if (isScriptPack) {
      std::cout << "script pack, " << (pack.decrypted ? "encrypted" : "not encrypted") << ", " << names.size()
                << " records\n";
      for (const auto& line : lines) {
        if (!line.record) {
          std::cout << line.entry << "\tbad record: " << line.error << "\n";
          continue;
        }
        std::cout << Vesperin::ModuleNameOf(line.record->OutFile) << "\t" << line.record->OutFile << "\tState "
                  << line.record->State << "\t" << line.record->code.size() << " bytes\n";
      }
    } else {
      std::cout << "asset bundle, " << names.size() << " assets\n";
      for (const auto& name : names) std::cout << name << "\n";
    }
    pack.bundle->Unload(true);
    return 0;
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n";
    return Usage(kUsage);
  } catch (const std::exception& e) {
    std::cerr << "inspect: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace app

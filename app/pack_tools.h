#pragma once
// The packing commands of the `vesperin` tool. Each takes the arguments after the command name
// and returns the process exit code (0 done, 1 failed, 2 usage error).
//
//   pack-bundle DIR -o FILE                    an asset bundle of every file under DIR, each
//                                              named by its path relative to DIR in lower case
//   pack-scripts DIR -o FILE [--encrypt-records]
//                                              a script pack: one record per .lua file under DIR
//   inspect FILE                               the records of a script pack or the assets of a
//                                              bundle (decrypted with the pack key when it is)
//
// Progress goes to stderr as a bar when stderr is a terminal and the input is large.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace app {

struct PackSummary {
  size_t items = 0;     // assets or scripts packed
  uintmax_t bytes = 0;  // size of the file written
};

// The work of the two pack commands; throw std::runtime_error naming the file or folder.
PackSummary PackBundleFolder(const std::filesystem::path& dir, const std::filesystem::path& out);
PackSummary PackScriptsFolder(const std::filesystem::path& dir, const std::filesystem::path& out, bool encryptRecords);

int PackBundleCommand(int argc, char** argv);
int PackScriptsCommand(int argc, char** argv);
int InspectCommand(int argc, char** argv);

}  // namespace app

// The `vesperin` command: a table of sub-commands, each given the arguments after its name.

#include <cstdio>
#include <cstring>
#include <string>

#include "game_folder.h"
#include "pack_tools.h"
#include "run_command.h"
#include "script/class_info.h"
#include "script/stubs.h"

#ifndef VESPERIN_VERSION
// Used when the build defines no version. A definition from the build must be a string literal,
// since main prints it with %s.
#define VESPERIN_VERSION "0.0.0"
#endif

namespace {

using CommandFn = int (*)(int argc, char** argv);

// One row of the command table. main matches the name, answers a help request from the usage text
// and otherwise calls run with only the arguments after the name, so argv[0] there is the first
// argument and not the program.
struct Command {
  const char* name;
  const char* summary;
  const char* usage;  // printed for `vesperin <cmd> --help`; null: the command prints its own
  CommandFn run;
};

const char* const kStubsUsage =
    "usage: vesperin lua-stubs DIR\n"
    "\n"
    "Writes one annotation file per bound class (DIR/<Class.Name>.lua) for the Lua language\n"
    "server.\n";

int StubsCommand(int argc, char** argv) {
  // The count is tested first, so argv[0] is read only when there is exactly one argument. A
  // single argument that starts with '-' is reported as an unknown option, not taken as a folder.
  if (argc != 1 || argv[0][0] == '-') {
    std::fprintf(stderr, "vesperin lua-stubs: %s\n%s",
                 argc == 1   ? "unknown option"
                 : argc == 0 ? "missing DIR"
                             : "one DIR only",
                 kStubsUsage);
    return app::kExitUsage;
  }
  // The registrars run before WriteStubs so that the classes they bind are there to be written.
  script::RunRegistrars();
  if (!script::WriteStubs(argv[0])) return app::kExitFailure;
  std::fprintf(stdout, "stubs written to %s\n", argv[0]);
  return 0;
}

const char* const kPackBundleUsage =
    "usage: vesperin pack-bundle DIR -o FILE\n"
    "\n"
    "Writes an asset bundle of a folder: each file under its lower-cased path relative to DIR.\n";
const char* const kPackScriptsUsage =
    "usage: vesperin pack-scripts DIR -o FILE [--encrypt-records]\n"
    "\n"
    "Writes a script pack of every .lua file under DIR, encrypted with the build's key.\n"
    "--encrypt-records also encrypts each script inside the pack.\n";
const char* const kInspectUsage =
    "usage: vesperin inspect FILE\n"
    "\n"
    "Lists the records of a script pack or the assets of a bundle.\n";

// Rows are listed by PrintUsage in this order, and main looks commands up here too, so a new
// command needs only its row.
const Command kCommands[] = {
    {"new", "write a minimal game folder", app::kNewUsage, app::NewCommand},
    {"run", "run a game folder (or the sample game, or --demo)", app::kRunUsage, app::RunCommand},
    {"pack", "build a game folder's built-in script and resource packs", app::kPackUsage, app::PackCommand},
    {"lua-stubs", "write Lua annotation files of the bound classes", kStubsUsage, StubsCommand},
    {"pack-bundle", "pack a folder as an asset bundle", kPackBundleUsage, app::PackBundleCommand},
    {"pack-scripts", "pack Lua scripts as a script pack", kPackScriptsUsage, app::PackScriptsCommand},
    {"inspect", "list the contents of a pack or bundle", kInspectUsage, app::InspectCommand},
};

void PrintUsage(std::FILE* out) {
  std::fputs("usage: vesperin <command> [arguments]\n\ncommands:\n", out);
  // Names are padded to 14 characters; a longer one would push its summary out of line.
  for (const auto& c : kCommands) std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
  std::fputs("\n`vesperin <command> --help` describes a command; `vesperin --version` prints the version.\n", out);
}

bool IsHelp(const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0; }

}  // namespace

int main(int argc, char** argv) {
  // Everything below reads argv[1], so the case without a command has to leave here.
  if (argc < 2) {
    PrintUsage(stderr);
    return app::kExitUsage;
  }
  if (IsHelp(argv[1]) || std::strcmp(argv[1], "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("vesperin %s\n", VESPERIN_VERSION);
    return 0;
  }
  for (const auto& c : kCommands) {
    // Only the full name matches; abbreviations fall through to the unknown-command error.
    if (std::strcmp(argv[1], c.name) != 0) continue;
    if (c.usage) {
      // A help option anywhere after the command name wins, so `vesperin pack DIR --help` prints
      // the usage and packs nothing.
      for (int i = 2; i < argc; ++i) {
        if (IsHelp(argv[i])) {
          std::fputs(c.usage, stdout);
          return 0;
        }
      }
    }
    // Drops the program and command names: for `vesperin pack DIR`, argc goes from 3 to 1 and
    // argv[0] becomes DIR. This is why NewCommand and PackCommand parse from index 0.
    return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "vesperin: unknown command '%s'\n\n", argv[1]);
  PrintUsage(stderr);
  return app::kExitUsage;
}

#pragma once
// The commands that make and pack a game folder:
//
//   new DIR     a minimal playable game: game.json (app id and version), scene.json (one object
//               with the root component GameApp, main module "main"), streaming/framework/init.lua
//               and streaming/main.lua (logs a greeting and quits), and an empty resources/
//   pack DIR    the game's built-in packs where the boot reads them: the scripts of streaming/ as
//               builtin/builtint/paks/s.bytes and, when resources/ holds files, the resource pack
//               builtin/builtint/paks/r.bytes
//
// Each takes the arguments after its name and returns the exit code (0 done, 1 failed, 2 usage).

namespace app {

int NewCommand(int argc, char** argv);
int PackCommand(int argc, char** argv);

extern const char* const kNewUsage;
extern const char* const kPackUsage;

}  // namespace app

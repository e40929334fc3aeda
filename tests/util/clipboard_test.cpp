/*
 * Checks that clipboard text goes through an external tool when there is a display and stays in
 * the process when there is none. The fixture clears the display variables and makes a private
 * folder; a test that needs a tool installs a fake shell script there, which puts the folder first
 * on PATH and sets DISPLAY. The script leaves its arguments and input in files that the tests
 * inspect.
 */
#include "util/clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "util/utility.h"

namespace {

namespace fs = std::filesystem;
using Vesperin::Clipboard;
using Vesperin::Utility;

// Saves and restores the variables that pick the clipboard tool.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // nullopt records a variable that was not set, so that TearDown unsets it instead of leaving
    // it empty.
    for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The pid keeps test processes running at the same time apart; a leftover folder of the same
    // name is cleared first.
    dir_ = fs::temp_directory_path() / ("vesperin_clip_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }

  // A stand-in for the X clipboard tool: keeps its input in a file and prints it back.
  void InstallFakeTool(const std::string& name, int exitCode = 0) {
    // Arguments containing -in or --input store standard input, and other calls print the store.
    // Arguments are appended one per line, and exitCode is returned for reads and writes alike.
    const fs::path tool = dir_ / "bin" / name;
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" >> '" << (dir_ / "args").string() << "'\n"
                        << "case \"$*\" in\n"
                        << "  *-in*|*--input*) cat > '" << (dir_ / "store").string() << "' ;;\n"
                        << "  *) cat '" << (dir_ / "store").string() << "' 2>/dev/null ;;\n"
                        << "esac\n"
                        << "exit " << exitCode << "\n";
    ::chmod(tool.c_str(), 0755);
    ::setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("DISPLAY", ":77", 1);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path dir_;
};

TEST_F(ClipboardTest, WithoutAWindowSystemTheTextStaysInTheProcess) {
  EXPECT_EQ(Clipboard::ToolForWrite(), "");
  Utility::PasteBoardWrite("in process \xE2\x9C\x93");
  EXPECT_EQ(Utility::PasteBoardRead(), "in process \xE2\x9C\x93");
}

TEST_F(ClipboardTest, ToolGetsTheTextOnStandardInputNeverThroughAShell) {
  InstallFakeTool("xclip");
  EXPECT_EQ(Clipboard::ToolForWrite(), (dir_ / "bin" / "xclip").string());
  // If a shell evaluated this text, the touch would create the file "pwned"; quotes and the
  // newline must arrive unchanged too.
  const std::string text = "$(touch " + (dir_ / "pwned").string() + "); `id` 'q' \"dq\"\nline two";
  Utility::PasteBoardWrite(text);
  std::ifstream store(dir_ / "store", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(store), {}), text);
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));

  fs::remove(dir_ / "bin" / "xclip");  // reading must come from the tool, not the local copy
  // The store file outlives the swap, so xsel prints what xclip was given.
  InstallFakeTool("xsel");
  EXPECT_EQ(Utility::PasteBoardRead(), text);
  std::ifstream args(dir_ / "args");
  const std::string recorded(std::istreambuf_iterator<char>(args), {});
  // The newlines pin down whole arguments and their order. The log holds the calls of both tools.
  EXPECT_NE(recorded.find("-selection\nclipboard\n-in\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("--clipboard\n--output\n"), std::string::npos) << recorded;
}

TEST_F(ClipboardTest, FailingToolFallsBackToTheProcessText) {
  // The exit status is 1 on the write and on the read; neither may lose the text.
  InstallFakeTool("xclip", 1);
  Utility::PasteBoardWrite("kept");
  EXPECT_EQ(Utility::PasteBoardRead(), "kept");
}

}  // namespace

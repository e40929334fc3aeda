// The build-time reader of parameter names, run on a fixture binding and its header.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(ParamScan, ReadsNamesFromLambdasAndDeclarations) {
  const std::filesystem::path out = std::filesystem::path(VESPERIN_BINARY_DIR) / "param_scan_test.cpp";
  const std::string fixtures = VESPERIN_PARAM_FIXTURES;
  const std::string command = std::string(VESPERIN_PARAM_SCAN) + " '" + out.string() + "' '" + fixtures + "' '" +
                              fixtures + "/widget_lua.txt'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  const std::string got = text.str();
  for (const char* entry : {
           R"({"Demo.Widget.Resize", 2, "width,height"})",  // the bound class's declaration only
           R"({"Demo.Other.Resize", 2, "wrong,names"})",
           R"({"Demo.Widget.Describe", 2, "depth,verbose"})",  // the cast's overload; default values dropped
           R"({"Demo.Widget.Parse", 2, "text,base"})",
           R"({"Demo.Widget.Url", 2, "address,port"})",  // comments inside are no parameters
           R"({"Demo.Widget.Nudge", 2, "dx,dy"})",       // a method's lambda: the object is not one
       })
    EXPECT_NE(got.find(entry), std::string::npos) << entry << "\n" << got;
  for (const char* absent : {"Ghost", "Demo.Widget.Poke", "Demo.Widget.Describe\", 0"})
    EXPECT_EQ(got.find(absent), std::string::npos) << absent << "\n" << got;
}

}  // namespace

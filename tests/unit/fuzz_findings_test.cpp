// Cases the fuzz targets (fuzz/) found, kept as regular tests. Their inputs
// also stay in fuzz/corpus, where the replay tests run them.
#include <gtest/gtest.h>

#include <string>

#include "platform/ini_engine.h"
#include "tests/support/test_support.h"

namespace {

// Deleting the unnamed section (the lines before the first header) of a
// profile without lines handed the engine's empty line list to memmove.
TEST(FuzzFindings, DeletingTheUnnamedSectionOfAnEmptyProfileSucceedsAndKeepsItEmpty) {
  qxtest::ScratchDir dir;
  const std::string empty = dir.File("empty.ini");
  qxtest::WriteFile(empty, "");
  EXPECT_EQ(qx::ini::WriteString(empty.c_str(), "", nullptr, nullptr), 1);
  EXPECT_EQ(qxtest::ReadFile(empty), "");

  // The same with only blank lines, which are no lines to the engine; a
  // later write still works.
  const std::string blank = dir.File("blank.ini");
  qxtest::WriteFile(blank, "\r\n\n  \n");
  EXPECT_EQ(qx::ini::WriteString(blank.c_str(), "  ", nullptr, nullptr), 1);
  EXPECT_EQ(qx::ini::WriteString(blank.c_str(), "Config", "Port", "COM3"), 1);
  char value[16];
  qx::ini::GetString(blank.c_str(), "Config", "Port", "", value, sizeof value);
  EXPECT_STREQ(value, "COM3");
}

}  // namespace

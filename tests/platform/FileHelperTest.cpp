// Tests of the path helper: Windows separators, relative and absolute paths
// against a document's folder, and write protection.
#include "platform/FileHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/RunProcess.h"

namespace faultbox {
namespace {

namespace fs = std::filesystem;
constexpr auto kAbsolute = &QFCFileHelper::GetAbsolutePath;
constexpr auto kRelative = &QFCFileHelper::GetRelativePath;

TEST(FileHelperTest, FileNameAndFolder) {
  struct Case {
    const char* path;
    const char* fileName;
    const char* folder;
  };
  const Case cases[] = {
      {"a\\b\\c.csv", "c.csv", "a/b/"}, {"a/b/c.csv", "c.csv", "a/b/"}, {"/doc.fsa", "doc.fsa", "/"},
      {"doc.fsa", "doc.fsa", ""},       {"a/b\\", "", "a/b/"},          {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QFCFileHelper::FileName(c.path), c.fileName) << c.path;
    EXPECT_EQ(QFCFileHelper::Folder(c.path), c.folder) << c.path;
  }
}

// Paths against the document's folder, both ways. A pin file beside its document, and one in a tree
// sharing only the root with it, are the document's own tests (DocumentTest.SavedBytesFollowTheLayout,
// DocumentPathTest.UnrelatedTreesStayAbsolute).
TEST(FileHelperTest, AbsoluteAndRelativePaths) {
  const struct {
    std::string (*convert)(const std::string&, const std::string&);
    const char* path;
    const char* base;
    const char* expected;
  } cases[] = {
      {kAbsolute, "..\\data\\.\\pins.csv", "\\bench\\docs\\sys.fsa", "/bench/data/pins.csv"},
      {kAbsolute, "../../../../x.csv", "/bench/docs/sys.fsa", "/x.csv"},
      {kAbsolute, "/bench/./a/../b//c.csv", "/elsewhere/d.fsa", "/bench/b/c.csv"},
      {kAbsolute, "\\bench\\b\\", "/elsewhere/d.fsa", "/bench/b/"},
      {kAbsolute, ".", "/bench/docs/sys.fsa", "/bench/docs"},
      // A foreign path is only folded.
      {kAbsolute, "C:\\Pins\\..\\kr60.csv", "/bench/docs/sys.fsa", "C:/Pins/../kr60.csv"},
      {kAbsolute, "pins\\kr60.csv", "C:\\Bench\\sys.fsa", "C:/Bench/pins/kr60.csv"},
      {kAbsolute, "", "/bench/docs/sys.fsa", ""},
      {kRelative, "\\bench\\docs\\pins\\kr60.csv", "\\bench\\docs\\sys.fsa", "pins/kr60.csv"},
      {kRelative, "/bench/a/b/c/p.csv", "/bench/x/y/sys.fsa", "../../a/b/c/p.csv"},
      {kRelative, "/bench/docs/../data/p.csv", "/bench/docs/sub/../sys.fsa", "../data/p.csv"},
      {kRelative, "/bench/docs", "/bench/docs/sys.fsa", "."},
      // Names that differ in case differ on Linux.
      {kRelative, "/Bench/docs/p.csv", "/bench/docs/sys.fsa", "/Bench/docs/p.csv"},
      {kRelative, "/data/p.csv", "/sys.fsa", "data/p.csv"},      // the document lies in the root
      {kRelative, "rel\\p.csv", "/bench/sys.fsa", "rel/p.csv"},  // relative stays as it is
      {kRelative, "/bench/p.csv", "", "/bench/p.csv"},           // unsaved document
      {kRelative, "C:\\Pins\\p.csv", "D:\\Pins\\sys.fsa", "C:/Pins/p.csv"},
      {kRelative, "c:\\bench\\pins\\p.csv", "C:\\Bench\\Docs\\sys.fsa", "../pins/p.csv"},
      {kRelative, "", "/bench/sys.fsa", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.convert(c.path, c.base), c.expected) << c.path << " against " << c.base;

  // An unsaved document (no base) or a relative base is taken against the working folder.
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(QFCFileHelper::GetAbsolutePath("x.csv", ""), (cwd == "/" ? "" : cwd) + "/x.csv");
  EXPECT_EQ(QFCFileHelper::GetAbsolutePath("x.csv", "docs\\d.fsa"), (cwd == "/" ? "" : cwd) + "/docs/x.csv");
}

TEST(FileHelperTest, ExistenceAndWriteProtectionAcceptBothSeparators) {
  test::TempDir dir;
  const std::string file = dir.Write("doc.fsa", "x");
  auto backslashed = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  EXPECT_TRUE(QFCFileHelper::Exists(backslashed(file)));
  EXPECT_FALSE(QFCFileHelper::IsDirectory(backslashed(file)));
  EXPECT_TRUE(QFCFileHelper::IsDirectory(backslashed(dir.Path())));
  EXPECT_FALSE(QFCFileHelper::Exists(file + ".missing"));
  EXPECT_FALSE(QFCFileHelper::Exists(""));

  // The mode bits decide, so root sees what a user sees.
  for (auto [mode, expected] :
       {std::pair<mode_t, bool>{0644, false}, {0444, true}, {0200, false}, {0000, true}}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    EXPECT_EQ(QFCFileHelper::IsWriteProtected(file), expected) << std::oct << mode;
    EXPECT_EQ(QFCFileHelper::IsWriteProtected(backslashed(file)), expected) << std::oct << mode;
  }
  EXPECT_FALSE(QFCFileHelper::IsWriteProtected(file + ".new"));  // saving creates it
  EXPECT_FALSE(QFCFileHelper::IsWriteProtected(""));
}

}  // namespace
}  // namespace faultbox

#include "survey/InputFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestFiles.h"

namespace gcwindow {
namespace {

using testing::TempDir;

struct ReadResult {
  std::string text;
  std::size_t largestBlock = 0;
  bool consumedNeverWentBack = true;
  InputFault fault = InputFault::kNone;
  std::string faultText;
  std::uint64_t bytesConsumed = 0;
};

// Reads the whole file at `path` through `input`, block by block.
ReadResult readThrough(InputFile& input, const std::string& path) {
  ReadResult result;
  EXPECT_TRUE(input.open(path.c_str())) << path;
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t consumed = 0;
  while (input.nextBlock(&data, &size)) {
    EXPECT_GT(size, 0u);
    result.text.append(data, size);
    result.largestBlock = std::max(result.largestBlock, size);
    if (input.bytesConsumed() < consumed) result.consumedNeverWentBack = false;
    consumed = input.bytesConsumed();
  }
  result.fault = input.fault();
  result.faultText = input.faultText();
  result.bytesConsumed = input.bytesConsumed();
  input.close();
  return result;
}

TEST(InputFile, HandsOutTheSameTextHoweverTheFileIsSplitIntoBlocks) {
  TempDir dir;
  const std::string text = testing::makeFasta(7, 3, 6000, 60);
  const std::string third = text.substr(0, text.size() / 3);
  const std::string rest = text.substr(text.size() / 3);
  struct File {
    const char* name;
    std::string bytes;
    InputFormat format;
  };
  const File files[] = {
      {"plain.fa", text, InputFormat::kPlain},
      {"one-member.gz", dir.compress("gzip -c -n", text), InputFormat::kGzip},
      // Parts split inside a line, with an empty member between them.
      {"three-members.gz", dir.gzipMembers({third, "", rest}),
       InputFormat::kGzip},
      {"bgzf.gz", dir.compress("bgzip -c", text), InputFormat::kGzip},
  };
  struct Sizes {
    std::size_t readBytes;
    std::size_t textBlockBytes;
  };
  const Sizes sizes[] = {{1, 5},
                         {3, 1},
                         {7, 4096},
                         {4096, 7},
                         {1000, 64},
                         {65536, 65536},
                         {InputFile::READ_BYTES, InputFile::TEXT_BLOCK_BYTES}};
  for (const Sizes& s : sizes) {
    InputFile input(s.readBytes, s.textBlockBytes);
    for (const File& f : files) {
      SCOPED_TRACE(std::string(f.name) + ", reads of " +
                   std::to_string(s.readBytes) + ", blocks of " +
                   std::to_string(s.textBlockBytes));
      const std::string path = dir.write(f.name, f.bytes);
      const ReadResult r = readThrough(input, path);
      EXPECT_EQ(f.format, input.format());
      EXPECT_TRUE(r.text == text) << "text differs";
      EXPECT_EQ(InputFault::kNone, r.fault);
      EXPECT_EQ("", r.faultText);
      EXPECT_EQ(static_cast<std::int64_t>(f.bytes.size()), input.fileSize());
      EXPECT_EQ(f.bytes.size(), r.bytesConsumed);
      EXPECT_TRUE(r.consumedNeverWentBack);
      if (f.format == InputFormat::kGzip) {
        EXPECT_LE(r.largestBlock, s.textBlockBytes);
      }
    }
  }
}

TEST(InputFile, ClosingPartWayLeavesTheReaderReadyForTheNextFile) {
  TempDir dir;
  const std::string text = testing::makeFasta(11, 2, 50000, 60);
  const std::string gz = dir.write("a.gz", dir.compress("gzip -c -n", text));
  InputFile input(4096, 1000);
  for (int blocksTaken = 0; blocksTaken < 4; ++blocksTaken) {
    SCOPED_TRACE("closed after " + std::to_string(blocksTaken) + " blocks");
    ASSERT_TRUE(input.open(gz.c_str()));
    const char* data = nullptr;
    std::size_t size = 0;
    for (int i = 0; i < blocksTaken; ++i) {
      ASSERT_TRUE(input.nextBlock(&data, &size));
    }
    input.close();
    EXPECT_TRUE(readThrough(input, gz).text == text);
  }
  // Destroyed with a file open and its decompression running.
  ASSERT_TRUE(input.open(gz.c_str()));
}

TEST(InputFile, AFileThatIsNotRegularHasNoKnownSize) {
  InputFile input;
  const ReadResult r = readThrough(input, "/dev/null");
  EXPECT_EQ(InputFile::UNKNOWN_SIZE, input.fileSize());
  EXPECT_EQ("", r.text);
  EXPECT_EQ(InputFault::kNone, r.fault);
}

TEST(InputFile, AFileThatCannotBeOpenedSetsErrno) {
  InputFile input;
  errno = 0;
  EXPECT_FALSE(input.open("/nonexistent/file.fa.gz"));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace gcwindow

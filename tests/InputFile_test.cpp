/*
 * Tests InputFile by opening a path or a ByteSource, draining it with nextBlock until that returns
 * false, and comparing the joined blocks with the text that was written. Each test then reads
 * fault, faultText, format, fileSize and bytesConsumed before calling close. The cases vary the
 * read and text-block sizes, the gzip layout, and whether decompression runs on a second thread.
 * They check truncation, trailing garbage, bad member headers and unsupported content, each with
 * its message. They also check reuse of one InputFile after a part-way close or after a 2bit
 * input, which is walked with nextRecord and nextBits instead of nextBlock.
 */
#include "io/InputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace gcwindow {
namespace {

using testing::TempDir;

// What one pass through an input gave. consumedNeverWentBack starts true and is cleared only if
// bytesConsumed ever drops between two blocks.
struct ReadResult {
  std::string text;
  // The size of the biggest block handed out; gzip cases compare it with the text-block size the
  // InputFile was built with.
  std::size_t largestBlock = 0;
  bool consumedNeverWentBack = true;
  InputFault fault = InputFault::kNone;
  std::string faultText;
  std::uint64_t bytesConsumed = 0;
};

// Reads the whole file at `path` through `input`, block by block.
ReadResult readThrough(InputFile& input, const std::string& path) {
  // The order is open, then nextBlock until false, then fault, faultText and bytesConsumed, then
  // close; the fault fields are captured before close is called.
  ReadResult result;
  EXPECT_TRUE(input.open(path.c_str())) << path;
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t consumed = 0;
  while (input.nextBlock(&data, &size)) {
    // A block that was handed out but empty would add nothing to the text, so it is checked on its
    // own.
    EXPECT_GT(size, 0u);
    result.text.append(data, size);
    result.largestBlock = std::max(result.largestBlock, size);
    // bytesConsumed is sampled after every block, so any step backwards between two blocks is
    // caught, not only the final total.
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
    Compression format;
  };
  const File files[] = {
      {"plain.fa", text, Compression::kNone},
      {"one-member.gz", dir.compress("gzip -c -n", text), Compression::kGzip},
      // Parts split inside a line, with an empty member between them.
      {"three-members.gz", dir.gzipMembers({third, "", rest}),
       Compression::kGzip},
      {"bgzf.gz", dir.compress("bgzip -c", text), Compression::kGzip},
  };
  struct Sizes {
    std::size_t readBytes;
    std::size_t textBlockBytes;
  };
  // Pairs of read size and text-block size, from one byte at a time up to the defaults. They
  // include blocks smaller than reads, such as {4096, 7}, and larger ones, such as {1, 5}, where a
  // block is filled from several reads.
  const Sizes sizes[] = {{1, 5},
                         {3, 1},
                         {7, 4096},
                         {4096, 7},
                         {1000, 64},
                         {65536, 65536},
                         {InputFile::READ_BYTES, InputFile::TEXT_BLOCK_BYTES}};
  for (const Sizes& s : sizes) {
    for (const bool threaded : {true, false}) {
      // One InputFile serves all four files of a size and thread setting, so each open must start
      // clean after the previous close.
      InputFile input(s.readBytes, s.textBlockBytes);
      input.setDecompressionThread(threaded);
      for (const File& f : files) {
        SCOPED_TRACE(std::string(f.name) + ", reads of " +
                     std::to_string(s.readBytes) + ", blocks of " +
                     std::to_string(s.textBlockBytes) +
                     (threaded ? ", on a second thread" : ", on one thread"));
        const std::string path = dir.write(f.name, f.bytes);
        const ReadResult r = readThrough(input, path);
        EXPECT_EQ(f.format, input.format().compression);
        EXPECT_TRUE(r.text == text) << "text differs";
        EXPECT_EQ(InputFault::kNone, r.fault);
        EXPECT_EQ("", r.faultText);
        // Both fileSize and bytesConsumed count the bytes on disk, compressed where the file is
        // gzip, not the text handed out; equality means the whole file was consumed.
        EXPECT_EQ(static_cast<std::int64_t>(f.bytes.size()), input.fileSize());
        EXPECT_EQ(f.bytes.size(), r.bytesConsumed);
        EXPECT_TRUE(r.consumedNeverWentBack);
        if (f.format == Compression::kGzip) {
          EXPECT_LE(r.largestBlock, s.textBlockBytes);
        }
      }
    }
  }
}

// Reads `source` to its end through `input`.
ReadResult readSource(InputFile& input, ByteSource source) {
  ReadResult result;
  // Unlike readThrough, this does not check what open returns; the tests judge it by the text and
  // fault alone.
  input.open(source);
  const char* data = nullptr;
  std::size_t size = 0;
  while (input.nextBlock(&data, &size)) result.text.append(data, size);
  result.fault = input.fault();
  result.faultText = input.faultText();
  input.close();
  return result;
}

TEST(InputFile, ReadsSourcesInMemoryAndByteRangesOfAFile) {
  TempDir dir;
  const std::string text = testing::makeFasta(5, 2, 20000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  // Small read and block sizes make even this input span many reads and blocks.
  InputFile input(1000, 3000);
  EXPECT_TRUE(
      readSource(input, ByteSource::ofMemory(gz.data(), gz.size())).text ==
      text);
  // A range of a file holding other bytes around it.
  const std::string path = dir.write("around.bin", "junk" + gz + "more junk");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // ofRange takes a start and an end offset, with the end excluded. Here 4 skips "junk" and 4 +
  // gz.size() stops just before "more junk".
  EXPECT_TRUE(
      readSource(input, ByteSource::ofRange(fd, 4, 4 + gz.size())).text ==
      text);
  // The range 0 to 4 holds only "junk", which is not gzip, so it comes back as plain text of
  // exactly four bytes.
  const ReadResult plain = readSource(input, ByteSource::ofRange(fd, 0, 4));
  EXPECT_EQ("junk", plain.text);
  ::close(fd);
}

TEST(InputFile, FaultsReadTheSameOnOneThreadOrTwo) {
  TempDir dir;
  const std::string text = testing::makeFasta(6, 1, 80000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  // Keeping two thirds of the only member's bytes makes the data end inside that member.
  const std::string cut = gz.substr(0, gz.size() * 2 / 3);
  // Three bytes after a complete member; the reported offset is gz.size(), where they start, and
  // all the text before them is still handed out.
  const std::string garbage = gz + "xyz";
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded ? "second thread" : "one thread");
    InputFile input(4096, 5000);
    input.setDecompressionThread(threaded);
    ReadResult r =
        readSource(input, ByteSource::ofMemory(cut.data(), cut.size()));
    EXPECT_EQ(InputFault::kTruncated, r.fault);
    EXPECT_EQ("truncated gzip data: the file ends inside a member",
              r.faultText);
    // compare returns 0 when the text handed out before the fault matches the start of the full
    // text.
    EXPECT_EQ(0u, text.compare(0, r.text.size(), r.text)) << "a prefix";
    r = readSource(input, ByteSource::ofMemory(garbage.data(), garbage.size()));
    EXPECT_EQ(InputFault::kTrailingGarbage, r.fault);
    EXPECT_EQ("trailing garbage after the last gzip member, at offset " +
                  std::to_string(gz.size()),
              r.faultText);
    EXPECT_TRUE(r.text == text);
  }
}

TEST(InputFile, ClosingPartWayLeavesTheReaderReadyForTheNextFile) {
  TempDir dir;
  const std::string text = testing::makeFasta(11, 2, 50000, 60);
  const std::string gz = dir.write("a.gz", dir.compress("gzip -c -n", text));
  InputFile input(4096, 1000);
  // Closes after taking 0, 1, 2 or 3 blocks, while decompression may still be under way, then
  // reads the same file again through the same object from start to end.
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

// Each position of a 2bit input's records, as its class (S for G/C, W for
// A/T, N for a non-base), records one after another.
std::string twoBitClasses(InputFile& input, const std::string& path) {
  // Each record is opened with nextRecord, and nextBits then gives bit arrays with a count of
  // positions until the record is done; appendBitClasses turns each batch into letters.
  EXPECT_TRUE(input.open(path.c_str())) << path;
  EXPECT_EQ(Content::kTwoBit, input.format().content);
  std::string out;
  while (input.nextRecord()) {
    const std::uint64_t* gc = nullptr;
    const std::uint64_t* bad = nullptr;
    std::uint64_t positions = 0;
    while (input.nextBits(&gc, &bad, &positions)) {
      testing::appendBitClasses(gc, bad, positions, &out);
    }
  }
  EXPECT_EQ(InputFault::kNone, input.fault()) << input.faultText();
  input.close();
  return out;
}

// A 2bit input's bases pass through the buffer that read its first bytes;
// the files before and after it read as they would on their own.
TEST(InputFile, ReadsTextAgainAfterA2bitFile) {
  TempDir dir;
  const std::string text = testing::makeFasta(13, 4, 300000, 60);
  const std::string fasta = dir.write("genome.fa", text);
  const std::string twoBit = dir.write(
      "genome.2bit", testing::makeTwoBit(testing::fastaRecords(text)).bytes);
  std::string want;
  for (const auto& record : testing::fastaRecords(text)) {
    want += testing::positionClasses(record.sequence);
  }
  // The bases must exceed four reads of READ_BYTES, so the 2bit input runs well past the buffer
  // that read its first bytes.
  ASSERT_GT(want.size(), 4 * InputFile::READ_BYTES);
  InputFile input;
  // Two rounds, so that the 2bit file is read both first and again after a FASTA file on the same
  // object.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(twoBitClasses(input, twoBit) == want) << "positions differ";
    const ReadResult r = readThrough(input, fasta);
    EXPECT_EQ(InputFault::kNone, r.fault) << r.faultText;
    EXPECT_TRUE(r.text == text) << "text differs";
  }
}

TEST(InputFile, RefusesFastqBamAndCramBeforeHandingOutAnyText) {
  TempDir dir;
  std::string fastq;
  for (int r = 0; r < 2000; ++r) {
    fastq += "@read" + std::to_string(r) + "\nACGTTGCA\n+\nIIIIIIII\n";
  }
  // A long first read puts the third line far from the start.
  const std::string longRead(200000, 'G');
  // The first read's sequence is 200000 bytes, so its "+" line starts at offset 200007, after
  // "@long\n", the sequence and its newline.
  const std::string longFastq =
      "@long\n" + longRead + "\n+\n" + std::string(longRead.size(), 'I') + "\n";
  // The literal is taken with an explicit length of 18 because it holds NUL bytes, which would
  // otherwise end it early.
  const std::string bam =
      std::string("BAM\1\x10\0\0\0@HD\tVN:1.6\n", 18) + std::string(5000, '\0');
  const std::string cram = std::string("CRAM\3\0", 6) + std::string(100, 'x');
  struct File {
    const char* name;
    std::string bytes;
    Content content;
  };
  const File files[] = {
      {"reads.fq", fastq, Content::kFastq},
      {"reads.fq.gz", dir.compress("gzip -c -n", fastq), Content::kFastq},
      {"reads.fq.bgz", dir.compress("bgzip -c", fastq), Content::kFastq},
      {"long.fq", longFastq, Content::kFastq},
      {"long.fq.gz", dir.compress("gzip -c -n", longFastq), Content::kFastq},
      {"aligned.bam", dir.compress("bgzip -c", bam), Content::kBam},
      {"aligned.cram", cram, Content::kCram},
  };
  for (const bool threaded : {true, false}) {
    InputFile input;
    input.setDecompressionThread(threaded);
    for (const File& f : files) {
      SCOPED_TRACE(std::string(f.name) +
                   (threaded ? ", on a second thread" : ", on one thread"));
      const ReadResult r = readThrough(input, dir.write(f.name, f.bytes));
      // No text at all is handed out for refused content, even for the long FASTQ whose third line
      // lies far into the file.
      EXPECT_EQ("", r.text);
      EXPECT_EQ(InputFault::kUnsupported, r.fault);
      EXPECT_EQ(std::string("it is ") + contentName(f.content) +
                    ", and only FASTA and 2bit are read",
                r.faultText);
      // format still names the content that was detected, and the message is built from
      // contentName of that same value.
      EXPECT_EQ(f.content, input.format().content);
    }
  }
}

TEST(InputFile, RefusesAMemberHeaderWithAReservedFlagSet) {
  TempDir dir;
  const std::string text = testing::makeFasta(8, 1, 30000, 60);
  const std::string gz = dir.compress("gzip -c -n", text);
  // Byte 3 of a gzip member header is the flag byte; 0x20, 0x40 and 0x80 are the bits that RFC
  // 1952 reserves.
  ASSERT_EQ(0, gz[3]) << "gzip -n writes no optional field";
  for (const unsigned char flag : {0x20, 0x40, 0x80}) {
    std::string flagged = gz;
    flagged[3] = static_cast<char>(flag);
    for (const bool threaded : {true, false}) {
      SCOPED_TRACE(std::to_string(flag) +
                   (threaded ? ", on a second thread" : ", on one thread"));
      InputFile input(4096, 5000);
      input.setDecompressionThread(threaded);
      ReadResult r = readThrough(input, dir.write("first.gz", flagged));
      EXPECT_EQ(InputFault::kBadHeader, r.fault);
      EXPECT_EQ("corrupt gzip data: invalid member header", r.faultText);
      EXPECT_EQ("", r.text);
      // After a good member, the members before it count.
      r = readThrough(input, dir.write("second.gz", gz + flagged));
      EXPECT_EQ(InputFault::kBadHeader, r.fault);
      EXPECT_TRUE(r.text == text);
    }
  }
}

TEST(InputFile, AFileThatIsNotRegularHasNoKnownSize) {
  InputFile input;
  // /dev/null is a device, not a regular file, so its size is UNKNOWN_SIZE, while reading it still
  // ends cleanly with no text.
  const ReadResult r = readThrough(input, "/dev/null");
  EXPECT_EQ(InputFile::UNKNOWN_SIZE, input.fileSize());
  EXPECT_EQ("", r.text);
  EXPECT_EQ(InputFault::kNone, r.fault);
}

TEST(InputFile, AFileThatCannotBeOpenedSetsErrno) {
  InputFile input;
  // errno is cleared first so that ENOENT can only have come from the failed open.
  errno = 0;
  EXPECT_FALSE(input.open("/nonexistent/file.fa.gz"));
  EXPECT_EQ(ENOENT, errno);
}

}  // namespace
}  // namespace gcwindow

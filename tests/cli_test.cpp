// Runs the built gcwindow binary and compares its stdout, stderr and exit
// status, each whole and apart, with what a user must see.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "io/InputFile.h"
#include "scan/KernelTable.h"
#include "tests/TestFiles.h"
#include "tests/TwoBitWriter.h"

namespace {

using gcwindow::testing::TempDir;

// The outcome of one gcwindow run as the tests compare it. A default-built Result (status -1, both
// streams empty) is what the helpers return when they cannot start the run at all.
struct Result {
  // The exit code when the child ended through exit or _exit, which includes the helpers' own 126
  // and 127 for failed setup; -1 when a signal ended it, so an abort never passes for a status a
  // case expects.
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as raw bytes, NUL, CR and escape bytes included, through its stream buffer.
// A file that cannot be opened gives an empty string, which shows up as a mismatch rather than a
// crash.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// In a child process: runs gcwindow (the build's, or `binary`) with `args`
// in the directory `cwd`.
[[noreturn]] void execGcwindow(const std::vector<std::string>& args,
                               const std::string& cwd,
                               const char* binary = GCWINDOW_BIN) {
  // argv[0] is the binary's path, then each argument in order, then the null entry execv needs to
  // find the end. The pointers stay valid because `args` lives until the exec replaces the
  // process.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The directory changes first so that relative input names in `args` resolve against `cwd`. If
  // chdir or execv fails, the child ends with 127, the status a shell gives a command it cannot
  // run.
  if (chdir(cwd.c_str()) == 0) execv(binary, argv.data());
  // _exit rather than exit, so the forked copy runs none of the parent's exit handlers and flushes
  // none of the stdio buffers it inherited.
  _exit(127);
}

// What standard input a run gets.
constexpr char kNoInput[] = "/dev/null";
// A marker that runGcwindow and the stdin cases compare against by value. It is never opened:
// standard input is closed instead.
constexpr char kClosedInput[] = "";

// Runs gcwindow with `args` in the directory `cwd`, with the file
// `stdinPath` (or, for kClosedInput, nothing) as its standard input;
// `inChild` runs in the child before gcwindow starts and may end it with
// _exit(126) when it can't set up; `binary` is the gcwindow run.
Result runGcwindow(
    const std::vector<std::string>& args,
    const std::string& cwd = GCWINDOW_TEST_DATA,
    const std::string& stdinPath = kNoInput,
    const std::function<void()>& inChild = [] {},
    const char* binary = GCWINDOW_BIN) {
  // Each run gets its own directory for the captured streams. Files rather than pipes let the
  // parent wait for the child first and read afterwards, so the child can never block on a full
  // pipe. When mkdtemp fails, the default Result comes back and nothing runs.
  char dir[] = "/tmp/gcwindow-cli-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string outPath = std::string(dir) + "/out";
  const std::string errPath = std::string(dir) + "/err";
  const pid_t pid = fork();
  // In the child, the order is fixed: output files first, then standard input, then `inChild`, and
  // only then does gcwindow replace the process.
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Both files are opened after the fork, so only the child holds them. A failure here ends the
    // child with 127 before gcwindow runs, a status no case expects.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    // With descriptor 0 closed, gcwindow's first read of standard input fails with EBADF. The
    // Closed stdin case expects that as "Bad file descriptor".
    if (stdinPath == kClosedInput) {
      close(0);
    } else {
      const int in = open(stdinPath.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(127);
    }
    // Runs after the redirections, so the limits or identity changes it makes bind only the child
    // and the gcwindow it becomes, never the test process. It reports its own failure with 126, so
    // tests can tell that from 127.
    inChild();
    execGcwindow(args, cwd, binary);
  }
  Result result;
  int wstatus = 0;
  // Blocks until the child ends. The two files are read only after that, once gcwindow can no
  // longer write to them.
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = readAll(outPath);
  result.err = readAll(errPath);
  // The files are removed before their directory, because rmdir only removes an empty directory.
  // Repeated runs therefore leave nothing behind in /tmp.
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  rmdir(dir);
  return result;
}

// Runs gcwindow with `args` in `cwd` with its stderr on a pseudo-terminal of
// 80 columns and its stdout in a file, TERM set to `term` (unset for null),
// calling `feed` once it has started. Returns what the terminal received as
// `err`.
Result runOnTerminal(
    const std::vector<std::string>& args, const std::string& cwd,
    const std::function<void()>& feed = [] {}, const char* term = "xterm") {
  // The stdout file lives in `cwd`, which the fixture owns. It is removed after reading so the
  // fixture can delete its directory.
  const std::string outPath = cwd + "/terminal-out";
  // forkpty gives the terminal this size, so gcwindow sees 80 columns when it lays out its
  // progress line.
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  // The child gets the terminal as its controlling terminal and as all three standard streams.
  // `master` is the parent's end, and everything the child writes to the terminal is read from it.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return {};
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Only stdout moves to the file. Stderr, where the per-file lines and the progress go, stays
    // on the terminal.
    if (out < 0 || dup2(out, 1) < 0) _exit(127);
    if (term != nullptr) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
    execGcwindow(args, cwd);
  }
  // Runs in the parent while gcwindow runs; runSlow uses it to feed the named pipe. Whatever
  // gcwindow writes to the terminal meanwhile waits in the terminal's buffer until the loop below
  // reads it.
  feed();
  // The terminal's output stays readable after gcwindow ends; reading ends
  // with an error once it is drained.
  Result result;
  char buf[4096];
  // The master is drained before waitpid, because a child writing more than the terminal buffers
  // would block until someone reads. Each chunk is appended as raw bytes, CRs and escape sequences
  // included.
  for (ssize_t got; (got = read(master, buf, sizeof buf)) > 0;) {
    result.err.append(buf, static_cast<std::size_t>(got));
  }
  // The master is closed once drained. Then the child is reaped and its stdout file read, with the
  // same status rule as runGcwindow.
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result.out = readAll(outPath);
  std::remove(outPath.c_str());
  return result;
}

// Builds a shell-like command line for failure traces. Each argument is wrapped in single quotes,
// so empty arguments and arguments with spaces stay visible.
std::string join(const std::vector<std::string>& args) {
  std::string line = "gcwindow";
  for (const std::string& a : args) line += " '" + a + "'";
  return line;
}

// The exact stderr of a run with no arguments. That run still exits with 0.
const char kUsage[] =
    "\n\tUsage: gcwindow <fragment length> <FASTA file1> [FASTA file2...]\n"
    "\tAnd return distribution of GC content for fragments of that size\n"
    "\n";

// The report when no window is counted at length 3: one row per G/C count from 0 to 3, the
// fraction count/3 with six decimals (1/3 prints as 0.333333), and every count 0.
const char kEmpty3[] =
    "Fragment Length=3\tFragment Count\n"
    "0.000000\t0\n0.333333\t0\n0.666667\t0\n1.000000\t0\n";

// The whole --help text. A run with -h or --help prints it on stdout and nothing on stderr, even
// when other arguments follow.
const char kHelp[] =
    "Usage: gcwindow [options] <fragment length> <FASTA file1> [FASTA "
    "file2...]\n"
    "   or: gcwindow --merge [options] <report1> [report2...]\n"
    "   or: gcwindow [options] --lengths LIST [FASTA file1...]\n"
    "\n"
    "Slides a window of <fragment length> bases along the sequence of every\n"
    "FASTA file and prints on stdout, for each count of G/C bases, its GC\n"
    "fraction and how many fragments (windows made only of A, C, G and T)\n"
    "have it, over all the files together. Files may be plain text or gzip\n"
    "(one member or many, BGZF included), or 2bit genomes, read as the FASTA\n"
    "text they stand for; a file named - is standard input.\n"
    "With --merge it adds up reports it wrote, into the report of one run\n"
    "over all their files.\n"
    "With --by or --lengths it prints a tab-separated table instead, a row\n"
    "per G/C count of each distribution.\n"
    "\n"
    "Options:\n"
    "  -h, --help                 print this help and exit\n"
    "      --version              print the version and exit\n"
    "  -o, --output FILE          write the report or table to FILE instead "
    "of\n"
    "                             stdout (gzip when FILE ends in .gz)\n"
    "                             (default: stdout)\n"
    "      --plot FILE            also write an SVG bar chart of the "
    "distribution to\n"
    "                             FILE (with --by or --lengths, a line per\n"
    "                             distribution) (default: no chart)\n"
    "  -q, --quiet                no per-file lines, no progress line; "
    "problems\n"
    "                             still show\n"
    "      --theoretical-gc FILE  also write the distribution to FILE as the\n"
    "                             theoretical GC curve that MultiQC draws "
    "beside\n"
    "                             FastQC's (default: no curve)\n"
    "      --name NAME            the genome's name in the --theoretical-gc "
    "curve\n"
    "                             (default: the file's name, or the number of "
    "files)\n"
    "      --merge                add up reports instead: every argument is a "
    "report\n"
    "                             of gcwindow (or - for stdin), and there is "
    "no\n"
    "                             fragment length\n"
    "      --strict               exit with status 1 when an input could not "
    "be\n"
    "                             opened or read to its end; for pipelines\n"
    "      --within-records       keep windows inside records: each record is\n"
    "                             scanned as its own text\n"
    "                             (default: windows run across records)\n"
    "      --by WHAT              print a table of one distribution per file, "
    "per\n"
    "                             record or per region (WHAT: file, record or\n"
    "                             region; record implies --within-records, "
    "region\n"
    "                             needs --include)\n"
    "                             (default: one report of all files)\n"
    "      --lengths LIST         count each comma-separated fragment length "
    "(or\n"
    "                             range FIRST-LAST) of LIST in one read and "
    "print a\n"
    "                             table; every argument is then a file\n"
    "                             (default: the one fragment length)\n"
    "      --nonzero              with --by or --lengths, write only the rows "
    "with\n"
    "                             fragments (default: every G/C count's row)\n"
    "      --exclude BED          count every position inside a region of BED "
    "(plain\n"
    "                             or gzip; - for stdin) as N (default: no "
    "regions)\n"
    "      --include BED          count every position outside all regions of "
    "BED\n"
    "                             (plain or gzip; - for stdin) as N\n"
    "                             (default: no regions)\n"
    "      --observed SAMPLE      measure the GC bias of SAMPLE (BAM, CRAM or "
    "a\n"
    "                             fragments file; may be given again) against "
    "the\n"
    "                             genome files: every argument is then a "
    "genome file\n"
    "                             (default: no GC bias)\n"
    "      --fragment-length L    with --observed, extend single-end reads to "
    "L from\n"
    "                             their 5' end\n"
    "                             (default: needed for single-end reads)\n"
    "      --max-fragment N       with --observed, count fragments of at most "
    "N\n"
    "                             bases (default: 1000)\n"
    "      --min-mapq Q           with --observed, count reads of mapping "
    "quality Q\n"
    "                             or more (default: 0)\n"
    "      --keep-duplicates      with --observed, count reads marked as "
    "duplicates\n"
    "                             (default: duplicates are skipped)\n"
    "      --summary FILE         with --observed, also write a row of figures "
    "per\n"
    "                             sample to FILE (default: no summary)\n"
    "      --format WHAT          with --observed, what stdout holds: table, "
    "picard\n"
    "                             (Picard's GC bias metrics) or deeptools\n"
    "                             (deepTools' frequency file) (default: "
    "table)\n"
    "      --expected TABLE       with --observed, read the genome's windows "
    "from\n"
    "                             TABLE (made by --expected-table) rather than "
    "count\n"
    "                             them (default: count them)\n"
    "      --expected-table       with --lengths, write the table of the "
    "genome's\n"
    "                             windows that --expected reads instead\n"
    "                             (default: the --lengths table)\n"
    "  -t, --threads N            use at most N threads, decompression "
    "included\n"
    "                             (default: the CPUs this process may run on)\n"
    "  --                         end the options: the next argument is the "
    "fragment\n"
    "                             length (with --lengths, the first file)\n";

// The length-3 report of the data's two_records.fa: 0 + 3 + 5 + 1 = 9 windows. Every case that
// reads that file once at length 3 expects it, whatever options come with it.
const char kTwoRecords3[] =
    "Fragment Length=3\tFragment Count\n"
    "0.000000\t0\n0.333333\t3\n0.666667\t5\n1.000000\t1\n";

// The line a file with CR LF line ends gets.
std::string crlfLine(const std::string& path) {
  // The warning names the path exactly as given on the command line, so compressed variants get
  // the line under their own file name.
  return "\t!!" + path +
         " has Windows line ends (CR LF): a CR is not a base, so no window "
         "across a line end counts; remove them with tr -d '\\r'\n";
}

// The warning for the data's crlf.fa, reached by its relative name from the test data directory.
const std::string kCrlfLine = crlfLine("crlf.fa");

// One command line and its whole expected result. Every field is compared exactly, and stdout and
// stderr are each compared as one string.
struct CliCase {
  // Names the case in the failure trace.
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Every case runs in the test data directory with /dev/null as standard input. A finished run
// exits with 0, even when inputs are missing or unreadable. A refused command line exits with 2
// and prints nothing on stdout. A run that printed its report but could not write a side file, the
// plot or the curve, exits with 1. Text where a number is expected reads as length 0, whose
// fraction 0/0 prints as -nan. Digits followed by text keep the digits.
const CliCase kCliCases[] = {
    {"NoArgumentsPrintsUsage", {}, 0, "", kUsage},
    {"OnlyAFragmentLengthReportsZeros", {"3"}, 0, kEmpty3, ""},
    {"TwoRecordsOneText",
     {"3", "two_records.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"},
    {"SameFileTwiceCountsTwice",
     {"3", "two_records.fa", "two_records.fa"},
     0,
     "Fragment Length=3\tFragment Count\n"
     "0.000000\t0\n0.333333\t6\n0.666667\t10\n1.000000\t2\n",
     "\tLooking through sequences from two_records.fa\n"
     "\tLooking through sequences from two_records.fa\n"},
    {"MissingFileIsReportedAndTheRunGoesOn",
     {"3", "missing.fa", "two_records.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from missing.fa\n"
     "\t!!Could not open file for missing.fa (.fa or .fa.masked)\n"
     "\tLooking through sequences from two_records.fa\n"},
    {"DirectoryIsReportedWithTheSystemsReason",
     {"3", "."},
     0,
     kEmpty3,
     "\tLooking through sequences from .\n"
     "\t!!Could not read .: Is a directory\n"},
    {"CarriageReturnsAreNotBases",
     {"2", "crlf.fa"},
     0,
     "Fragment Length=2\tFragment Count\n"
     "0.000000\t0\n0.500000\t2\n1.000000\t4\n",
     "\tLooking through sequences from crlf.fa\n" + kCrlfLine},
    {"SoftMaskedBasesCount",
     {"4", "soft_masked.fa.masked"},
     0,
     "Fragment Length=4\tFragment Count\n"
     "0.000000\t0\n0.250000\t2\n0.500000\t13\n0.750000\t0\n1.000000\t0\n",
     "\tLooking through sequences from soft_masked.fa.masked\n"},
    {"HeadersOnlyAddsNothing",
     {"3", "headers_only.fa"},
     0,
     kEmpty3,
     "\tLooking through sequences from headers_only.fa\n"},
    {"TextFragmentLengthIsZero",
     {"abc", "two_records.fa"},
     0,
     "Fragment Length=0\tFragment Count\n-nan\t16\n",
     "\tLooking through sequences from two_records.fa\n"},
    {"TrailingTextAfterTheNumberIsIgnored",
     {"3abc", "two_records.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"},
    {"NegativeFragmentLengthIsRefused",
     {"-5", "two_records.fa"},
     2,
     "",
     "\t!!Fragment length -5 is negative: it must be 0 or more\n"},
    {"FragmentLengthBeyond32BitsIsRefused",
     {"99999999999", "two_records.fa"},
     2,
     "",
     "\t!!Fragment length 99999999999 is too large: the largest is "
     "2147483647\n"},
    {"HelpGoesToStdout", {"--help"}, 0, kHelp, ""},
    {"ShortHelpIsTheSame", {"-h", "3", "two_records.fa"}, 0, kHelp, ""},
    {"VersionComesFromTheBuild",
     {"--version"},
     0,
     std::string("gcwindow " GCWINDOW_VERSION "\nkernel: ") +
         gcwindow::fastestKernel().name + "\n",
     ""},
    {"UnknownOptionIsRefused",
     {"--jobs", "4", "3", "two_records.fa"},
     2,
     "",
     "\t!!Unknown option --jobs: see gcwindow --help\n"},
    {"ThreadsComeBeforeTheFragmentLength",
     {"-t", "2", "3", "two_records.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"},
    {"ThreadsWithAnEqualsSignThenDoubleDash",
     {"--threads=3", "--", "3", "two_records.fa", "missing.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"
     "\tLooking through sequences from missing.fa\n"
     "\t!!Could not open file for missing.fa (.fa or .fa.masked)\n"},
    {"OneThread", {"--threads", "1", "3"}, 0, kEmpty3, ""},
    {"ThreadsNeedANumber",
     {"-t"},
     2,
     "",
     "\t!!Option -t needs a number of threads from 1 to 1024: see gcwindow "
     "--help\n"},
    {"ThreadsNeedANumberAfterTheEqualsSign",
     {"--threads=", "3"},
     2,
     "",
     "\t!!Option --threads= needs a number of threads from 1 to 1024: see "
     "gcwindow --help\n"},
    {"ZeroThreadsAreRefused",
     {"-t", "0", "3", "two_records.fa"},
     2,
     "",
     "\t!!Option -t takes a number of threads from 1 to 1024: see gcwindow "
     "--help\n"},
    {"MoreThan1024ThreadsAreRefused",
     {"--threads=1025", "3", "two_records.fa"},
     2,
     "",
     "\t!!Option --threads=1025 takes a number of threads from 1 to 1024: "
     "see gcwindow --help\n"},
    {"ThreadsAreAWholeNumber",
     {"--threads", "2x", "3", "two_records.fa"},
     2,
     "",
     "\t!!Option --threads takes a number of threads from 1 to 1024: see "
     "gcwindow --help\n"},
    {"NegativeThreadsAreRefused",
     {"-t", "-1", "3"},
     2,
     "",
     "\t!!Option -t takes a number of threads from 1 to 1024: see gcwindow "
     "--help\n"},
    {"OptionWithoutItsArgumentIsRefused",
     {"--plot"},
     2,
     "",
     "\t!!Option --plot needs a FILE: see gcwindow --help\n"},
    {"DoubleDashEndsTheOptions",
     {"--", "3", "two_records.fa"},
     0,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"},
    {"NegativeFragmentLengthAfterDoubleDashIsRefused",
     {"--", "-5"},
     2,
     "",
     "\t!!Fragment length -5 is negative: it must be 0 or more\n"},
    {"DashAloneIsATextFragmentLength",
     {"-", "two_records.fa"},
     0,
     "Fragment Length=0\tFragment Count\n-nan\t16\n",
     "\tLooking through sequences from two_records.fa\n"},
    {"PlotThatCannotBeWrittenFailsAfterTheReport",
     {"--plot", "no-such-dir/gc.svg", "3", "two_records.fa"},
     1,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"
     "\t!!Could not write the plot no-such-dir/gc.svg: No such file or "
     "directory\n"},
    {"PlotToStandardOutputIsRefused",
     {"--plot", "-", "3", "two_records.fa"},
     2,
     "",
     "\t!!Option --plot can't write the chart to - (standard output holds "
     "the report): see gcwindow --help\n"},
    {"QuietKeepsOnlyTheProblems",
     {"--quiet", "3", "missing.fa", "two_records.fa", "crlf.fa"},
     0,
     "Fragment Length=3\tFragment Count\n"
     "0.000000\t0\n0.333333\t3\n0.666667\t7\n1.000000\t3\n",
     "\t!!Could not open file for missing.fa (.fa or .fa.masked)\n" +
         kCrlfLine},
    {"QuietWithNothingWrong",
     {"-q", "3", "two_records.fa"},
     0,
     kTwoRecords3,
     ""},
    {"ControlCharactersInAPathAreEscaped",
     {"3", "no\x1b[31mred\r\n\tDEL\x7f\x01.fa"},
     0,
     kEmpty3,
     "\tLooking through sequences from "
     "no\\033[31mred\\r\\n\\tDEL\\177\\001.fa\n"
     "\t!!Could not open file for no\\033[31mred\\r\\n\\tDEL\\177\\001.fa "
     "(.fa or .fa.masked)\n"},
    {"Utf8PathsPrintUnchanged",
     {"3", "g\xc3\xa9nome/\xe6\x9f\x93\xe8\x89\xb2\xe4\xbd\x93.fa"},
     0,
     kEmpty3,
     "\tLooking through sequences from "
     "g\xc3\xa9nome/\xe6\x9f\x93\xe8\x89\xb2\xe4\xbd\x93.fa\n"
     "\t!!Could not open file for "
     "g\xc3\xa9nome/\xe6\x9f\x93\xe8\x89\xb2\xe4\xbd\x93.fa "
     "(.fa or .fa.masked)\n"},
    {"ControlCharactersInARefusedArgumentAreEscaped",
     {"-5\x1b]0;owned\x07", "two_records.fa"},
     2,
     "",
     "\t!!Fragment length -5\\033]0;owned\\007 is negative: it must be 0 or "
     "more\n"},
    {"ControlCharactersInThePlotPathAreEscaped",
     {"--plot", "no-such-dir/\x1b[2J.svg", "3", "two_records.fa"},
     1,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"
     "\t!!Could not write the plot no-such-dir/\\033[2J.svg: No such file or "
     "directory\n"},
    {"MergeOfAReportThatIsNotThereIsRefused",
     {"--merge", "missing.tsv"},
     2,
     "",
     "\t!!Could not merge missing.tsv: No such file or directory\n"},
    {"MergeOfAFastaFileIsRefused",
     {"--merge", "two_records.fa"},
     2,
     "",
     "\t!!Could not merge two_records.fa: not a gcwindow report at line 1: "
     "the header is not \"Fragment Length=<fragment length>\\tFragment "
     "Count\"\n"},
    {"CurveToStandardOutputIsRefused",
     {"--theoretical-gc", "-", "3", "two_records.fa"},
     2,
     "",
     "\t!!Option --theoretical-gc can't write the curve to - (standard output "
     "holds the report): see gcwindow --help\n"},
    {"ControlCharactersInAMergedPathAreEscaped",
     {"--merge", "no\x1b[31m.tsv"},
     2,
     "",
     "\t!!Could not merge no\\033[31m.tsv: No such file or directory\n"},
    {"ControlCharactersInTheCurvePathAreEscaped",
     {"--theoretical-gc", "no-such-dir/\x1b[2J.txt", "3", "two_records.fa"},
     1,
     kTwoRecords3,
     "\tLooking through sequences from two_records.fa\n"
     "\t!!Could not write the theoretical GC curve no-such-dir/\\033[2J.txt: "
     "No such file or directory\n"},
    {"OptionsAfterTheFragmentLengthAreFiles",
     {"3", "--help"},
     0,
     kEmpty3,
     "\tLooking through sequences from --help\n"
     "\t!!Could not open file for --help (.fa or .fa.masked)\n"
     "\tOptions go before the fragment length and the files: --help was "
     "read as a file\n"},
};

// Each case runs in its own process. EXPECT rather than ASSERT lets every case run and report, and
// the trace shows the command line, status and both streams of any failing case.
TEST(Cli, PrintsExactlyWhatTheUserMustSee) {
  for (const CliCase& c : kCliCases) {
    const Result r = runGcwindow(c.args);
    SCOPED_TRACE(std::string(c.name) + ": " + join(c.args) + "\n--- status " +
                 std::to_string(r.status) + "\n--- stdout\n" + r.out +
                 "--- stderr\n" + r.err);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// Runs in a fresh directory with the data file named by its absolute build path, so the progress
// line carries that whole path.
TEST(Cli, PlotIsWellFormedSvgAndLeavesTheReportAlone) {
  char dir[] = "/tmp/gcwindow-plot-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string svg = std::string(dir) + "/gc.svg";
  const Result r = runGcwindow(
      {"--plot", svg, "3", GCWINDOW_TEST_DATA "/two_records.fa"}, dir);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kTwoRecords3, r.out);
  EXPECT_EQ("\tLooking through sequences from " GCWINDOW_TEST_DATA
            "/two_records.fa\n",
            r.err);
  // Needs xmllint on PATH. std::system returns 0 only when xmllint ran and found the chart
  // well-formed.
  EXPECT_EQ(0, std::system(("xmllint --noout " + svg).c_str()))
      << "xmllint (Debian libxml2-utils) finds " << svg << " ill-formed";
  const std::string text = readAll(svg);
  EXPECT_NE(std::string::npos, text.find("<svg xmlns="));
  int barCount = 0;
  // Each match is counted and the search resumes one byte past it. At length 3 there are four G/C
  // counts, 0 to 3, so four bars.
  for (std::size_t at = 0;
       (at = text.find("<rect class=\"bar\"", at)) != std::string::npos; ++at) {
    ++barCount;
  }
  EXPECT_EQ(4, barCount) << "one bar per G/C count 0 to 3";
  std::remove(svg.c_str());
  rmdir(dir);
}

// Sets GCWINDOW_KERNEL for the runs made while it lives.
class KernelVariable {
 public:
  // setenv acts on the test process, so every child forked while the object lives inherits the
  // variable, and so does the gcwindow it becomes.
  explicit KernelVariable(const char* name) {
    setenv("GCWINDOW_KERNEL", name, 1);
  }
  // Unsetting on scope exit leaves later runs, and later tests, with the kernel gcwindow picks by
  // itself.
  ~KernelVariable() { unsetenv("GCWINDOW_KERNEL"); }
};

// The baseline run is made before any variable is set, so it uses the kernel gcwindow picks by
// itself. Each usable kernel forced by name must then give the same stdout and stderr byte for
// byte, and --version must name it.
TEST(Cli, EveryKernelGivesTheSameReportWhenForcedByName) {
  TempDir dir;
  const std::string genome =
      dir.write("genome.fa", gcwindow::testing::makeFasta(21, 4, 250000, 60));
  const std::vector<std::string> args = {"--", "200", genome};
  const Result expected = runGcwindow(args);
  ASSERT_EQ(0, expected.status);
  for (std::size_t k = 0; k < gcwindow::kScanKernelCount; ++k) {
    const gcwindow::ScanKernel& kernel = gcwindow::kScanKernels[k];
    // Kernels this CPU can't run are left to the next test, which expects them to be refused.
    if (!kernel.available()) continue;
    SCOPED_TRACE(kernel.name);
    KernelVariable forced(kernel.name);
    const Result r = runGcwindow(args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ(expected.err, r.err);
    // --version runs while the variable is still set, so it must report the forced kernel rather
    // than the fastest one.
    const Result version = runGcwindow({"--version"});
    EXPECT_EQ(std::string("gcwindow " GCWINDOW_VERSION "\nkernel: ") +
                  kernel.name + "\n",
              version.out);
  }
}

// The list in the expected message is the kernel table's names, in table order, joined with ", ".
TEST(Cli, AKernelThatCannotBeUsedIsRefused) {
  std::string known;
  for (std::size_t k = 0; k < gcwindow::kScanKernelCount; ++k) {
    known += (k == 0 ? "" : ", ") + std::string(gcwindow::kScanKernels[k].name);
  }
  {
    // A name absent from the kernel table. The run is refused with status 2 before any file is
    // read, so stdout stays empty.
    KernelVariable forced("sse9");
    const Result r = runGcwindow({"3", "two_records.fa"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(
        "\t!!GCWINDOW_KERNEL=sse9 names no scan kernel: the kernels are " +
            known + "\n",
        r.err);
  }
  // Each kernel the CPU can't run, forced by name, must be refused with status 2. On a CPU that
  // runs them all, this loop checks nothing.
  for (std::size_t k = 0; k < gcwindow::kScanKernelCount; ++k) {
    const gcwindow::ScanKernel& kernel = gcwindow::kScanKernels[k];
    if (kernel.available()) continue;
    KernelVariable forced(kernel.name);
    const Result r = runGcwindow({"3", "two_records.fa"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string("\t!!GCWINDOW_KERNEL=") + kernel.name +
                  ": this CPU can't run the " + kernel.name + " kernel\n",
              r.err);
  }
}

// A terminal turns each line feed into a carriage return and a line feed.
std::string onTerminal(std::string text) {
  // After "\r" is inserted at `at`, the line feed sits at at+1, so stepping by 2 resumes just past
  // it. For example, "a\nb\n" becomes "a\r\nb\r\n".
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos;
       at += 2) {
    text.insert(at, "\r");
  }
  return text;
}

// A fixture for runs whose stderr is a terminal. It owns a private directory for the named pipes
// and the stdout file, and a text fed slowly enough that progress gets drawn.
class CliOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the name is copied into dir_ only after it succeeds.
    char dir[] = "/tmp/gcwindow-pty-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    // Lines of 61 bytes are added until the text reaches 300000 bytes. 4918 lines make only 299998
    // bytes, so the text ends up with 4919 lines and 300059 bytes.
    const std::string line(59, 'G');
    while (half_.size() < 300 * 1000) half_ += line + "A\n";
  }
  // Every pipe runSlow made is removed first, because rmdir only removes an empty directory.
  void TearDown() override {
    for (const std::string& fifo : fifos_) std::remove(fifo.c_str());
    rmdir(dir_.c_str());
  }

  // Runs gcwindow with `options`, fragment length 4 and a named pipe called
  // `name` on a terminal with TERM `term`. The pipe gives half its text at
  // once and the rest a little over a second later: the file takes long
  // enough to show its progress.
  Result runSlow(const std::vector<std::string>& options,
                 const std::string& name, const char* term) {
    // The pipe is recorded before mkfifo, so TearDown removes whatever was made even when this run
    // fails.
    const std::string fifo = dir_ + "/" + name;
    fifos_.push_back(fifo);
    // On failure this records a test failure and returns the default Result without starting
    // gcwindow.
    if (mkfifo(fifo.c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo " << fifo;
      return {};
    }
    std::vector<std::string> args = options;
    args.push_back("4");
    args.push_back(name);
    // The feeding lambda captures `fifo` and the fixture by reference. That holds because
    // runOnTerminal calls it before returning.
    return runOnTerminal(
        args, dir_,
        [&] {
          // Opening a named pipe for writing blocks until gcwindow opens it for reading, so the
          // first half is written only once the file is being read.
          std::FILE* pipe = std::fopen(fifo.c_str(), "w");
          if (pipe == nullptr) return;
          std::fwrite(half_.data(), 1, half_.size(), pipe);
          std::fflush(pipe);
          // The pause keeps the file open and unfinished for more than a second, long enough for
          // the progress line to be drawn. fclose then ends the text.
          std::this_thread::sleep_for(std::chrono::milliseconds(1300));
          std::fwrite(half_.data(), 1, half_.size(), pipe);
          std::fclose(pipe);
        },
        term);
  }

  // Each line is 59 Gs and an A. The 4 windows holding an A have 3 G/C
  // bases, the others 4; the last A's only window ends the text and is not
  // counted.
  std::string slowReport() const {
    // Worked through: half_ is 300059 bytes, so lines = 600118 / 61 = 9838, and the text holds
    // 590280 bases. The 9837 counted As give 39348 windows at 0.75. Each line's 56 all-G windows
    // give 550928 at 1.0.
    const std::size_t lines = 2 * half_.size() / 61;
    return "Fragment Length=4\tFragment Count\n0.000000\t0\n0.250000\t0\n"
           "0.500000\t0\n0.750000\t" +
           std::to_string(4 * (lines - 1)) + "\n1.000000\t" +
           std::to_string(56 * lines) + "\n";
  }

  // The directory every terminal run works in, where its pipes and its stdout file are made.
  std::string dir_;
  // Half of the slow text, written twice through the pipe. It ends with a line end, so the two
  // halves join into whole lines.
  std::string half_;
  // Paths of the pipes made so far, for TearDown to remove.
  std::vector<std::string> fifos_;
};

// A file read in a moment gets no progress line. The terminal shows only the usual line, with the
// terminal's CR before its LF.
TEST_F(CliOnTerminal, AQuickFileShowsOnlyTheUsualLines) {
  const std::string data = GCWINDOW_TEST_DATA "/two_records.fa";
  const Result r = runOnTerminal({"3", data}, dir_);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kTwoRecords3, r.out);
  EXPECT_EQ(onTerminal("\tLooking through sequences from " + data + "\n"),
            r.err);
}

TEST_F(CliOnTerminal, ASlowFileShowsItsProgressAndErasesIt) {
  const Result r = runSlow({}, "slow.fa", "xterm");
  SCOPED_TRACE("terminal: " + ::testing::PrintToString(r.err));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(slowReport(), r.out);

  // The progress: the path, which file of how many, the bytes read (a pipe
  // has no size) and the speed, redrawn in place, then erased before the
  // report.
  const std::regex drawing(
      "\r\tslow\\.fa  1/1  [0-9.]+ [kMG]?B read  [0-9.]+ [kMG]?B/s\x1b\\[K");
  // Each redraw starts with a carriage return and ends with ESC [ K, which erases to the end of
  // the line. The sizes carry an optional k, M or G prefix.
  EXPECT_TRUE(std::regex_search(r.err, drawing));
  // Removing every redraw must leave only the usual line and one final CR with erase, which proves
  // nothing else reached the terminal.
  EXPECT_EQ(
      onTerminal("\tLooking through sequences from slow.fa\n") + "\r\x1b[K",
      std::regex_replace(r.err, drawing, ""));
}

// The same slow file runs twice, once with TERM=dumb and once with TERM unset. Both runs must draw
// without a single escape sequence.
TEST_F(CliOnTerminal, WithoutAnsiSequencesWhenTermIsDumbOrUnset) {
  // The path's control characters are escaped, on the progress line too.
  const char* const name = "sl\x1bow\n.fa";
  // The null entry makes runOnTerminal unset TERM.
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term == nullptr ? "TERM unset" : term);
    const Result r = runSlow({}, name, term);
    SCOPED_TRACE("terminal: " + ::testing::PrintToString(r.err));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(slowReport(), r.out);
    // Not one ESC byte may appear: the path's own escape character must come out as the text \033.
    EXPECT_EQ(std::string::npos, r.err.find('\x1b'));
    // Drawn over with spaces and erased with spaces.
    const std::regex drawing(
        "\r\tsl\\\\033ow\\\\n\\.fa  1/1  [0-9.]+ [kMG]?B read  [0-9.]+ "
        "[kMG]?B/s *");
    // Each backslash of the escaped path is written four times in the source. C++ halves them, and
    // the regex reads the remaining pair as one literal backslash.
    EXPECT_TRUE(std::regex_search(r.err, drawing));
    const std::string rest = std::regex_replace(r.err, drawing, "");
    // The expected rest is itself built as a regex. The inner replace puts a backslash before
    // every backslash and dot of the usual line ("\\$&" is the match with a backslash in front).
    // Then come a CR, at least 40 spaces and another CR.
    EXPECT_TRUE(std::regex_match(
        rest, std::regex(std::regex_replace(
                             onTerminal("\tLooking through sequences from "
                                        "sl\\033ow\\n.fa\n"),
                             std::regex("[\\\\.]"), "\\$&") +
                         "\r {40,}\r")))
        << ::testing::PrintToString(rest);
    // Both passes use the same pipe name, so the first pass's pipe is removed and forgotten before
    // the second mkfifo.
    std::remove(fifos_.back().c_str());
    fifos_.pop_back();
  }
}

// With --quiet the terminal receives nothing at all, not even the per-file line, while the report
// stays the same.
TEST_F(CliOnTerminal, QuietShowsNothing) {
  const Result r = runSlow({"--quiet"}, "slow.fa", "xterm");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(slowReport(), r.out);
  EXPECT_EQ("", r.err);
}

// Runs in the source tree, so the file read is the shipped examples/example.fa.
TEST(Cli, CountsEveryWindowOfTheExampleGenome) {
  // The example is 48502 bases with no N: every window but the last counts.
  const Result r =
      runGcwindow({"50", "examples/example.fa"}, GCWINDOW_SOURCE_DIR);
  ASSERT_EQ(0, r.status) << r.err;
  std::istringstream report(r.out);
  std::string header;
  std::getline(report, header);
  EXPECT_EQ("Fragment Length=50\tFragment Count", header);
  double fraction = 0;
  unsigned long long count = 0, total = 0;
  int rows = 0;
  // Reads fraction and count pairs until extraction fails at the end of the report.
  while (report >> fraction >> count) {
    total += count;
    ++rows;
  }
  // Length 50 has G/C counts 0 to 50, so 51 rows.
  EXPECT_EQ(51, rows);
  // 48502 bases give 48453 windows of 50. Without the last one, 48452 are counted.
  EXPECT_EQ(48502u - 50u, total);
}

// The report of `gcwindow 30` on `files` in `dir`; with no files, the report
// of zero counts.
std::string reportOf(const TempDir& dir,
                     const std::vector<std::string>& files) {
  // Every comparison made through reportOf uses length 30, so reports compared within a test
  // always share one length.
  std::vector<std::string> args = {"30"};
  args.insert(args.end(), files.begin(), files.end());
  return runGcwindow(args, dir.dir()).out;
}

// The stderr line each file gets before it is read, with the path as given.
std::string progressLine(const std::string& path) {
  return "\tLooking through sequences from " + path + "\n";
}

// Every source is compared with four gzip forms of itself: a plain gzip file, the same bytes under
// a FASTA name, several members with an empty one among them, and BGZF. Each form must give
// exactly the report of the plain text.
TEST(Cli, CompressedFilesGiveTheReportOfTheirText) {
  TempDir dir;
  std::vector<std::string> sources;
  for (const char* name : {"two_records.fa", "crlf.fa", "headers_only.fa",
                           "soft_masked.fa.masked"}) {
    // The data fixtures are copied into the temporary directory, so each plain file and its
    // compressed forms are named relative to the same folder.
    dir.write(name, gcwindow::testing::readFile(
                        std::string(GCWINDOW_TEST_DATA) + "/" + name));
    sources.push_back(name);
  }
  dir.write("genome.fa", gcwindow::testing::makeFasta(1, 5, 40000, 60));
  sources.push_back("genome.fa");
  // One record on one line, longer than a decompressed text block.
  const std::string longLine =
      gcwindow::testing::makeFasta(2, 1, 5 * (1 << 20) / 4, 0);
  // The record's sequence line starts after the header's line end. It must be longer than one
  // decompressed text block, so the line continues across blocks.
  ASSERT_GT(longLine.size() - longLine.find('\n'),
            gcwindow::InputFile::TEXT_BLOCK_BYTES + 1);
  dir.write("long_line.fa", longLine);
  sources.push_back("long_line.fa");

  for (const std::string& source : sources) {
    const std::string text = gcwindow::testing::readFile(dir.path(source));
    // The text is cut into three pieces for the members: size/3 bytes, size/3 bytes, and the rest.
    // A 10-byte text gives 3, 3 and 4 bytes.
    const std::string third = text.substr(0, text.size() / 3);
    const std::string middle = text.substr(third.size(), text.size() / 3);
    const std::string rest = text.substr(third.size() + middle.size());
    // -n keeps the name and time out of the gzip header, so the same text always compresses to the
    // same bytes.
    const std::string gz = dir.compress("gzip -c -n", text);
    dir.write(source + ".gz", gz);
    // gzip content is recognised whatever the name.
    dir.write(source + ".gzip-named.fa", gz);
    // The empty piece makes an empty member between the others, which must add nothing and end
    // nothing.
    dir.write(source + ".members.gz",
              dir.gzipMembers({third, middle, "", rest}));
    dir.write(source + ".bgz", dir.compress("bgzip -c", text));

    // The plain source's report is the standard every variant must equal.
    const std::string want = reportOf(dir, {source});
    for (const char* variant :
         {".gz", ".members.gz", ".bgz", ".gzip-named.fa"}) {
      const std::string file = source + variant;
      const Result r = runGcwindow({"30", file}, dir.dir());
      SCOPED_TRACE(file + "\n--- status " + std::to_string(r.status) +
                   "\n--- stdout\n" + r.out + "--- stderr\n" + r.err);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(want, r.out);
      // Only crlf.fa warns about line ends, and it does so under the compressed file's own name.
      EXPECT_EQ(progressLine(file) +
                    (source == "crlf.fa" ? crlfLine(file) : std::string()),
                r.err);
    }
  }
  // The fixtures have windows to count.
  EXPECT_NE(reportOf(dir, {}), reportOf(dir, {"genome.fa"}));
  // Since these reports differ from the zero report, the matches above can't pass just because
  // both runs counted nothing.
  EXPECT_NE(reportOf(dir, {}), reportOf(dir, {"long_line.fa"}));
}

// A set of files read in one run, and what that run's report must equal.
struct FaultCase {
  const char* name;
  std::vector<std::string> files;
  // The files, read together at length 30, whose report the run must equal.
  std::vector<std::string> sameReportAs;  // plain files; none: zero counts
  std::string err;
};

// Each fault stops its file with one message and keeps what was decoded before it. The run still
// finishes with status 0.
TEST(Cli, CompressedFileFaultsAreReportedAndWhatWasDecodedCounts) {
  TempDir dir;
  const std::string text = gcwindow::testing::makeFasta(3, 4, 20000, 60);
  dir.write("genome.fa", text);
  const std::string gz = dir.compress("gzip -c -n", text);
  // A member whose text is one header line: any part of it adds nothing.
  std::string header = ">";
  // A fixed seed makes the letters the same on every run. Each letter comes from bits 16 and up of
  // a linear congruential step, taken modulo 26.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    header += static_cast<char>('a' + (seed >> 16) % 26);
  }
  const std::string headerGz = dir.compress("gzip -c -n", header + "\n");
  // A gzip member ends with eight bytes: the CRC-32, then the text's length modulo 2^32 (RFC
  // 1952). These copies therefore decode whole but fail the check, and the report still equals
  // genome.fa's.
  std::string badCrc = gz;
  // gz.size() - 8 is the first CRC byte.
  badCrc[gz.size() - 8] ^= 0x5a;
  std::string badLength = gz;
  // gz.size() - 4 is the first length byte. Flipping its low bit changes the length by one.
  badLength[gz.size() - 4] ^= 0x01;
  // Member headers (no flags, OS 3), then padding.
  const std::string padding(8, '\0');
  // After a valid header, the byte 0x07 opens a final deflate block whose two type bits are 11,
  // the block type RFC 1951 reserves. Decoding therefore fails inside the data.
  const std::string reservedBlockType =
      std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + "\x07" + padding;
  // The header's method byte is 7 instead of 8, deflate, the only method gzip defines. The member
  // header itself is refused.
  const std::string unknownMethod =
      std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10) + padding;

  // A valid member, then half of the header-only member. The file ends inside the second member,
  // and because that member holds only a header line, the report equals genome.fa's.
  dir.write("truncated.gz", gz + headerGz.substr(0, headerGz.size() / 2));
  // Six bytes are fewer than the ten of a gzip member header, so nothing is decoded.
  dir.write("cut-in-header.gz", gz.substr(0, 6));
  dir.write("bad-crc.gz", badCrc);
  dir.write("bad-length.gz", badLength);
  dir.write("bad-data.gz", gz + reservedBlockType);
  dir.write("bad-method.gz", gz + unknownMethod);
  // The offset in the message is where the text after the last member starts, which is gz.size().
  dir.write("garbage.gz", gz + "not gzip\n");
  // Even an empty text makes a valid member, which adds nothing and prints no error.
  dir.write("empty.gz", dir.compress("gzip -c -n", ""));
  dir.write("genome.fa.xz", dir.compress("xz -c", text));
  dir.write("genome.fa.zst", dir.compress("zstd -q -c", text));
  dir.write("genome.fa.bz2", dir.compress("bzip2 -c", text));
  // Reserved flag bits in a member's header.
  std::string flagged = gz;
  // Byte 3 of a gzip member holds its flags, and 0x20 and 0x80 are reserved bits under RFC 1952.
  // The flagged member comes after a valid one, so the valid one's text still counts.
  flagged[3] = '\x20';
  dir.write("reserved-flag.gz", gz + flagged);
  // With a reserved bit in the only member, nothing is decoded.
  flagged[3] = '\x80';
  dir.write("first-reserved-flag.gz", flagged);
  // Sequencing reads and alignments, recognised by their content.
  std::string fastq;
  // The reads hold only G and C. Any part counted as FASTA would put windows at fraction 1, so a
  // zero-count report shows each file is refused whole.
  for (int r = 0; r < 500; ++r) {
    fastq += "@read" + std::to_string(r) +
             "\nGGCCGGCCGGCCGGCCGGCCGGCCGGCCGGCCGG\n+\n" +
             std::string(34, 'G') + "\n";
  }
  dir.write("reads.fq", fastq);
  dir.write("reads.fa", fastq);  // the name does not matter
  dir.write("reads.fq.gz", dir.compress("gzip -c -n", fastq));
  // BAM's magic and header text followed by bases, compressed with bgzip as BAM files are. It must
  // be recognised as BAM, not read as text.
  const std::string bam =
      std::string("BAM\1\x0b\0\0\0@HD\tVN:1.6\n\0\0\0\0", 19) +
      "GGCCGGCCGGCCGGCCGGCCGGCCGGCCGGCCGG";
  dir.write("aligned.bam", dir.compress("bgzip -c", bam));
  // CRAM's magic and version bytes followed by bases, left uncompressed.
  dir.write("aligned.cram",
            std::string("CRAM\3\0", 6) + "GGCCGGCCGGCCGGCCGGCCGGCCGGCCGGCCGG");
  // A first byte '@' and a third line that is not '+': FASTA text with a
  // line of non-bases, which reads as a line of N.
  dir.write("at-sign.fa", "@not a read\n" + text);
  // "@not a read" has 11 characters, the same as the line of 11 Ns. Every window touching that
  // line is skipped in both files, so their reports must match.
  dir.write("at-sign-as-n.fa", "NNNNNNNNNNN\n" + text);

  const std::string truncated =
      ": truncated gzip data: the file ends inside a member\n";
  const std::string checksum =
      ": corrupt gzip data: a member's CRC or length does not match its "
      "text\n";
  // Every case runs at length 30 in the test's directory, and its stdout is compared with the
  // report of its plain files.
  const FaultCase cases[] = {
      {"TruncatedKeepsTheTextBeforeTheCut",
       {"truncated.gz"},
       {"genome.fa"},
       progressLine("truncated.gz") + "\t!!Could not read truncated.gz" +
           truncated},
      {"TruncatedInTheFirstHeaderAddsNothing",
       {"cut-in-header.gz"},
       {},
       progressLine("cut-in-header.gz") +
           "\t!!Could not read cut-in-header.gz" + truncated},
      {"BadCrcKeepsTheDecodedText",
       {"bad-crc.gz"},
       {"genome.fa"},
       progressLine("bad-crc.gz") + "\t!!Could not read bad-crc.gz" + checksum},
      {"BadLengthKeepsTheDecodedText",
       {"bad-length.gz"},
       {"genome.fa"},
       progressLine("bad-length.gz") + "\t!!Could not read bad-length.gz" +
           checksum},
      {"InvalidDataKeepsTheMembersBefore",
       {"bad-data.gz"},
       {"genome.fa"},
       progressLine("bad-data.gz") +
           "\t!!Could not read bad-data.gz: corrupt gzip data: invalid "
           "compressed data\n"},
      {"InvalidMemberHeaderKeepsTheMembersBefore",
       {"bad-method.gz"},
       {"genome.fa"},
       progressLine("bad-method.gz") +
           "\t!!Could not read bad-method.gz: corrupt gzip data: invalid "
           "member header\n"},
      {"TrailingGarbageIsReportedWithItsOffset",
       {"garbage.gz"},
       {"genome.fa"},
       progressLine("garbage.gz") +
           "\t!!Could not read garbage.gz: trailing garbage after the last "
           "gzip member, at offset " +
           std::to_string(gz.size()) + "\n"},
      {"TheRunGoesOnAfterAFault",
       {"garbage.gz", "genome.fa"},
       {"genome.fa", "genome.fa"},
       progressLine("garbage.gz") +
           "\t!!Could not read garbage.gz: trailing garbage after the last "
           "gzip member, at offset " +
           std::to_string(gz.size()) + "\n" + progressLine("genome.fa")},
      {"EmptyGzipAddsNothing", {"empty.gz"}, {}, progressLine("empty.gz")},
      {"XzIsNotScanned",
       {"genome.fa.xz"},
       {},
       progressLine("genome.fa.xz") +
           "\t!!Could not read genome.fa.xz: it is xz-compressed, and only "
           "gzip compression is supported\n"},
      {"ZstdIsNotScanned",
       {"genome.fa.zst"},
       {},
       progressLine("genome.fa.zst") +
           "\t!!Could not read genome.fa.zst: it is zstd-compressed, and only "
           "gzip compression is supported\n"},
      {"ReservedFlagBitIsAnInvalidHeader",
       {"reserved-flag.gz"},
       {"genome.fa"},
       progressLine("reserved-flag.gz") +
           "\t!!Could not read reserved-flag.gz: corrupt gzip data: invalid "
           "member header\n"},
      {"ReservedFlagBitInTheFirstMemberAddsNothing",
       {"first-reserved-flag.gz"},
       {},
       progressLine("first-reserved-flag.gz") +
           "\t!!Could not read first-reserved-flag.gz: corrupt gzip data: "
           "invalid member header\n"},
      {"FastqIsNotScanned",
       {"reads.fq", "reads.fa", "reads.fq.gz"},
       {},
       progressLine("reads.fq") +
           "\t!!Could not read reads.fq: it is FASTQ, and only FASTA and 2bit "
           "are "
           "read\n" +
           progressLine("reads.fa") +
           "\t!!Could not read reads.fa: it is FASTQ, and only FASTA and 2bit "
           "are "
           "read\n" +
           progressLine("reads.fq.gz") +
           "\t!!Could not read reads.fq.gz: it is FASTQ, and only FASTA and "
           "2bit are "
           "read\n"},
      {"BamIsNotScanned",
       {"aligned.bam"},
       {},
       progressLine("aligned.bam") + "\t!!Could not read aligned.bam: it is "
                                     "BAM, and only FASTA and 2bit are "
                                     "read\n"},
      {"CramIsNotScanned",
       {"aligned.cram", "genome.fa"},
       {"genome.fa"},
       progressLine("aligned.cram") +
           "\t!!Could not read aligned.cram: it is CRAM, and only FASTA and "
           "2bit are "
           "read\n" +
           progressLine("genome.fa")},
      {"AFastaFileIsNeverRefused",
       {"at-sign.fa"},
       {"at-sign-as-n.fa"},
       progressLine("at-sign.fa")},
      {"Bzip2IsNotScanned",
       {"genome.fa.bz2"},
       {},
       progressLine("genome.fa.bz2") +
           "\t!!Could not read genome.fa.bz2: it is bzip2-compressed, and "
           "only gzip compression is supported\n"},
  };
  // genome.fa must have windows, or every case that keeps its text would match the zero report by
  // chance.
  ASSERT_NE(reportOf(dir, {}), reportOf(dir, {"genome.fa"}));
  for (const FaultCase& c : cases) {
    std::vector<std::string> args = {"30"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result r = runGcwindow(args, dir.dir());
    SCOPED_TRACE(std::string(c.name) + ": " + join(args) + "\n--- status " +
                 std::to_string(r.status) + "\n--- stdout\n" + r.out +
                 "--- stderr\n" + r.err);
    // Without --strict, a fault in an input never changes the status.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reportOf(dir, c.sameReportAs), r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// One run with standard input.
struct StdinCase {
  const char* name;
  std::vector<std::string> args;
  std::string stdinFile;  // in the test's folder; kClosedInput for none
  std::vector<std::string> sameReportAs;  // plain files; none: zero counts
  std::string err;
};

// Each case gives - in its arguments and takes standard input from a file in the test's directory,
// or runs with standard input closed.
TEST(Cli, ReadsStandardInputForADash) {
  TempDir dir;
  const std::string text = gcwindow::testing::makeFasta(4, 3, 20000, 60);
  dir.write("genome.fa", text);
  dir.write("genome.fa.gz", dir.compress("gzip -c -n", text));
  dir.write("reads.fq", "@r1\nGGCCGGCCGGCCGGCCGGCCGGCCGGCCGGCCGG\n+\nIIII\n");
  // Standard input appears as - in its lines.
  const std::string dash = progressLine("-");
  // In TwiceReadsItOnce, the second - finds standard input already at its end, so it adds nothing
  // but still gets its own line. A file named - can only be reached through a path such as ./-,
  // and none exists here.
  const StdinCase cases[] = {
      {"PlainText", {"30", "-"}, "genome.fa", {"genome.fa"}, dash},
      {"Gzip", {"30", "-"}, "genome.fa.gz", {"genome.fa"}, dash},
      {"BetweenFiles",
       {"30", "genome.fa", "-", "genome.fa"},
       "genome.fa.gz",
       {"genome.fa", "genome.fa", "genome.fa"},
       progressLine("genome.fa") + dash + progressLine("genome.fa")},
      {"TwiceReadsItOnce",
       {"30", "-", "-"},
       "genome.fa",
       {"genome.fa"},
       dash + dash},
      {"Quiet", {"-q", "30", "-"}, "genome.fa", {"genome.fa"}, ""},
      {"FastqIsRefused",
       {"30", "-"},
       "reads.fq",
       {},
       dash + "\t!!Could not read -: it is FASTQ, and only FASTA and 2bit are "
              "read\n"},
      {"Closed",
       {"30", "-"},
       kClosedInput,
       {},
       dash + "\t!!Could not read -: Bad file descriptor\n"},
      {"AFileNamedDashIsReachedThroughItsFolder",
       {"30", "./-"},
       "genome.fa",
       {},
       progressLine("./-") +
           "\t!!Could not open file for ./- (.fa or .fa.masked)\n"},
  };
  for (const StdinCase& c : cases) {
    // The closed-input marker passes through unchanged; every other name becomes a path in the
    // test's directory.
    const std::string in =
        c.stdinFile == kClosedInput ? c.stdinFile : dir.path(c.stdinFile);
    // Every case runs with gcwindow's default of /dev/null replaced by this input.
    const Result r = runGcwindow(c.args, dir.dir(), in);
    SCOPED_TRACE(std::string(c.name) + ": " + join(c.args) + " < " +
                 c.stdinFile + "\n--- status " + std::to_string(r.status) +
                 "\n--- stdout\n" + r.out + "--- stderr\n" + r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reportOf(dir, c.sameReportAs), r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// Runs the binary through the shell so that its standard input is a real pipe, fed by cat or gzip.
TEST(Cli, ReadsStandardInputFromAPipe) {
  TempDir dir;
  const std::string text = gcwindow::testing::makeFasta(5, 2, 300000, 70);
  dir.write("genome.fa", text);
  // A read longer than a pipe gives at once (64 KiB) and shorter than a
  // read of the file (256 KiB): its third line comes a few reads in.
  const std::string read(200000, 'G');
  dir.write("long.fq", "@r\n" + read + "\n+\n" + read + "\n");
  struct {
    const char* name;
    std::string command;
    std::vector<std::string> sameReportAs;
    std::string err;
  } cases[] = {
      {"Plain", "cat genome.fa", {"genome.fa"}, progressLine("-")},
      {"Gzip", "gzip -c genome.fa", {"genome.fa"}, progressLine("-")},
      {"LongFastqIsRefused",
       "cat long.fq",
       {},
       progressLine("-") + "\t!!Could not read -: it is FASTQ, and only FASTA "
                           "and 2bit are read\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The binary's path is quoted in single quotes, and its streams go to out and err in the
    // test's directory, which the checks read back.
    const std::string command = "cd '" + dir.dir() + "' && " + c.command +
                                " | '" GCWINDOW_BIN "' 30 - > out 2> err";
    // The shell's status is that of the pipeline's last command, gcwindow, so 0 means gcwindow
    // exited with 0.
    EXPECT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(reportOf(dir, c.sameReportAs), readAll(dir.path("out")));
    EXPECT_EQ(c.err, readAll(dir.path("err")));
  }
}

using gcwindow::testing::kAddressSanitizer;

// In the child: limits its address space to `kib` KiB and its stack, which
// is also the size of each new thread's stack, to 64 MiB, so that no thread
// can start within a few MiB of the smallest limit a run needs.
std::function<void()> addressSpaceOf(rlim_t kib) {
  // `kib` is captured by value, because the lambda runs in a child long after this function has
  // returned.
  return [kib] {
    // Soft and hard limits are set alike, so gcwindow cannot raise either one.
    const rlimit stack = {64 << 20, 64 << 20};
    // RLIMIT_AS counts bytes, so the KiB value is shifted left by 10.
    const rlimit space = {kib << 10, kib << 10};
    if (setrlimit(RLIMIT_STACK, &stack) != 0 ||
        setrlimit(RLIMIT_AS, &space) != 0) {
      _exit(126);
    }
  };
}

// The exact refusal line of a run whose fragment length can't get the memory it needs.
std::string memoryLine(const std::string& fragLen) {
  return "\t!!Fragment length " + fragLen +
         " needs more memory than is available\n";
}

// Under an address-space limit that leaves just enough for one thread, asking for eight must still
// finish with one thread's report and stderr, with no extra line.
TEST(Cli, ThreadsShortOfMemoryTakeOneThreadWithTheSameReport) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                    "limit here";
  }
  TempDir dir;
  dir.write("example.fa", gcwindow::testing::readFile(GCWINDOW_SOURCE_DIR
                                                      "/examples/example.fa"));
  // Run without a limit, one thread gives the report and stderr that the limited runs must match.
  const std::vector<std::string> one = {"-t", "1", "50", "example.fa"};
  const Result want = runGcwindow(one, dir.dir());
  ASSERT_EQ(0, want.status);
  // Each limited run reads /dev/null as standard input and has its limits set in the child, before
  // gcwindow starts.
  const auto runAt = [&](rlim_t kib, const std::vector<std::string>& args) {
    return runGcwindow(args, dir.dir(), kNoInput, addressSpaceOf(kib));
  };
  // The smallest limit, in steps of 256 KiB, at which one thread completes.
  rlim_t fails = 0, works = 1 << 20;  // KiB
  // At 1 GiB (1 << 20 KiB) one thread must finish. That is the search's known-good end.
  ASSERT_EQ(0, runAt(works, one).status);
  // A binary search over multiples of 256 KiB. `works` always holds a limit that completed, and
  // `fails` one that did not, or 0. From 0 and 1048576 the first middle is 524288, and the loop
  // stops once the two are 256 apart.
  while (works - fails > 256) {
    // Dividing and then multiplying by 256 makes every limit tried a multiple of 256 KiB.
    const rlim_t middle = (fails + works) / 2 / 256 * 256;
    (runAt(middle, one).status == 0 ? works : fails) = middle;
  }
  // Eight threads' buffers are far more than a MiB beyond that.
  const Result r = runAt(works + 1024, {"-t", "8", "50", "example.fa"});
  // The run may pick fewer threads, but nothing else about it may differ.
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(want.out, r.out);
  EXPECT_EQ(want.err, r.err);
}

// Between a limit barely large enough to start and a generous one, every run must either be
// refused with the memory line and status 2, or complete with the full report. A signal gives
// status -1 and fails the test.
TEST(Cli, ARunShortOfMemoryIsRefusedOrCompletesAndNeverAborts) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any "
                    "limit here";
  }
  TempDir dir;
  dir.write("example.fa", gcwindow::testing::readFile(GCWINDOW_SOURCE_DIR
                                                      "/examples/example.fa"));
  dir.write("example.fa.gz",
            dir.compress("gzip -c -n",
                         gcwindow::testing::readFile(dir.path("example.fa"))));
  const Result want = runGcwindow({"50", "example.fa"}, dir.dir());
  ASSERT_EQ(0, want.status);
  const auto runAt = [&](rlim_t kib, const std::vector<std::string>& args) {
    return runGcwindow(args, dir.dir(), kNoInput, addressSpaceOf(kib));
  };
  // The smallest limit, in steps of 256 KiB, at which `args` exit with
  // `status`.
  const auto smallest = [&](const std::vector<std::string>& args, int status) {
    // The same search as in the test above. If even 1 GiB doesn't give `status`, that limit is
    // returned without searching.
    rlim_t fails = 0, works = 1 << 20;  // KiB
    if (runAt(works, args).status != status) return works;
    while (works - fails > 256) {
      const rlim_t middle = (fails + works) / 2 / 256 * 256;
      (runAt(middle, args).status == status ? works : fails) = middle;
    }
    return works;
  };
  // Just above what loading the program takes, the C++ runtime has no room
  // left to raise any exception, and every C++ program aborts when it tries:
  // the floor is where a histogram too large for any limit is refused.
  const rlim_t starts = smallest({"2147483647", "example.fa"}, 2);
  // `starts` comes from the largest fragment length, refused once the program can start at all.
  // `completes` is the least limit at which a full length-50 run finishes.
  const rlim_t completes = smallest({"50", "example.fa"}, 0);
  ASSERT_LT(starts, completes)
      << "the buffers made before the first file take no memory";

  // Each case pairs with the limit at the same index below. At 256 KiB under `completes`, the
  // length-50 buffers can't be had. At 1 MiB over it, a gzip run must complete even with no room
  // for the decompression thread. At 512 MiB, a length of 100000000 is refused.
  const CliCase cases[] = {
      {"TheBuffersDoNotFit", {"50", "example.fa"}, 2, "", memoryLine("50")},
      {"NoRoomForTheDecompressionThread",
       {"50", "example.fa.gz"},
       0,
       want.out,
       progressLine("example.fa.gz")},
      {"AFragmentLengthBeyondTheLimit",
       {"100000000", "example.fa"},
       2,
       "",
       memoryLine("100000000")},
  };
  // 512 << 10 KiB is 512 MiB.
  const rlim_t limits[] = {completes - 256, completes + 1024, 512 << 10};
  for (std::size_t k = 0; k < sizeof limits / sizeof limits[0]; ++k) {
    // cases[k] goes with limits[k], so both arrays must keep the same order and length.
    const CliCase& c = cases[k];
    const Result r = runAt(limits[k], c.args);
    SCOPED_TRACE(std::string(c.name) + ": ulimit -v " +
                 std::to_string(limits[k]) + "; " + join(c.args) +
                 "\n--- status " + std::to_string(r.status) + "\n--- stdout\n" +
                 r.out + "--- stderr\n" + r.err);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }

  // From the least a run needs to start to well past what it needs to
  // finish, every run ends one of the two ways, plain or gzip.
  for (rlim_t kib = starts; kib <= completes + (16 << 10); kib += 512) {
    // Plain and gzip runs at each step, in 512 KiB steps from `starts` to 16 MiB past `completes`.
    for (const char* file : {"example.fa", "example.fa.gz"}) {
      const Result r = runAt(kib, {"50", file});
      SCOPED_TRACE("ulimit -v " + std::to_string(kib) + "; gcwindow 50 " +
                   file + "\n--- status " + std::to_string(r.status) +
                   "\n--- stderr\n" + r.err);
      // A refusal must print only the memory line, with nothing on stdout. Any other status must
      // be 0, with the full report and the usual line.
      if (r.status == 2) {
        EXPECT_EQ("", r.out);
        EXPECT_EQ(memoryLine("50"), r.err);
      } else {
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(want.out, r.out);
        EXPECT_EQ(progressLine(file), r.err);
      }
    }
  }
}

// Under a descriptor limit that lets one input be open at a time, eight threads must read every
// file and print the same lines, in the same order, as one thread does.
TEST(Cli, ThreadsShortOfDescriptorsReadEveryFileAsOneThreadDoes) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  }
  // Room for one input file at a time: the threads that can't open theirs
  // wait for a descriptor rather than report the file unopenable.
  TempDir dir;
  std::vector<std::string> files;
  for (int f = 0; f < 6; ++f) {
    files.push_back("f" + std::to_string(f) + ".fa");
    dir.write(files.back(),
              gcwindow::testing::makeFasta(static_cast<std::uint32_t>(f + 1), 2,
                                           3000, 60));
  }
  // Runs in the child before gcwindow starts.
  const auto oneMoreDescriptor = [] {
    // The lowest descriptor free in the child, whatever it inherited.
    const int spare = dup(0);
    // dup fails only when no descriptor is free, and then the child ends with 126.
    if (spare < 0) _exit(126);
    close(spare);
    // The limit is one past the lowest free descriptor, so that descriptor can be opened and none
    // above it. With 0, 1 and 2 open and nothing else, dup returns 3 and the limit is 4.
    const rlimit limit = {static_cast<rlim_t>(spare) + 1,
                          static_cast<rlim_t>(spare) + 1};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  };
  // Two runs: one report of all files, and a table per file with --by file.
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"2"}, {"--by", "file", "2"}}) {
    std::vector<std::string> one = {"-t", "1"};
    one.insert(one.end(), options.begin(), options.end());
    one.insert(one.end(), files.begin(), files.end());
    // The one-thread run, under the same limit, is the reference.
    const Result want =
        runGcwindow(one, dir.dir(), kNoInput, oneMoreDescriptor);
    ASSERT_EQ(0, want.status) << want.err;
    // The reference itself must have opened every file, or the comparison would accept a thread
    // that gave up.
    ASSERT_EQ(std::string::npos, want.err.find("Could not open")) << want.err;
    // Five rounds, because the threads race for the single descriptor differently on each run.
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> many = {"-t", "8"};
      many.insert(many.end(), options.begin(), options.end());
      many.insert(many.end(), files.begin(), files.end());
      const Result r =
          runGcwindow(many, dir.dir(), kNoInput, oneMoreDescriptor);
      SCOPED_TRACE(options.front() + ", round " + std::to_string(round));
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(want.out, r.out);
      EXPECT_EQ(want.err, r.err);
    }
  }
}

// Any output path that names an input or another output must be refused with status 2, before
// anything is read or written.
TEST(Cli, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnyRead) {
  struct Row {
    std::vector<std::string> args;
    const char* err;
  };
  // The second row names g.fa through sub/.., so paths are compared as the files they reach. The
  // fifth row names missing.fa, which doesn't exist yet; it must still be refused and must not be
  // created.
  const Row rows[] = {
      {{"--plot", "g.fa", "5", "g.fa"},
       "\t!!g.fa is both an input file and the --plot file\n"},
      {{"--theoretical-gc", "./sub/../g.fa", "5", "other.fa", "g.fa"},
       "\t!!./sub/../g.fa is both an input file and the --theoretical-gc "
       "file\n"},
      {{"--exclude", "r.bed", "--plot", "r.bed", "5", "g.fa"},
       "\t!!r.bed is both the --exclude file and the --plot file\n"},
      {{"--plot", "new.svg", "--theoretical-gc", "./new.svg", "5", "g.fa"},
       "\t!!./new.svg is both the --plot file and the --theoretical-gc file\n"},
      {{"--plot", "missing.fa", "5", "missing.fa"},
       "\t!!missing.fa is both an input file and the --plot file\n"},
      {{"--merge", "--plot", "g.tsv", "g.tsv"},
       "\t!!g.tsv is both a report to merge and the --plot file\n"},
      {{"--observed", "g.tsv", "--summary", "g.tsv", "g.fa"},
       "\t!!g.tsv is both an --observed file and the --summary file\n"},
      {{"--observed", "g.tsv", "--summary", "g.fa", "g.fa"},
       "\t!!g.fa is both an input file and the --summary file\n"},
      {{"--observed", "g.tsv", "--plot", "r.bed", "--include", "r.bed", "g.fa"},
       "\t!!r.bed is both the --include file and the --plot file\n"},
  };
  for (const Row& row : rows) {
    // Each row gets a fresh directory, so no row sees files another row wrote.
    TempDir dir;
    // sub must exist for ./sub/../g.fa to resolve.
    ASSERT_EQ(0, mkdir(dir.path("sub").c_str(), 0755));
    const std::string genome = ">a\nACGTACGTGGCC\n";
    dir.write("g.fa", genome);
    dir.write("other.fa", genome);
    dir.write("r.bed", "a\t0\t2\n");
    // g.tsv is a real report, so the --merge and --observed rows are refused for the clash of
    // paths, not for bad input.
    const Result report = runGcwindow({"5", "g.fa"}, dir.dir());
    dir.write("g.tsv", report.out);
    std::string shown;
    for (const std::string& arg : row.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const Result r = runGcwindow(row.args, dir.dir());
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(row.err, r.err);
    // Nothing was written over.
    EXPECT_EQ(genome, gcwindow::testing::readFile(dir.path("g.fa")));
    EXPECT_EQ("a\t0\t2\n", gcwindow::testing::readFile(dir.path("r.bed")));
    EXPECT_EQ(report.out, gcwindow::testing::readFile(dir.path("g.tsv")));
    // Outputs that didn't exist before must still not exist.
    EXPECT_NE(0, access(dir.path("new.svg").c_str(), F_OK));
    EXPECT_NE(0, access(dir.path("missing.fa").c_str(), F_OK));
  }
}

// The old chart must be replaced by a whole new one, the file must keep its permission bits, and
// no temporary file may be left in the folder.
TEST(Cli, AnOutputFileIsReplacedWholeOrNotAtAll) {
  TempDir dir;
  dir.write("g.fa", ">a\nACGTACGTGGCC\n");
  // The old content and the 0640 mode show whether the file was replaced, and whether its mode was
  // kept.
  dir.write("gc.svg", "an older chart");
  ASSERT_EQ(0, chmod(dir.path("gc.svg").c_str(), 0640));
  const Result r = runGcwindow({"--plot", "gc.svg", "5", "g.fa"}, dir.dir());
  ASSERT_EQ(0, r.status) << r.err;
  const std::string chart = gcwindow::testing::readFile(dir.path("gc.svg"));
  // rfind from position 0 returns 0 only when the chart starts with "<?xml".
  EXPECT_EQ(0u, chart.rfind("<?xml", 0));
  EXPECT_NE(std::string::npos, chart.find("</svg>"));
  struct stat info;
  ASSERT_EQ(0, stat(dir.path("gc.svg").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777) << "the file keeps its mode";
  // Nothing else is left in the folder: no temporary file.
  const Result listed =
      runGcwindow({"--plot", "/dev/null", "5", "g.fa"}, dir.dir());
  // A run whose chart goes to /dev/null, not to a file in the folder, must also leave nothing in
  // the folder.
  EXPECT_EQ(0, listed.status);
  std::vector<std::string> names;
  DIR* folder = opendir(dir.dir().c_str());
  ASSERT_NE(nullptr, folder);
  while (const dirent* entry = readdir(folder)) {
    // Skips "." and "..", along with any other name of one or two characters that starts with a
    // dot.
    if (entry->d_name[0] != '.' || std::strlen(entry->d_name) > 2) {
      names.push_back(entry->d_name);
    }
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::vector<std::string>({"g.fa", "gc.svg"}), names);
}

// Once the fragment length is read, "-q" and "-t" are files. The existing -q is read; the missing
// -t gets the not-found line and a hint that options go first.
TEST(Cli, AFileNamedLikeAnOptionIsReadWhenItIsThere) {
  TempDir dir;
  dir.write("-q", ">a\nACGTACGTGGCC\n");
  const Result r = runGcwindow({"3", "-q", "-t"}, dir.dir());
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "\tLooking through sequences from -q\n"
      "\tLooking through sequences from -t\n"
      "\t!!Could not open file for -t (.fa or .fa.masked)\n"
      "\tOptions go before the fragment length and the files: -t was read as "
      "a file\n",
      r.err);
  // The report must equal that of reading the same file as ./-q, a name that can't be taken for an
  // option.
  EXPECT_EQ(runGcwindow({"3", "./-q"}, dir.dir()).out, r.out);
}

// Three kinds of run (a report, a table and a merge) each write to a plain and to a .gz output
// file over an older file. The file must hold exactly what stdout holds without -o, and stderr
// must not change.
TEST(Cli, OutputGoesToTheFileNamedPutInPlaceWholeAndGzipWhenItEndsInGz) {
  TempDir dir;
  const std::string genome = gcwindow::testing::makeFasta(3, 2, 20000, 60);
  dir.write("g.fa", genome);
  for (const std::vector<std::string>& run :
       std::vector<std::vector<std::string>>{
           {"50", "g.fa"},
           {"--by", "record", "--lengths", "5,9", "g.fa"},
           {"--merge", "r.tsv", "r.tsv"}}) {
    // The merge run needs r.tsv, made first by a length-7 run and then merged with itself.
    if (run.front() == "--merge") {
      dir.write("r.tsv", runGcwindow({"7", "g.fa"}, dir.dir()).out);
    }
    const Result want = runGcwindow(run, dir.dir());
    ASSERT_EQ(0, want.status) << want.err;
    for (const char* name : {"out.tsv", "out.tsv.gz"}) {
      std::vector<std::string> args = {"-o", name};
      args.insert(args.end(), run.begin(), run.end());
      // Unrelated older content, so a file that was not replaced would show.
      dir.write(name, "an older file");
      const Result r = runGcwindow(args, dir.dir());
      SCOPED_TRACE(run.front() + std::string(" -o ") + name);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(want.err, r.err);
      const std::string written = gcwindow::testing::readFile(dir.path(name));
      // A .gz output is decompressed with gzip -dc, through the compress helper, before the
      // comparison.
      EXPECT_EQ(want.out, std::string(name).find(".gz") == std::string::npos
                              ? written
                              : dir.compress("gzip -dc", written));
    }
  }
  // -o - is standard output.
  EXPECT_EQ(runGcwindow({"9", "g.fa"}, dir.dir()).out,
            runGcwindow({"-o", "-", "9", "g.fa"}, dir.dir()).out);
}

// Outputs that can't be opened are reported before any input is read, so no per-file line appears.
// /dev/full opens fine and fails only when written, which happens after reading.
TEST(Cli, AnOutputThatCantBeWrittenIsSaidBeforeAnyInputIsRead) {
  TempDir dir;
  dir.write("g.fa", ">a\nACGTACGTGGCC\n");
  dir.write("bad.bed", "a\t1\n");
  dir.write("old.tsv", "an older table");
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  // The rows: a missing directory for a report and for a table (status 1), a bad regions file
  // refused after -o was opened (status 2), and a device that refuses writes.
  const Row rows[] = {
      {{"-o", "nowhere/out.tsv", "5", "g.fa"},
       1,
       "\t!!Could not write the report nowhere/out.tsv: No such file or "
       "directory\n"},
      {{"-o", "nowhere/t.tsv.gz", "--by", "file", "5", "g.fa"},
       1,
       "\t!!Could not write the table nowhere/t.tsv.gz: No such file or "
       "directory\n"},
      // A run refused after -o was opened leaves the old file as it was.
      {{"-o", "old.tsv", "--exclude", "bad.bed", "--by", "file", "5", "g.fa"},
       2,
       "\t!!Regions file bad.bed, line 1: fewer than three columns\n"},
      {{"-o", "/dev/full", "5", "g.fa"},
       1,
       "\tLooking through sequences from g.fa\n"
       "\t!!Could not write the report: No space left on device\n"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (const std::string& arg : row.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const Result r = runGcwindow(row.args, dir.dir());
    EXPECT_EQ(row.status, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(row.err, r.err);
  }
  // old.tsv, named by -o in the refused run, must still hold its old text.
  EXPECT_EQ("an older table", gcwindow::testing::readFile(dir.path("old.tsv")));
}

// With a per-user limit of one process, a gzip file must still be read, giving the plain file's
// report.
TEST(Cli, AUserAllowedOneProcessStillReadsGzip) {
  // The limit binds only users other than root: as root, the run is made
  // as the unprivileged user nobody, from copies it can read.
  TempDir dir;
  // 0755 lets other users, nobody included, enter the directory.
  ASSERT_EQ(0, chmod(dir.dir().c_str(), 0755));
  const std::string text = gcwindow::testing::makeFasta(6, 2, 300000, 60);
  dir.write("genome.fa", text);
  dir.write("genome.fa.gz", dir.compress("gzip -c -n", text));
  // The run executes this copy of the binary, made executable on the next line.
  const std::string binary =
      dir.write("gcwindow", gcwindow::testing::readFile(GCWINDOW_BIN));
  ASSERT_EQ(0, chmod(binary.c_str(), 0755));
  const Result want = runGcwindow({"50", "genome.fa"}, dir.dir());
  ASSERT_EQ(0, want.status);
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // As root the run becomes nobody; otherwise it keeps the test's own identity.
  const uid_t uid = geteuid() == 0 ? nobody->pw_uid : geteuid();
  const gid_t gid = geteuid() == 0 ? nobody->pw_gid : getegid();
  const bool asRoot = geteuid() == 0;
  // The baseline was made without limits, as the test's own user, from the plain file.
  const Result r = runGcwindow(
      {"50", "genome.fa.gz"}, dir.dir(), kNoInput,
      [=] {
        // LeakSanitizer needs a thread of its own at exit.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // Linux counts threads against RLIMIT_NPROC for the user. With a limit of 1, no further
        // thread can start, decompression threads included.
        const rlimit one = {1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(126);
        // Groups are dropped and the group set before the user changes: once setuid leaves root,
        // setgroups and setgid would no longer be allowed.
        if (asRoot && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
                       setuid(uid) != 0)) {
          _exit(126);
        }
      },
      binary.c_str());
  // 126 means the limit or the identity change was refused in the child, so the test is skipped.
  if (r.status == 126) GTEST_SKIP() << "could not become user nobody";
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(want.out, r.out);
  EXPECT_EQ(progressLine("genome.fa.gz"), r.err);
}

// --strict must change only the status, to 1, when a file couldn't be opened or read to its end.
TEST(Cli, StrictEndsWithStatus1WhenAnInputWasNotReadWhole) {
  TempDir dir;
  const std::string text = gcwindow::testing::makeFasta(4, 2, 5000, 60);
  dir.write("genome.fa", text);
  const std::string gz = dir.compress("gzip -c -n", text);
  dir.write("damaged.gz", gz.substr(0, gz.size() / 2));
  dir.write("genome.fa.xz", dir.compress("xz -c", text));
  dir.write("empty.fa", "");
  dir.write("reads.fq", "@read1\nACGTACGTAC\n+\nIIIIIIIIII\n");
  struct Case {
    std::vector<std::string> files;
    int strictStatus;
  };
  // A missing file, cut gzip, xz, FASTQ and a directory each give 1. An empty file, which is read
  // whole, and no file at all give 0.
  const Case cases[] = {
      {{"genome.fa", "missing.fa"}, 1},
      {{"damaged.gz", "genome.fa"}, 1},
      {{"genome.fa.xz"}, 1},
      {{"reads.fq", "genome.fa"}, 1},
      {{"."}, 1},
      {{"genome.fa", "empty.fa"}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"20"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result plain = runGcwindow(args, dir.dir());
    // The same arguments again, with --strict in front.
    args.insert(args.begin(), "--strict");
    const Result strict = runGcwindow(args, dir.dir());
    SCOPED_TRACE(join(args) + "\n--- stderr\n" + strict.err);
    EXPECT_EQ(0, plain.status);
    EXPECT_EQ(c.strictStatus, strict.status);
    // Only the status differs: the run and its lines are those of a run
    // without --strict.
    EXPECT_EQ(plain.out, strict.out);
    EXPECT_EQ(plain.err, strict.err);
  }
}

// Sets the `size`-byte number at `at` of a 2bit file.
void putNumber(std::string& file, std::uint64_t at, std::uint64_t value,
               unsigned size, bool bigEndian = false) {
  // Byte i gets bits 8i and up in little-endian order, or bits 8(size-1-i) and up in big-endian
  // order. 0x01020304 in four bytes becomes 04 03 02 01, or 01 02 03 04. `at + size` must not pass
  // the end of `file`.
  for (unsigned i = 0; i < size; ++i) {
    file[at + i] =
        static_cast<char>(value >> (8 * (bigEndian ? size - 1 - i : i)));
  }
}

// The 32-bit little-endian number at `at` of a 2bit file.
std::uint64_t number32(const std::string& file, std::uint64_t at) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 4; ++i) {
    // Each byte goes through unsigned char first, so values of 0x80 and up are not sign-extended
    // into the high bits.
    value |= std::uint64_t{static_cast<unsigned char>(file[at + i])} << (8 * i);
  }
  return value;
}

// 2bit files of both versions and both byte orders, and one under a FASTA name, must give the
// report of the same records written as FASTA, at lengths 0, 1, 50 and 5000.
TEST(Cli, TwoBitFilesGiveTheReportOfTheirFasta) {
  TempDir dir;
  std::vector<gcwindow::testing::TwoBitRecord> records =
      gcwindow::testing::fastaRecords(
          gcwindow::testing::makeFasta(4, 5, 30000, 60));
  // An empty record in the middle, present in the FASTA and in every 2bit file.
  records.insert(records.begin() + 2, {"empty", ""});
  // The FASTA is rewritten from the records, so both forms hold the same records, the empty one
  // included.
  dir.write("genome.fa", gcwindow::testing::fastaText(records, 60));
  // Versions 0 and 1, each in little- and big-endian byte order.
  const gcwindow::testing::TwoBitLayout layouts[] = {
      {0, false}, {0, true}, {1, false}, {1, true}};
  std::vector<std::string> files;
  for (const auto& layout : layouts) {
    const std::string name = "genome-v" + std::to_string(layout.version) +
                             (layout.bigEndian ? "-be" : "-le") + ".2bit";
    dir.write(name, gcwindow::testing::makeTwoBit(records, layout).bytes);
    files.push_back(name);
  }
  // 2bit content is recognised whatever the name.
  dir.write("genome-2bit.fa", gcwindow::testing::makeTwoBit(records).bytes);
  files.push_back("genome-2bit.fa");
  for (const char* fragLen : {"0", "1", "50", "5000"}) {
    const Result want = runGcwindow({fragLen, "genome.fa"}, dir.dir());
    for (const std::string& file : files) {
      const Result r = runGcwindow({fragLen, file}, dir.dir());
      SCOPED_TRACE(file + " " + fragLen + "\n--- status " +
                   std::to_string(r.status) + "\n--- stderr\n" + r.err);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ(want.out, r.out);
      EXPECT_EQ(progressLine(file), r.err);
    }
    // Standard input read from a file can be read by offset too.
    const Result r =
        runGcwindow({fragLen, "-"}, dir.dir(), dir.path("genome-v1-be.2bit"));
    // A 2bit file given as standard input, redirected from a regular file, must be read as well.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(want.out, r.out);
    EXPECT_EQ(progressLine("-"), r.err);
  }
  // genome.fa has windows, so matches with its report are not zero against zero.
  EXPECT_NE(reportOf(dir, {}), reportOf(dir, {"genome.fa"}));
}

// Each damaged 2bit file gets one message naming its fault, the records read before the fault
// still count, and the run finishes with status 0.
TEST(Cli, TwoBitFaultsAreReportedAndTheRecordsBeforeCount) {
  TempDir dir;
  const std::vector<gcwindow::testing::TwoBitRecord> records =
      gcwindow::testing::fastaRecords(
          gcwindow::testing::makeFasta(5, 5, 20000, 60));
  // first1.fa to first3.fa hold the first one, two and three records: the reports of runs cut
  // before record 2, 3 and 4.
  for (std::size_t n : {1, 2, 3}) {
    dir.write("first" + std::to_string(n) + ".fa",
              gcwindow::testing::fastaText(
                  {records.begin(), records.begin() + n}, 60));
  }
  dir.write("genome.fa", gcwindow::testing::fastaText(records, 60));
  const gcwindow::testing::TwoBitFile good =
      gcwindow::testing::makeTwoBit(records);
  const std::string& bytes = good.bytes;
  const std::vector<std::uint64_t>& at = good.recordOffsets;
  // Copies the good bytes, applies `damage` to the copy, and writes the result under `name`.
  auto damaged = [&](const std::string& name, auto damage) {
    std::string file = bytes;
    damage(file);
    dir.write(name, file);
  };
  // A record's N block count, at its offset + 4; its reserved word after
  // its block lists.
  auto nCount = [&](std::size_t r) { return number32(bytes, at[r] + 4); };
  // After the N block count come the N block starts and sizes, 4 bytes each, then the mask block
  // count and the mask starts and sizes. With 2 N blocks and 3 mask blocks, the reserved word sits
  // at offset + 8 + 16 + 4 + 24 = offset + 52.
  auto reservedAt = [&](std::size_t r) {
    const std::uint64_t maskCountAt = at[r] + 8 + 8 * nCount(r);
    return maskCountAt + 4 + 8 * number32(bytes, maskCountAt);
  };
  // The unsorted-blocks damage swaps the first two N block starts, so at least two are needed.
  ASSERT_GE(nCount(0), 2u) << "the first record needs two N blocks";

  // Ten bytes end inside the 16-byte header.
  dir.write("cut-in-header.2bit", bytes.substr(0, 10));
  // The version word at byte 4 is set to 2.
  damaged("version-2.2bit", [](std::string& f) { putNumber(f, 4, 2, 4); });
  // The header's reserved word at byte 12 is set to 1.
  damaged("reserved-header.2bit",
          [](std::string& f) { putNumber(f, 12, 1, 4); });
  // The record count at byte 8 is set to 0xffffffff, an index far longer than the file.
  damaged("huge-count.2bit",
          [](std::string& f) { putNumber(f, 8, 0xffffffff, 4); });
  // The entries' smallest size fits, the names do not.
  std::vector<gcwindow::testing::TwoBitRecord> longNames = records;
  for (auto& r : longNames) r.name = std::string(200, 'x') + r.name;
  // Cut at 400 bytes, in a file whose index entries each carry a name of more than 200 bytes.
  dir.write("cut-in-index.2bit",
            gcwindow::testing::makeTwoBit(longNames).bytes.substr(0, 400));
  // The index entry of record 3 (names "record1" to "record5", seven bytes).
  const std::uint64_t entry3 = 16 + 2 * (1 + 7 + 4);
  // entry3 skips the 16-byte header and two entries of 1 + 7 + 4 bytes. Adding 8 passes the third
  // entry's size byte and name, reaching its 4-byte offset, which is set past the end.
  damaged("offset-past-end.2bit", [&](std::string& f) {
    putNumber(f, entry3 + 8, f.size() + 1000, 4);
  });
  // Cut 100 bytes into the third record, after the first two records are whole.
  dir.write("cut-in-record.2bit", bytes.substr(0, at[2] + 100));
  // The second record's N block count is set to 0xffffffff.
  damaged("huge-n-count.2bit",
          [&](std::string& f) { putNumber(f, at[1] + 4, 0xffffffff, 4); });
  // The second record's base count is set to 0xffffffff.
  damaged("huge-base-count.2bit",
          [&](std::string& f) { putNumber(f, at[1], 0xffffffff, 4); });
  // The fourth record's reserved word is set to 7.
  damaged("reserved-record.2bit",
          [&](std::string& f) { putNumber(f, reservedAt(3), 7, 4); });
  // The first record's first N block size is set so the block runs past the record's last base.
  damaged("n-block-past-end.2bit", [&](std::string& f) {
    putNumber(f, at[0] + 8 + 4 * nCount(0), 20001, 4);  // the first size
  });
  // Swaps the first record's first two N block starts.
  damaged("n-blocks-unsorted.2bit", [&](std::string& f) {
    const std::uint64_t first = number32(bytes, at[0] + 8);
    putNumber(f, at[0] + 8, number32(bytes, at[0] + 12), 4);
    putNumber(f, at[0] + 12, first, 4);
  });
  // Version 1, big-endian: a 64-bit offset far past the end.
  std::string wide = gcwindow::testing::makeTwoBit(records, {1, true}).bytes;
  // In version 1, offsets take 8 bytes, so entries are 1 + 7 + 8 bytes and the third entry's
  // offset sits at 16 + 32 + 8 = 56, written big-endian. 1 << 40 is 1099511627776, the offset the
  // message names.
  putNumber(wide, 16 + 2 * (1 + 7 + 8) + 8, std::uint64_t{1} << 40, 8, true);
  dir.write("wide-offset-past-end.2bit", wide);
  // Names shown with their control characters escaped (a C1 control in
  // UTF-8 too, other UTF-8 kept), or by number.
  std::string oddName =
      gcwindow::testing::makeTwoBit({{"a\tb\033\xc2\x9b\xc3\xa9", "ACGT"}})
          .bytes;
  // The record's four bases pack into its last byte, so the four bytes before that byte are its
  // reserved word, which is set to 1.
  putNumber(oddName, oddName.size() - 5, 1, 4);
  dir.write("odd-name.2bit", oddName);
  dir.write("first-ok.fa", ">ok\nACGTACGTAC\n");
  std::string unnamed =
      gcwindow::testing::makeTwoBit({{"ok", "ACGTACGTAC"}, {"", "ACGT"}}).bytes;
  // The second index entry starts at 16 + 1 + 2 + 4 = 23. Its name is empty, so its offset is the
  // four bytes at 24, set to 5000.
  putNumber(unnamed, 16 + 7 + 1, 5000, 4);
  dir.write("unnamed.2bit", unnamed);
  // A gzip-compressed 2bit file, which must be named as such and refused.
  dir.write("genome.2bit.gz", dir.compress("gzip -c -n", bytes));

  const std::string cant = "\t!!Could not read ";
  // The messages name records by their names, escaped, or by number when a record has no name.
  const FaultCase cases[] = {
      {"CutInTheHeader",
       {"cut-in-header.2bit"},
       {},
       progressLine("cut-in-header.2bit") + cant +
           "cut-in-header.2bit: truncated 2bit data: the file ends inside "
           "the header\n"},
      {"AnotherVersion",
       {"version-2.2bit"},
       {},
       progressLine("version-2.2bit") + cant +
           "version-2.2bit: it is 2bit version 2, and only versions 0 and 1 "
           "are supported\n"},
      {"ReservedHeaderField",
       {"reserved-header.2bit"},
       {},
       progressLine("reserved-header.2bit") + cant +
           "reserved-header.2bit: corrupt 2bit data: a reserved field in the "
           "header is not zero\n"},
      {"MoreRecordsThanFit",
       {"huge-count.2bit"},
       {},
       progressLine("huge-count.2bit") + cant +
           "huge-count.2bit: truncated 2bit data: the file ends inside the "
           "index\n"},
      {"CutInTheIndex",
       {"cut-in-index.2bit"},
       {},
       progressLine("cut-in-index.2bit") + cant +
           "cut-in-index.2bit: truncated 2bit data: the file ends inside the "
           "index\n"},
      {"OffsetPastTheEnd",
       {"offset-past-end.2bit"},
       {"first2.fa"},
       progressLine("offset-past-end.2bit") + cant +
           "offset-past-end.2bit: truncated or corrupt 2bit data: record "
           "record3 is at offset " +
           std::to_string(bytes.size() + 1000) +
           ", past the end of the file\n"},
      {"WideOffsetPastTheEnd",
       {"wide-offset-past-end.2bit"},
       {"first2.fa"},
       progressLine("wide-offset-past-end.2bit") + cant +
           "wide-offset-past-end.2bit: truncated or corrupt 2bit data: "
           "record record3 is at offset 1099511627776, past the end of the "
           "file\n"},
      {"CutInARecord",
       {"cut-in-record.2bit"},
       {"first2.fa"},
       progressLine("cut-in-record.2bit") + cant +
           "cut-in-record.2bit: truncated 2bit data: the file ends inside "
           "record record3\n"},
      {"MoreNBlocksThanFit",
       {"huge-n-count.2bit"},
       {"first1.fa"},
       progressLine("huge-n-count.2bit") + cant +
           "huge-n-count.2bit: truncated 2bit data: the file ends inside "
           "record record2\n"},
      {"MoreBasesThanFit",
       {"huge-base-count.2bit"},
       {"first1.fa"},
       progressLine("huge-base-count.2bit") + cant +
           "huge-base-count.2bit: truncated 2bit data: the file ends inside "
           "record record2\n"},
      {"ReservedRecordField",
       {"reserved-record.2bit"},
       {"first3.fa"},
       progressLine("reserved-record.2bit") + cant +
           "reserved-record.2bit: corrupt 2bit data: a reserved field in "
           "record record4 is not zero\n"},
      {"NBlockPastTheRecordsEnd",
       {"n-block-past-end.2bit"},
       {},
       progressLine("n-block-past-end.2bit") + cant +
           "n-block-past-end.2bit: corrupt 2bit data: an N block of record "
           "record1 runs past its last base\n"},
      {"NBlocksOutOfOrder",
       {"n-blocks-unsorted.2bit"},
       {},
       progressLine("n-blocks-unsorted.2bit") + cant +
           "n-blocks-unsorted.2bit: corrupt 2bit data: the N blocks of record "
           "record1 are out of order\n"},
      {"OddBytesOfANameAreEscaped",
       {"odd-name.2bit"},
       {},
       progressLine("odd-name.2bit") + cant +
           "odd-name.2bit: corrupt 2bit data: a reserved field in record "
           "a\\tb\\033\\302\\233\xc3\xa9 is not zero\n"},
      {"ARecordWithoutANameIsNamedByNumber",
       {"unnamed.2bit"},
       {"first-ok.fa"},
       progressLine("unnamed.2bit") + cant +
           "unnamed.2bit: truncated or corrupt 2bit data: record number 2 is "
           "at offset 5000, past the end of the file\n"},
      {"GzipCompressedIsNotRead",
       {"genome.2bit.gz"},
       {},
       progressLine("genome.2bit.gz") + cant +
           "genome.2bit.gz: it is gzip-compressed 2bit, and 2bit is only "
           "read uncompressed\n"},
      {"TheRunGoesOnAfterAFault",
       {"offset-past-end.2bit", "genome.fa"},
       {"first2.fa", "genome.fa"},
       progressLine("offset-past-end.2bit") + cant +
           "offset-past-end.2bit: truncated or corrupt 2bit data: record "
           "record3 is at offset " +
           std::to_string(bytes.size() + 1000) +
           ", past the end of the file\n" + progressLine("genome.fa")},
  };
  ASSERT_NE(reportOf(dir, {}), reportOf(dir, {"first1.fa"}));
  // The same loop as for the gzip faults: length 30, status 0, and report and stderr compared
  // whole.
  for (const FaultCase& c : cases) {
    std::vector<std::string> args = {"30"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result r = runGcwindow(args, dir.dir());
    SCOPED_TRACE(std::string(c.name) + ": " + join(args) + "\n--- status " +
                 std::to_string(r.status) + "\n--- stdout\n" + r.out +
                 "--- stderr\n" + r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(reportOf(dir, c.sameReportAs), r.out);
    EXPECT_EQ(c.err, r.err);
  }
}

// A named pipe ending in .2bit carries 2bit bytes. The file must be refused as a pipe, and the run
// finishes with zero counts.
TEST(Cli, ATwoBitFileCannotBeReadFromAPipe) {
  TempDir dir;
  const std::string fifo = dir.path("genome.2bit");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Small enough to fit in the pipe whether or not it is read.
  const std::string bytes =
      gcwindow::testing::makeTwoBit({{"a", "ACGTACGTACGTACGT"}}).bytes;
  // Opening the pipe for writing blocks until gcwindow opens it, so the writer runs on its own
  // thread while the run goes on.
  std::thread writer([&] {
    std::FILE* pipe = std::fopen(fifo.c_str(), "w");
    if (pipe == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), pipe);
    std::fclose(pipe);
  });
  const Result r = runGcwindow({"3", "genome.2bit"}, dir.dir());
  // Joined only once the run has ended, since the writer's open waits for a reader.
  writer.join();
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(kEmpty3, r.out);
  EXPECT_EQ(progressLine("genome.2bit") +
                "\t!!Could not read genome.2bit: it is 2bit, which can only "
                "be read from a regular file, not from a pipe\n",
            r.err);
}

// One command reads inputs of every kind, sound and faulty, with 1, 2, 3 and 8 threads, with and
// without --quiet. The status, both streams and the plot must equal the one-thread run byte for
// byte.
TEST(Cli, AnyNumberOfThreadsGivesTheSameBytes) {
  TempDir dir;
  const std::string text = gcwindow::testing::makeFasta(12, 6, 200000, 60);
  dir.write("genome.fa", text);
  // Large enough to be cut into ranges with two threads or more.
  const std::string ragged = gcwindow::testing::makeRaggedFasta(13, 1 << 20);
  // The ragged text is repeated until the file reaches 20 MiB.
  std::string large;
  while (large.size() < (20u << 20)) large += ragged;
  dir.write("large.fa", large);
  const std::string gz = dir.compress("gzip -c -n", text);
  dir.write("genome.fa.gz", gz);
  // Half of a gzip file, which ends inside its member.
  dir.write("truncated.fa.gz", gz.substr(0, gz.size() / 2));
  const std::string bgzf = dir.compress("bgzip -c", text);
  dir.write("genome.fa.bgz", bgzf);
  std::string badCrc = bgzf;
  // bgzf.size() / 2 falls inside some block, so flipping bits there makes that block fail its
  // check.
  badCrc[bgzf.size() / 2] ^= 0x11;  // inside a block somewhere in the middle
  dir.write("damaged.fa.bgz", badCrc);
  dir.write("genome.fa.xz", dir.compress("xz -c", text));
  // A directory can be opened but not read.
  mkdir(dir.path("unreadable.fa").c_str(), 0700);  // opens, can't be read
  std::string bases;
  // The genome's text after its first line, without line ends or '>'. It supplies bases for the
  // reads and for the CR LF file.
  for (char c : text.substr(text.find('\n') + 1)) {
    if (c != '\n' && c != '>') bases += c;
  }
  // Large enough to cut, and refused all the same.
  std::string reads;
  // Reads of 150 bases, each taken at offset size % 100000 of the bases, until the file reaches 17
  // MiB.
  while (reads.size() < (17u << 20)) {
    reads += "@read" + std::to_string(reads.size()) + "\n" +
             bases.substr(reads.size() % 100000, 150) + "\n+\n" +
             std::string(150, 'I') + "\n";
  }
  dir.write("reads.fq", reads);
  // The first MiB of the reads, as BGZF.
  dir.write("reads.fq.bgz", dir.compress("bgzip -c", reads.substr(0, 1 << 20)));
  // CR LF only at the line ends looked at from 10 MiB on, where another
  // thread's range lies.
  std::string someCrlf;
  // `point` walks through the multiples of this period.
  const std::size_t period = gcwindow::InputFile::READ_BYTES;
  // Each line holds 60 bases. After each line, `point` moves to the first multiple of the period
  // at or past the text's end, so the next line whose span covers it is the one that gets marked.
  for (std::size_t point = 0, line = 0; someCrlf.size() < (18u << 20); ++line) {
    const std::size_t start = someCrlf.size();
    // A line gets CR LF when its span, start through start + 61, holds a multiple of the period
    // that is at least 40 periods in.
    const bool lookedAt =
        point >= 40 * period && start <= point && point <= start + 61;
    someCrlf += bases.substr((line * 61) % 1000000, 60);
    someCrlf += lookedAt ? "\r\n" : "\n";
    while (point < someCrlf.size()) point += period;
  }
  dir.write("some-crlf.fa", someCrlf);
  // 2bit, and 2bit in BGZF: read as one read reads them.
  const std::string twoBit =
      gcwindow::testing::makeTwoBit(gcwindow::testing::fastaRecords(text))
          .bytes;
  // The same genome in 2bit form.
  dir.write("genome.2bit", twoBit);
  dir.write("genome.2bit.bgz", dir.compress("bgzip -c", twoBit));
  // Large enough to be cut into ranges of its positions with two threads or
  // more (16 Mi positions), whole and with a faulty last record.
  const gcwindow::testing::TwoBitFile largeTwoBit =
      gcwindow::testing::makeTwoBit(gcwindow::testing::fastaRecords(
          gcwindow::testing::makeFasta(14, 5, 4200000, 0)));
  // A large 2bit genome, and a copy whose last record claims 0xfffffff0 bases, far past the end of
  // the file.
  dir.write("large.2bit", largeTwoBit.bytes);
  std::string damagedTwoBit = largeTwoBit.bytes;
  putNumber(damagedTwoBit, largeTwoBit.recordOffsets.back(), 0xfffffff0, 4);
  dir.write("damaged.2bit", damagedTwoBit);

  // The - reads large.fa, which runWith redirects. genome.fa appears both first and last.
  std::vector<std::string> files = {
      "genome.fa",     "missing.fa",      "large.fa",
      "genome.fa.gz",  "unreadable.fa",   "truncated.fa.gz",
      "genome.fa.bgz", "damaged.fa.bgz",  "genome.fa.xz",
      "reads.fq",      "reads.fq.bgz",    "some-crlf.fa",
      "genome.2bit",   "genome.2bit.bgz", "-",
      "genome.fa"};
  // The two large 2bit files go just before the last two names, - and genome.fa.
  files.insert(files.end() - 2, {"large.2bit", "damaged.2bit"});
  // --quiet, when wanted, goes in front; every run draws a plot and uses length 25.
  const auto runWith = [&](const std::string& threads, const char* plot,
                           bool quiet) {
    std::vector<std::string> args = {"-t", threads, "--plot", plot, "25"};
    if (quiet) args.insert(args.begin(), "--quiet");
    args.insert(args.end(), files.begin(), files.end());
    // Every run gets large.fa as standard input, so - gives the same text each time.
    return runGcwindow(args, dir.dir(), dir.path("large.fa"));
  };
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "");
    // One thread is the reference that every other thread count must match.
    const Result one = runWith("1", "one.svg", quiet);
    ASSERT_EQ(0, one.status) << one.err;
    EXPECT_NE(reportOf(dir, {}), one.out);
    // The one-thread stderr must hold each fault line, so the comparisons below cover them all.
    for (const char* line :
         {"!!Could not open file for missing.fa",
          "!!Could not read unreadable.fa", "!!Could not read truncated.fa.gz",
          "!!Could not read damaged.fa.bgz", "!!Could not read genome.fa.xz",
          "!!Could not read reads.fq: it is FASTQ",
          "!!Could not read reads.fq.bgz: it is FASTQ",
          "!!some-crlf.fa has Windows line ends",
          "!!Could not read damaged.2bit: truncated 2bit data: the file ends "
          "inside record record5\n"}) {
      EXPECT_NE(std::string::npos, one.err.find(line)) << line;
    }
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::string("-t ") + threads);
      const Result r = runWith(threads, "many.svg", quiet);
      EXPECT_EQ(one.status, r.status);
      EXPECT_EQ(one.out, r.out);
      EXPECT_EQ(one.err, r.err);
      // Each run's chart is compared byte for byte with the one-thread chart.
      EXPECT_EQ(readAll(dir.path("one.svg")), readAll(dir.path("many.svg")));
    }
  }
}

}  // namespace

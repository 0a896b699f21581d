#include "cli/Options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/Messages.h"
#include "survey/RunEngine.h"

#ifndef GCWINDOW_VERSION
#error "GCWINDOW_VERSION must be defined by the build"
#endif

namespace gcwindow {
namespace {

struct Option {
  char shortName;            // '\0' when there is no one-letter form
  const char* longName;      // without the leading "--"
  const char* argName;       // the argument's name in the help; null for none
  const char* help;          // one line for the help
  const char* defaultValue;  // for the help; null for options without one
  // Applies the option; returns null, or why the value is refused
  // ("takes file or record").
  const char* (*apply)(CommandLine& line, const char* value);
  // What the argument must be, for the refusal of an option given without
  // it ("a number of threads from 1 to 1024"); null: "a <argName>".
  const char* argWords = nullptr;
};

constexpr char ONLY_ONCE[] = "may be given only once";

// Sets `*field` to `value` unless it was set before.
const char* setOnce(const char** field, const char* value) {
  if (*field != nullptr) return ONLY_ONCE;
  *field = value;
  return nullptr;
}

// Sets `*threads` from `value`, a whole number from 1 to MAX_THREADS in
// digits only; returns why not otherwise.
const char* setThreads(unsigned* threads, const char* value) {
  static_assert(MAX_THREADS == 1024, "the refusal gives the largest");
  static const char kRefusal[] = "takes a number of threads from 1 to 1024";
  unsigned long count = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kRefusal;
    count = count * 10 + static_cast<unsigned long>(*p - '0');
    if (count > MAX_THREADS) return kRefusal;
  }
  if (count < 1) return kRefusal;
  *threads = static_cast<unsigned>(count);
  return nullptr;
}

// Every option, in the order the help lists them. An option added here is
// parsed and listed in the help.
const Option kOptions[] = {
    {'h', "help", nullptr, "print this help and exit", nullptr,
     [](CommandLine& line, const char*) -> const char* {
       line.action = Action::kHelp;
       return nullptr;
     }},
    {'\0', "version", nullptr, "print the version and exit", nullptr,
     [](CommandLine& line, const char*) -> const char* {
       line.action = Action::kVersion;
       return nullptr;
     }},
    {'\0', "plot", "FILE",
     "also write an SVG bar chart of the distribution to FILE (with --by "
     "or --lengths, a line per distribution)",
     "no chart",
     [](CommandLine& line, const char* value) -> const char* {
       line.plotPath = value;
       return nullptr;
     }},
    {'q', "quiet", nullptr,
     "no per-file lines, no progress line; problems still show", nullptr,
     [](CommandLine& line, const char*) -> const char* {
       line.quiet = true;
       return nullptr;
     }},
    {'\0', "theoretical-gc", "FILE",
     "also write the distribution to FILE as the theoretical GC curve that "
     "MultiQC draws beside FastQC's",
     "no curve",
     [](CommandLine& line, const char* value) -> const char* {
       line.curvePath = value;
       return nullptr;
     }},
    {'\0', "name", "NAME", "the genome's name in the --theoretical-gc curve",
     "the file's name, or the number of files",
     [](CommandLine& line, const char* value) -> const char* {
       line.curveName = value;
       return nullptr;
     }},
    {'\0', "merge", nullptr,
     "add up reports instead: every argument is a report of gcwindow (or - "
     "for stdin), and there is no fragment length",
     nullptr,
     [](CommandLine& line, const char*) -> const char* {
       line.merge = true;
       return nullptr;
     }},
    {'\0', "strict", nullptr,
     "exit with status 1 when an input could not be opened or read to its "
     "end; for pipelines",
     nullptr,
     [](CommandLine& line, const char*) -> const char* {
       line.strict = true;
       return nullptr;
     }},
    {'\0', "within-records", nullptr,
     "keep windows inside records: each record is scanned as its own text",
     "windows run across records",
     [](CommandLine& line, const char*) -> const char* {
       line.withinRecords = true;
       return nullptr;
     }},
    {'\0', "by", "WHAT",
     "print a table of one distribution per file or per record (WHAT: file "
     "or record; record implies --within-records)",
     "one report of all files",
     [](CommandLine& line, const char* value) -> const char* {
       if (line.groupBy != GroupBy::kNone) return ONLY_ONCE;
       if (std::strcmp(value, "file") == 0) {
         line.groupBy = GroupBy::kFile;
       } else if (std::strcmp(value, "record") == 0) {
         line.groupBy = GroupBy::kRecord;
       } else {
         return "takes file or record";
       }
       return nullptr;
     }},
    {'\0', "lengths", "LIST",
     "count each comma-separated fragment length of LIST in one read and "
     "print a table; every argument is then a file",
     "the one fragment length",
     [](CommandLine& line, const char* value) {
       return setOnce(&line.lengths, value);
     }},
    {'\0', "exclude", "BED",
     "count every position inside a region of BED (plain or gzip) as N",
     "no regions",
     [](CommandLine& line, const char* value) {
       return setOnce(&line.excludePath, value);
     }},
    {'\0', "include", "BED",
     "count every position outside all regions of BED (plain or gzip) as N",
     "no regions",
     [](CommandLine& line, const char* value) {
       return setOnce(&line.includePath, value);
     }},
    {'t', "threads", "N", "use at most N threads, decompression included",
     "the CPUs this process may run on",
     [](CommandLine& line, const char* value) {
       return setThreads(&line.threads, value);
     },
     "a number of threads from 1 to 1024"},
};

// Help lines wider than this put the default on a line of its own.
constexpr std::size_t HELP_COLUMNS = 79;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True for an argument the parser reads as an option; "-" alone and a
// negative number are not options.
bool looksLikeOption(const char* arg) {
  return arg[0] == '-' && arg[1] != '\0' && !isDigit(arg[1]);
}

// Finds the option `arg` names ("-h", "--plot", "--plot=FILE"); sets `value`
// to the text after '=' when there is one. Returns null for no option.
const Option* findOption(const char* arg, const char** value) {
  *value = nullptr;
  for (const Option& option : kOptions) {
    if (arg[1] != '-') {
      if (option.shortName != '\0' && arg[1] == option.shortName &&
          arg[2] == '\0')
        return &option;
      continue;
    }
    const std::size_t n = std::strlen(option.longName);
    if (std::strncmp(arg + 2, option.longName, n) != 0) continue;
    if (arg[2 + n] == '\0') return &option;
    if (arg[2 + n] == '=') {
      *value = arg + 3 + n;
      return &option;
    }
  }
  return nullptr;
}

CommandLine refuse(Messages& messages, const std::string& problem) {
  messages.sayNow("\t!!%s: see gcwindow --help\n", problem.c_str());
  CommandLine line;
  line.action = Action::kRefused;
  return line;
}

// The first option of a survey's breakdown that `line` gives, as typed
// without its value ("--by"); null for none.
const char* breakdownOption(const CommandLine& line) {
  if (line.withinRecords) return "--within-records";
  if (line.groupBy != GroupBy::kNone) return "--by";
  if (line.lengths != nullptr) return "--lengths";
  if (line.excludePath != nullptr) return "--exclude";
  if (line.includePath != nullptr) return "--include";
  return nullptr;
}

// Completes `line` once the options end at argv[first]: the fragment length
// there and the files after it; with --lengths, the files from there; with
// --merge, the reports from there. Refuses options that don't go together.
CommandLine positionals(CommandLine line, int first, int argc,
                        Messages& messages) {
  const char* breakdown = breakdownOption(line);
  if (line.merge && breakdown != nullptr) {
    return refuse(messages, std::string("Options --merge and ") + breakdown +
                                " don't go together (--merge adds up reports)");
  }
  const char* series = line.groupBy != GroupBy::kNone ? "--by"
                       : line.lengths != nullptr      ? "--lengths"
                                                      : nullptr;
  if (line.curvePath != nullptr && series != nullptr) {
    return refuse(messages, std::string("Options --theoretical-gc and ") +
                                series +
                                " don't go together (the curve is of one "
                                "distribution)");
  }
  if (line.lengths != nullptr) {
    line.fileIndex = first;
    return line;
  }
  if (first >= argc) {
    return refuse(messages, line.merge
                                ? "No report to merge after the options"
                                : "No fragment length after the options");
  }
  line.fragLenIndex = first;
  line.fileIndex = line.merge ? first : first + 1;
  return line;
}

// The left column of an option's help line: "  -h, --help" or
// "      --plot FILE".
std::string optionColumn(const Option& option) {
  std::string text = "  ";
  text += option.shortName != '\0' ? std::string("-") + option.shortName + ", "
                                   : std::string("    ");
  text += std::string("--") + option.longName;
  if (option.argName != nullptr) text += std::string(" ") + option.argName;
  return text;
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv, Messages& messages) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0)
      return positionals(line, i + 1, argc, messages);
    if (!looksLikeOption(arg)) return positionals(line, i, argc, messages);
    const char* value = nullptr;
    const Option* option = findOption(arg, &value);
    if (option == nullptr) {
      return refuse(messages, "Unknown option " + printable(arg));
    }
    if (option->argName == nullptr && value != nullptr) {
      return refuse(messages, "Option " + printable(arg) + " takes no value");
    }
    if (option->argName != nullptr && value == nullptr && i + 1 < argc) {
      value = argv[++i];
    }
    if (option->argName != nullptr && (value == nullptr || *value == '\0')) {
      return refuse(messages, "Option " + printable(arg) + " needs " +
                                  (option->argWords != nullptr
                                       ? option->argWords
                                       : std::string("a ") + option->argName));
    }
    if (const char* problem = option->apply(line, value)) {
      return refuse(messages, "Option " + printable(arg) + " " + problem);
    }
    if (line.action != Action::kRun) return line;
    if (line.plotPath != nullptr && std::strcmp(line.plotPath, "-") == 0) {
      return refuse(messages,
                    std::string("Option --") + option->longName +
                        " can't write the chart to - (standard output "
                        "holds the report)");
    }
    if (line.curvePath != nullptr && std::strcmp(line.curvePath, "-") == 0) {
      return refuse(messages,
                    std::string("Option --") + option->longName +
                        " can't write the curve to - (standard output "
                        "holds the report)");
    }
  }
  return positionals(line, argc, argc, messages);
}

void printHelp(std::FILE* out) {
  std::fputs(
      "Usage: gcwindow [options] <fragment length> <FASTA file1> [FASTA "
      "file2...]\n"
      "   or: gcwindow --merge [options] <report1> [report2...]\n"
      "   or: gcwindow [options] --lengths LIST [FASTA file1...]\n"
      "\n"
      "Slides a window of <fragment length> bases along the sequence of every\n"
      "FASTA file and prints on stdout, for each count of G/C bases, its GC\n"
      "fraction and how many fragments (windows made only of A, C, G and T)\n"
      "have it, over all the files together. Files may be plain text or gzip\n"
      "(one member or many, BGZF included), or 2bit genomes, read as the "
      "FASTA\n"
      "text they stand for; a file named - is standard input.\n"
      "With --merge it adds up reports it wrote, into the report of one run\n"
      "over all their files.\n"
      "With --by or --lengths it prints a tab-separated table instead, a row\n"
      "per G/C count of each distribution.\n"
      "\n"
      "Options:\n",
      out);
  std::size_t width = std::strlen("  --");
  for (const Option& option : kOptions) {
    width = std::max(width, optionColumn(option).size());
  }
  // The help runs on below its column, broken between words before
  // HELP_COLUMNS; the default stays whole.
  const auto printRow = [&](const std::string& column, const char* help,
                            const char* defaultValue) {
    const std::string indent(width + 2, ' ');
    std::string text = column + std::string(width + 2 - column.size(), ' ');
    std::size_t lineStart = 0;
    bool lineEmpty = true;
    const auto add = [&](const std::string& piece) {
      if (!lineEmpty &&
          text.size() - lineStart + 1 + piece.size() > HELP_COLUMNS) {
        text += "\n";
        lineStart = text.size();
        text += indent;
        lineEmpty = true;
      }
      if (!lineEmpty) text += " ";
      text += piece;
      lineEmpty = false;
    };
    std::string word;
    for (const char* c = help;; ++c) {
      if (*c != ' ' && *c != '\0') {
        word += *c;
        continue;
      }
      if (!word.empty()) add(word);
      word.clear();
      if (*c == '\0') break;
    }
    if (defaultValue != nullptr) {
      add(std::string("(default: ") + defaultValue + ")");
    }
    std::fprintf(out, "%s\n", text.c_str());
  };
  for (const Option& option : kOptions) {
    printRow(optionColumn(option), option.help, option.defaultValue);
  }
  printRow("  --",
           "end the options: the next argument is the fragment length (with "
           "--lengths, the first file)",
           nullptr);
}

void printUsage(Messages& messages) {
  messages.sayNow(
      "\n\tUsage: gcwindow <fragment length> <FASTA file1> [FASTA "
      "file2...]\n"
      "\tAnd return distribution of GC content for fragments of that "
      "size\n"
      "\n");
}

void printVersion(std::FILE* out, const char* kernelName) {
  std::fprintf(out, "gcwindow " GCWINDOW_VERSION "\nkernel: %s\n", kernelName);
}

}  // namespace gcwindow

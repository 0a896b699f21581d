// gcwindow_docs writes the parts of the documentation that come from the
// option table, so that the help, the man page and the README can't drift:
//
//   gcwindow_docs man TEMPLATE OUTPUT VERSION   the man page: TEMPLATE with
//       its line "@OPTIONS@" replaced by the options and "@PROJECT_VERSION@"
//       by VERSION, written to OUTPUT
//   gcwindow_docs markdown                      the README's options table
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/Options.h"

namespace {

int writeManPage(const char* templatePath, const char* outputPath,
                 const char* version) {
  std::ifstream in(templatePath);
  if (!in) {
    std::perror(templatePath);
    return 1;
  }
  std::FILE* out = std::fopen(outputPath, "w");
  if (out == nullptr) {
    std::perror(outputPath);
    return 1;
  }
  const std::string versionMark = "@PROJECT_VERSION@";
  for (std::string line; std::getline(in, line);) {
    if (line == "@OPTIONS@") {
      gcwindow::printOptionsRoff(out);
      continue;
    }
    for (std::size_t at = line.find(versionMark); at != std::string::npos;
         at = line.find(versionMark, at)) {
      line.replace(at, versionMark.size(), version);
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "man") == 0) {
    return writeManPage(argv[2], argv[3], argv[4]);
  }
  if (argc == 2 && std::strcmp(argv[1], "markdown") == 0) {
    gcwindow::printOptionsMarkdown(stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fprintf(stderr,
               "usage: gcwindow_docs man TEMPLATE OUTPUT VERSION\n"
               "       gcwindow_docs markdown\n");
  return 2;
}

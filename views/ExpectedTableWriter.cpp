/*
 * Writes the title and key lines, then one total-grouped TidyTable with empty sample and group
 * names, adding the rows of each length's windows in turn.
 */
#include "views/ExpectedTableWriter.h"

#include "views/TidyTable.h"

namespace gcwindow {

void writeExpectedTable(std::FILE* out, const ExpectedCounts& expected,
                        const ExpectedTableKey& key) {
  std::fprintf(out, "%s\n%s\n", EXPECTED_TABLE_TITLE,
               expectedTableKeyLine(key).c_str());
  TidyTable table(out, Grouping::kTotal);
  table.writeHeader();
  for (const auto& entry : expected.windows) {
    table.writeRows("", "", entry.second);
  }
}

}  // namespace gcwindow

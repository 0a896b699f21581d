/*
 * Maps each Grouping to its name through one table of four pairs, which both lookups search in
 * order.
 */
#include "counts/Grouping.h"

namespace gcwindow {
namespace {

struct Named {
  Grouping grouping;
  const char* name;
};

constexpr Named kNames[] = {
    {Grouping::kTotal, "total"},
    {Grouping::kFile, "file"},
    {Grouping::kRecord, "record"},
    {Grouping::kRegion, "region"},
};

}  // namespace

const char* groupingName(Grouping grouping) {
  for (const Named& named : kNames) {
    if (named.grouping == grouping) return named.name;
  }
  // Reached only for a value outside the table, such as one cast from an integer.
  return "total";
}

bool groupingNamed(std::string_view name, Grouping* grouping) {
  for (const Named& named : kNames) {
    // An exact, case-sensitive match: "Total" finds no key.
    if (name == named.name) {
      *grouping = named.grouping;
      return true;
    }
  }
  return false;
}

const char* groupColumn(Grouping grouping) {
  return grouping == Grouping::kTotal ? "" : groupingName(grouping);
}

}  // namespace gcwindow

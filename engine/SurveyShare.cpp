/*
 * Builds the outcome of an opened input from its fault, with the fault described in words.
 */
#include "engine/SurveyShare.h"

namespace gcwindow {

FileOutcome outcomeOf(InputFault fault, const FaultDetail& detail) {
  FileOutcome outcome;
  outcome.opened = true;
  outcome.fault = fault;
  char text[FAULT_TEXT_BYTES];
  describeFault(fault, detail, text, sizeof text);
  outcome.faultText = text;
  return outcome;
}

}  // namespace gcwindow

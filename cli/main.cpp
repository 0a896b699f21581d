#include <cstdio>

#include "cli/Driver.h"

// Runs the survey with standard output and standard error, returning its status.
int main(int argc, char** argv) {
  return gcwindow::runSurvey(argc, argv, stdout, stderr);
}

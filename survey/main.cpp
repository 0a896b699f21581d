/*
 * Passes the command line, stdout and stderr to runSurvey and returns its status.
 */
#include <cstdio>

#include "survey/Driver.h"

int main(int argc, char** argv) {
  return gcwindow::runSurvey(argc, argv, stdout, stderr);
}

// FatalError: the fatal-error box, shown once, after which the process ends.
#pragma once

// Shows "A fatal error has occurred." (titled "Quorvane Games") and ends the
// process with exit code 1. Runs started with a command line show no box:
// the message goes to standard error and the process ends the same way. A
// call made while the box is showing returns 4 at once.
int FatalError();

// The application registers the test for a non-empty command line.
using CommandLineQuery = bool (*)();
void SetFatalErrorCommandLineQuery(CommandLineQuery query);

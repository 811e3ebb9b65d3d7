#pragma once
// Runs an external program without a shell: every argument reaches it as
// given, whatever blanks, quotes or shell characters it holds.
#include <string>
#include <vector>

// Exit code of the program; -1 when it could not be started (not found, not
// executable), -2 when it ended on a signal.  Blocks until it ends.
int RunExternalProgram(const std::vector<std::string>& argv);

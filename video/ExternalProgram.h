#pragma once
// Runs an external program without a shell: every argument reaches it as
// given, whatever blanks, quotes or shell characters it holds.
#include <functional>
#include <string>
#include <vector>

// The program is a child of the calling thread that never outlives it: it
// gets SIGKILL when that thread or the whole process ends.  Its standard
// output is read as it comes (it never blocks on a full pipe); the first
// line of it that starts with "Error:" goes into *errorLine when given (at
// most a few hundred bytes of it).  `cancel` is polled while the program
// runs; once it says true the program is terminated, and killed when it is
// still there after a short grace.
//
// Exit code of the program; -1 when it could not be started (not found, not
// executable), -2 when it ended on a signal, -3 when `cancel` ended it.
// Returns once the program has ended.
constexpr int kProgramNotStarted = -1;
constexpr int kProgramSignalled = -2;
constexpr int kProgramCancelled = -3;
int RunExternalProgram(const std::vector<std::string>& argv, const std::function<bool()>& cancel = {},
                       std::string* errorLine = nullptr);

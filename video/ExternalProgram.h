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
// It gets the environment of this process, with one change where the
// user's locale (LC_ALL, an LC_ category or LANG) names one that cannot be
// loaded, as over a remote shell from a machine with other locales (a C++
// program ends on SIGABRT then), or one whose characters are not UTF-8
// ("C", "POSIX", no locale variable at all: a program cannot take a
// non-ASCII file name then): it gets LC_ALL=C.UTF-8 in place of any LC_ALL.
// A locale that loads and is UTF-8 is left as it is; this process's own
// environment never changes.
//
// Exit code of the program; -1 when it could not be started (not found, not
// executable), -2 when its end could not be learned, -3 when `cancel` ended
// it, ProgramKilledBy(n) when signal n ended it.  Returns once the program
// has ended.
constexpr int kProgramNotStarted = -1;
constexpr int kProgramEndUnknown = -2;
constexpr int kProgramCancelled = -3;
constexpr int kProgramSignalBase = -100;  // minus the signal's number
constexpr int ProgramKilledBy(int signal) { return kProgramSignalBase - signal; }
// The signal that ended the program, from its code; 0 when none did.
constexpr int ProgramSignal(int code) { return code < kProgramSignalBase ? kProgramSignalBase - code : 0; }
int RunExternalProgram(const std::vector<std::string>& argv, const std::function<bool()>& cancel = {},
                       std::string* errorLine = nullptr);

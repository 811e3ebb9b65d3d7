#pragma once
// What a test must leave as it found it, checked after every test of a test
// program: no worker running or held, no visible top-level window, no child
// process, no file-call stand-in or link refusal in place, and the umask,
// the environment, the working folder and the open descriptors unchanged.
// What one test leaves would otherwise meet the tests after it in the same
// process; here the test that left it fails, naming what it left.
#include <map>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace testsupport {

// The process as a test finds it and must leave it.
struct ProcessState {
    bool running = false;  // the stabilizer's worker thread
    bool held = false;     // a worker or a stabilizer in the worker holder
    std::set<const QWidget*> windows;        // visible top-level windows
    std::map<int, std::string> children;     // child processes, running or not waited for: their names
    bool fileCalls = false;                  // a FileCalls stand-in lives
    bool linksRefused = false;               // a NoHardLinks refusal lives
    std::string umask;
    std::vector<std::string> environment;    // sorted
    std::string folder;                      // the working folder
    std::map<int, std::string> descriptors;  // open descriptors: what each refers to

    static ProcessState Now();
};

// What `after` has that `before` had not, or lost, one line each.  With
// `settling`, only what may still settle by itself: the worker thread or a
// child that is ending, and what descriptors it holds open.  Descriptors of
// the libraries' own (the event loop's kernel objects, devices, installed
// files), which they open on first use and keep, are not counted.
std::vector<std::string> Changes(const ProcessState& before, const ProcessState& after, bool settling = false);

// Appends the check to GoogleTest's listeners (the test entry point does).
void CheckWhatEveryTestLeaves();

}  // namespace testsupport

#pragma once
// What a test must leave as it found it, checked after every test of a test
// program: no worker running or held, no visible top-level window, no thread
// or child process of its own (an orphaned grandchild becomes a child), no
// file-call stand-in or link refusal in place, and the umask, the
// environment, the working folder and the open descriptors unchanged.  What
// one test leaves would otherwise meet the tests after it in the same
// process; here the test that left it fails, naming what it left, and what
// can be put back is put back, so that the tests after it find the process
// as the program began.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace testsupport {

// A child process held by a handle (a pidfd) taken when it was seen: the
// process itself, whatever number the system gives to others later.
class ChildHandle;

// The process as a test finds it and must leave it.
struct ProcessState {
    bool running = false;  // the stabilizer's worker thread
    bool held = false;     // a worker or a stabilizer in the worker holder
    std::set<const QWidget*> windows;        // visible top-level windows
    std::map<int, std::string> threads;      // this process's threads: their names
    std::map<int, std::string> children;     // child processes, running or not waited for: their names
    std::map<int, std::shared_ptr<ChildHandle>> childHandles;  // each child, held as it was seen
    long fileCalls = 0;                      // the FileCalls stand-in that lives (its number), or 0
    int linksRefused = 0;                    // NoHardLinks refusals that live
    std::string umask;
    std::vector<std::string> environment;    // sorted
    std::string folder;                      // the working folder
    std::map<int, std::string> descriptors;  // open descriptors: what each refers to

    static ProcessState Now();
};

// What `after` has that `before` had not, or lost, one line each.  With
// `settling`, only what may still settle by itself: a thread or a child
// that is ending, and what descriptors it holds open.  The threads of the
// libraries' own pools, which come and go as they please, are not counted;
// what the libraries open on first use and keep for good is already open
// before the first test (CheckWhatEveryTestLeaves).
std::vector<std::string> Changes(const ProcessState& before, const ProcessState& after, bool settling = false);

// Puts back what a test changed and left, as far as that is safe: the
// umask, the environment, the working folder, the worker holder (released)
// and the child processes (ended through the handle taken when each was
// seen, and waited for within `waitMs`; one that does not end is told).  A
// thread, a descriptor (something of the test may still use it), a window
// or a stand-in stays.
void PutBack(const ProcessState& found, const ProcessState& left, int waitMs = 10000);

// Uses the libraries the tests use once, so that what they keep for good
// (their thread pools, descriptors) is there before the first test, and
// appends the check to GoogleTest's listeners (the test entry point does).
// A program that cannot take in its orphaned grandchildren (the subreaper
// cannot be set) ends at once, saying why: its check would miss them.
void CheckWhatEveryTestLeaves();

}  // namespace testsupport

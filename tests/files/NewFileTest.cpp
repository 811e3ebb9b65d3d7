#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "log/LogLine.h"
#include "log/LogQueue.h"
#include "tests/support/FileCalls.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoHardLinks.h"
#include "tests/support/Processes.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;
using testfiles::Listing;
using testsupport::FileCall;
using testsupport::FileCalls;

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::ofstream(path) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// What a folder holds: every name, hidden ones too, with its bytes and
// permission bits.
using Snapshot = std::map<std::string, std::pair<std::string, mode_t>>;

Snapshot Take(const std::string& dir)
{
    Snapshot files;
    for (const std::string& name : Listing(dir)) {
        struct stat st {};
        ::lstat((dir + "/" + name).c_str(), &st);
        files[name] = {Read(dir + "/" + name), st.st_mode & 07777};
    }
    return files;
}

// Whether a name as a log line shows it (cut at its start: "...tail") is
// `name`.
bool Shows(const std::string& shown, const std::string& name)
{
    if (shown.rfind("...", 0) != 0)
        return shown == name;
    const std::string tail = shown.substr(3);
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Describe(const FileCall& c)
{
    const char* kinds[] = {"rename", "swap", "flush", "link"};
    return std::string(kinds[c.kind]) + " " + (c.from.empty() ? "" : c.from + " -> ") + c.path;
}

// Before a new file is made beside a target, the files that a process of
// this host which no longer runs left there for the same target and suffix
// go; a running process's files, another host's and every other name stay.
TEST(Leftovers, OnlyThoseOfAnEndedWriterOfThisHostAndTheSameTargetGo)
{
    const std::string dir = testmedia::ScratchDir("leftover_names");
    const std::string dead = std::to_string(processes::DeadPid()), live = std::to_string(::getpid());
    const std::string host = HostTag() + "-";
    const struct {
        std::string name;
        bool goes;
    } files[] = {
        {".out.mkv." + host + dead + "-0123abcd.mkv", true},
        {".out.mkv." + host + dead + "-89abcdef.mkv", true},
        {".out.mkv." + host + live + "-0123abcd.mkv", false},  // its writer runs
        {".out.mkv.other-host-" + dead + "-0123abcd.mkv", false},  // another machine's, maybe running
        {".out.mkv." + host + "x-" + dead + "-0123abcd.mkv", false},
        {".out.mkv.x" + host + dead + "-0123abcd.mkv", false},
        {".out.mkv." + dead + "-0123abcd.mkv", false},  // no host at all
        {".out.mkv." + host + dead + "-0123abcd.mkv.bak", false},
        {".out.mkv." + host + dead + "-0123abcd.ivf", false},  // another suffix
        {".out.mkv." + host + dead + "-0123ABCD.mkv", false},
        {".out.mkv." + host + dead + "-0123abc.mkv", false},
        {".out.mkv." + host + dead + "-0123abcde.mkv", false},
        {".out.mkv." + host + dead + "0123abcd.mkv", false},
        {".out.mkv." + host + "0" + dead + "-0123abcd.mkv", false},
        {".out.mkv." + host + "x" + dead + "-0123abcd.mkv", false},
        {".out.mkv." + host + "-0123abcd.mkv", false},
        {"out.mkv." + host + dead + "-0123abcd.mkv", false},
        {".xout.mkv." + host + dead + "-0123abcd.mkv", false},  // another target
        {".mkv." + host + dead + "-0123abcd.mkv", false},
        {".out.mkv.cfg." + host + dead + "-0123abcd.mkv", false},
    };
    for (const auto& f : files)
        std::ofstream(dir + "/" + f.name) << "left";
    NewFile file;
    ASSERT_TRUE(file.Open(dir + "/out.mkv", ".mkv"));
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(dir + "/" + f.name), !f.goes) << f.name;
    // The new one carries the host and the id of the process that writes it.
    const std::string name = BaseName(file.TempPath());
    EXPECT_EQ(name.rfind(".out.mkv." + host + live + "-", 0), 0u) << name;
    EXPECT_EQ(name.size(), (".out.mkv." + host + live + "-0123abcd.mkv").size()) << name;
}

// A host name of any characters and a name of any length give a temporary
// name of safe characters within a file name's 255 bytes.
TEST(Leftovers, TemporaryNamesStayWithinAFileName)
{
    for (const char c : HostTag())
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') << HostTag();
    EXPECT_LE(HostTag().size(), 64u);
    const std::string dir = testmedia::ScratchDir("long_names");
    NewFile file;
    ASSERT_TRUE(file.Open(dir + "/" + std::string(250, 'n') + ".dat", ".part")) << file.Cause();
    EXPECT_LE(BaseName(file.TempPath()).size() + 64 - HostTag().size(), 255u);
}

// A file written to replace a private one is private while it is written,
// whatever the umask.
TEST(NewFileBeside, IsOpenToNoMoreThanTheFileItReplaces)
{
    for (const mode_t mask : testfiles::kUmasks) {
        const testfiles::Umask umask(mask);
        const std::string dir = testmedia::ScratchDir("private_beside_" + std::to_string(mask));
        const std::string target = dir + "/Tracking.dat";
        Put(target, "private", 0600);
        NewFile file;
        ASSERT_TRUE(file.Open(target));
        struct stat st {};
        ASSERT_EQ(::stat(file.TempPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u);
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(Read(target), "new");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// A replaced file keeps its permission bits under any umask, and so does a
// copy keep those of the file it copies.
TEST(NewFileBeside, AReplacedFileKeepsItsPermissionBits)
{
    for (const mode_t mask : testfiles::kUmasks) {
        const testfiles::Umask umask(mask);
        const std::string dir = testmedia::ScratchDir("modes_" + std::to_string(mask));
        for (const mode_t mode : {0600u, 0640u, 0664u, 0606u, 0755u}) {
            const std::string target = dir + "/" + std::to_string(mode) + ".dat";
            const std::string copy = dir + "/" + std::to_string(mode) + ".copy";
            Put(target, "older", mode);
            Put(copy, "older", 0600);
            NewFile written, copied;
            ASSERT_TRUE(written.Open(target) && written.Write("new", 3) && written.Commit()) << written.Cause();
            ASSERT_TRUE(copied.Open(copy) && copied.CopyFrom(target) && copied.Commit()) << copied.Cause();
            for (const std::string& path : {target, copy}) {
                struct stat st {};
                ASSERT_EQ(::stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, mode) << path << " under umask " << std::oct << mask;
            }
        }
    }
}

// A file where none was is open to everyone the umask lets in, as any new
// file of the user's: written and committed, written by its path by another
// program, or kept under a free name.
TEST(NewFileBeside, WhereNoneWasIsAsOpenAsTheUmaskLets)
{
    for (const mode_t mask : testfiles::kUmasks) {
        const testfiles::Umask umask(mask);
        const std::string dir = testmedia::ScratchDir("new_modes_" + std::to_string(mask));
        NewFile written, byPath, kept;
        ASSERT_TRUE(written.Open(dir + "/p.kvprj") && written.Write("{}", 2) && written.Commit()) << written.Cause();
        ASSERT_TRUE(byPath.Open(dir + "/out.mkv", ".mkv") && byPath.Close());
        std::ofstream(byPath.TempPath()) << "mkv";
        ASSERT_TRUE(byPath.Commit()) << byPath.Cause();
        ASSERT_TRUE(kept.Open(dir + "/out.ivf", ".ivf", false) && kept.Write("ivf", 3));
        ASSERT_EQ(kept.Keep(dir + "/out.ivf"), dir + "/out.ivf");
        for (const char* name : {"p.kvprj", "out.mkv", "out.ivf"}) {
            struct stat st {};
            ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name << " under umask " << std::oct << mask;
        }
    }
}

// A group lands together: when its last file cannot be moved into place,
// the files it added go again and nothing temporary is left.
TEST(NewFileBeside, AGroupThatFailsLeavesNothingNew)
{
    const std::string dir = testmedia::ScratchDir("group_commit");
    NewFile data, project;
    ASSERT_TRUE(data.Open(dir + "/Tracking.dat"));
    ASSERT_TRUE(data.Write("data", 4));
    ASSERT_TRUE(project.Open(dir + "/p.kvprj"));
    ASSERT_TRUE(project.Write("{}", 2));
    ASSERT_TRUE(project.Close());
    // Something takes the project file's name before the commit.
    fs::create_directory(dir + "/p.kvprj");
    std::ofstream(dir + "/p.kvprj/inside") << "x";
    NewFile* failed = nullptr;
    EXPECT_FALSE(CommitAll({&data, &project}, &failed));
    EXPECT_EQ(failed, &project);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"p.kvprj"});
}

// A group as the data files make it: "a.dat" replacing an older one,
// "b.dat" where none was, written by its path as another program writes
// (mkvmerge, the export), and "a.dat.cfg", which ties them, replacing its
// older one last.  The first file may have another name.
struct Group {
    explicit Group(const std::string& name, const std::string& aName = "a.dat")
        : dir(fs::canonical(testmedia::ScratchDir(name)).string()), aPath(dir + "/" + aName),
          cfgPath(dir + "/a.dat.cfg")
    {
        Put(aPath, "older a", 0640);
        Put(cfgPath, "older cfg", 0600);
    }
    bool Write()
    {
        if (!a.Open(aPath) || !a.Write("new a", 5) || !b.Open(dir + "/b.dat", ".part") || !b.Close())
            return false;
        std::ofstream(b.TempPath()) << "new b";
        return cfg.Open(cfgPath) && cfg.Write("new cfg", 7);
    }
    bool Commit(NewFile** failed) { return CommitAll({&a, &b, &cfg}, failed); }

    std::string dir, aPath, cfgPath;
    NewFile a, b, cfg;
};

// A file system that swaps two names in one step, one that cannot (NFS,
// CIFS, many FUSE mounts), and one that has no hard links either.
struct FileSystem {
    const char* name;
    bool swaps, links;
};
const FileSystem kFileSystems[] = {{"swap", true, true}, {"no_swap", false, true}, {"no_swap_no_links", false, false}};

void PrintTo(const FileSystem& fs, std::ostream* os) { *os << fs.name; }

// The file calls of this process as on such a file system, each shown to
// `decide` first.
struct OnFileSystem {
    OnFileSystem(const FileSystem& fs, FileCalls::Decide decide) : noLinks(!fs.links), calls(std::move(decide), fs.swaps)
    {
    }
    const testsupport::NoHardLinks noLinks;
    const FileCalls calls;
};

class GroupCommit : public ::testing::TestWithParam<FileSystem> {
protected:
    std::string Name(const std::string& what) const { return what + "_" + GetParam().name; }
};

// Each file reaches the disk before it is renamed into place, the tying file
// lands when all others are in place, and the folder is flushed once, after
// the last rename.
TEST_P(GroupCommit, FlushesEachFileBeforeItsRenameTheTyingFileLastAndTheFolderOnce)
{
    Group g(Name("group_order"));
    ASSERT_TRUE(g.Write());
    std::vector<FileCall> calls;
    bool tyingFileSeen = false, othersInPlace = true;
    {
        const OnFileSystem watch(GetParam(), [&](const FileCall& c) {
            calls.push_back(c);
            if (c.kind != FileCall::Flush && c.path == g.dir + "/a.dat.cfg") {
                tyingFileSeen = true;
                othersInPlace = othersInPlace && Read(g.dir + "/a.dat") == "new a" && Read(g.dir + "/b.dat") == "new b";
            }
            return 0;
        });
        NewFile* failed = nullptr;
        ASSERT_TRUE(g.Commit(&failed)) << failed->Cause();
    }
    EXPECT_TRUE(tyingFileSeen);
    EXPECT_TRUE(othersInPlace);
    size_t lastRename = 0, folderFlushes = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind != FileCall::Flush)
            lastRename = i;
        else if (calls[i].folder)
            ++folderFlushes;
    }
    EXPECT_EQ(folderFlushes, 1u);
    EXPECT_TRUE(calls.back().kind == FileCall::Flush && calls.back().folder && calls.back().path == g.dir)
        << Describe(calls.back());
    for (const char* name : {"a.dat", "b.dat", "a.dat.cfg"}) {
        // The call that moved the file in, and a flush of it before.
        const std::string target = g.dir + "/" + name;
        size_t moved = calls.size();
        for (size_t i = 0; i <= lastRename; ++i)
            if (calls[i].kind != FileCall::Flush && calls[i].path == target)
                moved = i;
        ASSERT_LT(moved, calls.size()) << name;
        bool flushed = false;
        for (size_t i = 0; i < moved; ++i)
            flushed = flushed || (calls[i].kind == FileCall::Flush && calls[i].path == calls[moved].from);
        EXPECT_TRUE(flushed) << name << " moved by " << Describe(calls[moved]);
    }
    Snapshot after = Take(g.dir);
    EXPECT_EQ(after["b.dat"].first, "new b");
    after.erase("b.dat");
    EXPECT_EQ(after, (Snapshot{{"a.dat", {"new a", 0640}}, {"a.dat.cfg", {"new cfg", 0600}}}));
}

// Whichever step of a group fails (a file's flush, a rename, the folder's
// flush), the folder holds what it held before: the replaced files back with
// their bytes and bits, the added one gone, nothing temporary.  Where links
// are refused, what was replaced waits in a copy, which reaches the disk
// before it is renamed back.
TEST_P(GroupCommit, AFailureAtAnyStepLeavesTheFolderAsItWas)
{
    int steps = 0;
    {
        Group g(Name("group_steps"));
        ASSERT_TRUE(g.Write());
        const OnFileSystem count(GetParam(), [&](const FileCall&) { return ++steps, 0; });
        ASSERT_TRUE(g.Commit(nullptr));
    }
    for (int step = 1; step <= steps; ++step) {
        Group g(Name("group_fails_at_" + std::to_string(step)));
        const Snapshot before = Take(g.dir);
        ASSERT_TRUE(g.Write());
        int call = 0;
        FileCall failedCall;
        std::vector<FileCall> after;  // the calls after the failed one
        NewFile* failed = nullptr;
        bool committed = true;
        {
            const OnFileSystem fail(GetParam(), [&](const FileCall& c) {
                if (++call > step)
                    after.push_back(c);
                if (call != step)
                    return 0;
                failedCall = c;
                return EIO;
            });
            committed = g.Commit(&failed);
        }
        SCOPED_TRACE("step " + std::to_string(step) + " of " + std::to_string(steps) + ": " + Describe(failedCall));
        EXPECT_FALSE(committed);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->Cause(), std::strerror(EIO));
        EXPECT_EQ(Take(g.dir), before);
        for (size_t i = 0; !GetParam().links && i < after.size(); ++i) {
            if (after[i].kind != FileCall::Rename || (after[i].path != g.aPath && after[i].path != g.cfgPath))
                continue;
            bool flushed = false;
            for (size_t k = 0; k < i; ++k)
                flushed = flushed || (after[k].kind == FileCall::Flush && after[k].path == after[i].from);
            EXPECT_TRUE(flushed) << Describe(after[i]) << " put back unflushed";
        }
    }
}

// How a child that writes and commits a group ended.
enum class Child { Killed, RanToItsEnd };

// Writes and commits the group in a child process of its own (the temporary
// names carry its id) on that file system; the child fails the file call
// numbered `failAt` (0: none) with EIO and ends before the one numbered
// `killAt`, at once, as a killed process does.
Child WriteInAChild(Group& g, const FileSystem& fs, int failAt, int killAt)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int call = 0;
        const OnFileSystem crash(fs, [&](const FileCall&) {
            if (++call == killAt)
                ::_exit(1);
            return call == failAt ? EIO : 0;
        });
        if (g.Write())
            g.Commit(nullptr);
        ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? Child::Killed : Child::RanToItsEnd;
}

// The group after a killed write, once the next write has begun (its
// clean-up of the killed one's files done): each target holds its whole old
// or whole new file with its bits, and nothing else is left but the next
// write's own files.
void ExpectWholeAfterTheNextWriteBegins(Group& g)
{
    ASSERT_TRUE(g.Write());
    Snapshot now = Take(g.dir);
    for (const NewFile* own : {&g.a, &g.b, &g.cfg})
        EXPECT_EQ(now.erase(BaseName(own->TempPath())), 1u) << own->TempPath();
    const auto one = [&](const std::string& name, const Snapshot::mapped_type& old,
                         const Snapshot::mapped_type& fresh) {
        const auto it = now.find(name);
        EXPECT_TRUE(it != now.end() && (it->second == old || it->second == fresh))
            << name << (it == now.end() ? " is gone" : " holds \"" + it->second.first + "\"");
        if (it != now.end())
            now.erase(it);
    };
    one("a.dat", {"older a", 0640}, {"new a", 0640});
    one("a.dat.cfg", {"older cfg", 0600}, {"new cfg", 0600});
    if (now.count("b.dat") && now["b.dat"].first == "new b")
        now.erase("b.dat");
    EXPECT_EQ(now, Snapshot{}) << "left over";
    // And the next write lands whole.
    NewFile* failed = nullptr;
    ASSERT_TRUE(g.Commit(&failed)) << failed->Cause();
    EXPECT_EQ(Listing(g.dir), (std::vector<std::string>{"a.dat", "a.dat.cfg", "b.dat"}));
    EXPECT_EQ(Read(g.dir + "/a.dat") + Read(g.dir + "/b.dat") + Read(g.dir + "/a.dat.cfg"), "new anew bnew cfg");
}

// A process killed before any step of a group's commit (each flush, each
// link, rename or swap, the folder's flush), or after the last, and killed
// at any step of putting back a group whose step failed: each target holds
// its whole old or whole new file, also once the next write has removed
// what the killed one left.
TEST_P(GroupCommit, AKillAtAnyStepLeavesEachTargetWholeAfterTheNextWritesCleanUp)
{
    int steps = 0;  // of a commit that succeeds
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed before call " + std::to_string(killAt));
        Group g(Name("group_killed"));
        const Child child = WriteInAChild(g, GetParam(), 0, killAt);
        ExpectWholeAfterTheNextWriteBegins(g);
        if (child == Child::RanToItsEnd || HasFatalFailure())
            break;
        steps = killAt;
    }
    EXPECT_GE(steps, 6);  // three flushes, three moves at least
    for (int failAt = 1; failAt <= steps && !HasFatalFailure(); ++failAt) {
        for (int killAt = failAt + 1; !HasFatalFailure(); ++killAt) {
            SCOPED_TRACE("call " + std::to_string(failAt) + " failed, killed before call " + std::to_string(killAt));
            Group g(Name("group_killed_putting_back"));
            const Child child = WriteInAChild(g, GetParam(), failAt, killAt);
            ExpectWholeAfterTheNextWriteBegins(g);
            if (child == Child::RanToItsEnd)
                break;
        }
    }
}

// What fails once the tying file's move did (and so did that move): the
// rename that puts the replaced file back; that and every move, link or flush
// to a visible name; every move, link and flush.
enum class AfterTheTyingFile { PutBack, VisibleNames, Everything };

// A case of a replaced file that cannot go back: the first file's name (254
// bytes leave no room for "-1"), what fails, and the name it is kept under:
// "-2" (the "-1" name is a file of the user's), a hidden name that no
// clean-up takes (".name.kept-<8 hex>"), or the temporary name it has.
struct NotPutBack {
    std::string name;
    AfterTheTyingFile fails;
    enum Keeper { Second, HiddenKept, Temporary } keeper;
};

std::vector<NotPutBack> NotPutBackCases()
{
    using F = AfterTheTyingFile;
    const std::string longName = std::string(90, 'n') + ".dat", longest = std::string(250, 'n') + ".dat";
    return {{"a.dat", F::PutBack, NotPutBack::Second},           {longName, F::PutBack, NotPutBack::Second},
            {"a.dat", F::VisibleNames, NotPutBack::HiddenKept},  {longest, F::PutBack, NotPutBack::HiddenKept},
            {"a.dat", F::Everything, NotPutBack::Temporary}};
}

// The group's file calls as `fails` says: the tying file's move fails
// (EIO), then the calls it names.
FileCalls::Decide FailsAfterTheTyingFile(const Group& g, AfterTheTyingFile fails)
{
    auto landing = std::make_shared<bool>(true);
    return [&g, fails, landing](const FileCall& call) {
        const bool move = call.kind != FileCall::Flush;
        if (*landing) {
            if (move && call.kind != FileCall::Link && call.path == g.cfgPath)
                return *landing = false, EIO;
            return 0;
        }
        const bool visible = BaseName(call.path)[0] != '.';
        const bool failing = fails == AfterTheTyingFile::Everything ||
                             (fails == AfterTheTyingFile::VisibleNames && visible) ||
                             (call.kind == FileCall::Rename && call.path == g.aPath);
        return failing ? EIO : 0;
    };
}

// The first numbered name beside the group's first file, which a file of the
// user's takes now (a name taken is never taken again), or "" where there
// is no room for a number in a name.
std::string FirstNumbered(const Group& g)
{
    const std::string first = g.aPath.substr(0, g.aPath.size() - 4) + "-1.dat";
    if (BaseName(first).size() > 255)
        return std::string();
    Put(first, "a file of the user's", 0644);
    return first;
}

// Whether `name` is where the case keeps the replaced file.
bool IsKeeper(const NotPutBack& c, const Group& g, const std::string& name)
{
    const std::string target = BaseName(g.aPath);
    switch (c.keeper) {
    case NotPutBack::Second:
        return name == target.substr(0, target.size() - 4) + "-2.dat";
    case NotPutBack::HiddenKept: {
        const std::string stem = "." + target.substr(0, 150) + ".kept-";
        return name.size() == stem.size() + 8 && name.compare(0, stem.size(), stem) == 0;
    }
    case NotPutBack::Temporary:
        return name[0] == '.';
    }
    return false;
}

// When the tying file cannot land and a replaced file cannot go back
// either, that file is kept beside its target under the first free visible
// name, with its bytes and bits (moved, linked or, where neither works,
// copied), else under a hidden name that no clean-up takes; one line says
// where and why, the name cut at its start, the cause whole.  Where no name
// at all can be taken, the line names the temporary one.
TEST_P(GroupCommit, AReplacedFileThatCannotGoBackIsKeptBesideItsTargetAndTheLogSaysWhere)
{
    for (const NotPutBack& c : NotPutBackCases()) {
        SCOPED_TRACE(c.name + " fails " + std::to_string(static_cast<int>(c.fails)));
        Group g(Name("put_back_fails"), c.name);
        const std::string first = FirstNumbered(g);
        const bool roomForNumbers = !first.empty();
        ASSERT_TRUE(g.Write());
        LogCapture log;
        // Each call, and whether the line had been posted before it.
        std::vector<std::pair<FileCall, bool>> calls;
        {
            const FileCalls::Decide fails = FailsAfterTheTyingFile(g, c.fails);
            const OnFileSystem fail(GetParam(), [&](const FileCall& call) {
                calls.emplace_back(call, !log.Texts(3).empty());
                return fails(call);
            });
            EXPECT_FALSE(g.Commit(nullptr));
        }
        const QStringList lines = log.Texts(3);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        const std::string line = lines[0].toStdString();
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_EQ(line.rfind("Old file not put back, kept as ", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - 21), " (Input/output error)") << line;
        Snapshot now = Take(g.dir);
        EXPECT_EQ(now[BaseName(g.aPath)], Snapshot::mapped_type("new a", 0640));
        EXPECT_EQ(now["a.dat.cfg"], Snapshot::mapped_type("older cfg", 0600));
        if (roomForNumbers) {
            EXPECT_EQ(now[BaseName(first)], Snapshot::mapped_type("a file of the user's", 0644));
        }
        EXPECT_EQ(now.count("b.dat"), 0u);
        for (const auto& entry : now) {
            const std::string& name = entry.first;
            if (!IsKeeper(c, g, name))
                continue;
            EXPECT_EQ(entry.second, Snapshot::mapped_type("older a", 0640)) << name;
            // The line names it, cut at its start.
            const std::string front = "Old file not put back, kept as ";
            EXPECT_TRUE(Shows(line.substr(front.size(), line.size() - front.size() - 21), name)) << line;
            now[name].first = "found";
            // Its new name reaches the disk before the line says where it is.
            size_t given = calls.size();
            for (size_t i = 0; i < calls.size(); ++i)
                if (calls[i].first.path == g.dir + "/" + name)
                    given = i;
            bool flushed = c.keeper == NotPutBack::Temporary;
            for (size_t i = given; !flushed && i < calls.size(); ++i)
                flushed = calls[i].first.folder && calls[i].first.path == g.dir && !calls[i].second;
            EXPECT_TRUE(flushed) << name << "'s folder not flushed before the line";
        }
        size_t found = 0;
        for (const auto& entry : now)
            found += entry.second.first == "found";
        EXPECT_EQ(found, 1u) << "the old file is not where the line says";
        EXPECT_EQ(now.size(), roomForNumbers ? 4u : 3u);
    }
}

// A replaced file kept under a name of its own, visible or hidden, is the
// only copy of its bytes: the next write's clean-up, once the process that
// kept it has ended, leaves it where the line said.
TEST_P(GroupCommit, AKeptReplacedFileOutlivesTheNextWritesCleanUp)
{
    for (const NotPutBack& c : NotPutBackCases()) {
        if (c.keeper == NotPutBack::Temporary)
            continue;  // no name could be taken: nothing marks it as kept
        SCOPED_TRACE(c.name + " fails " + std::to_string(static_cast<int>(c.fails)));
        Group g(Name("kept_outlives_clean_up"), c.name);
        FirstNumbered(g);
        const pid_t child = ::fork();
        if (child == 0) {
            SetLogQueue(nullptr);
            bool failed = false;
            if (g.Write()) {
                const OnFileSystem fail(GetParam(), FailsAfterTheTyingFile(g, c.fails));
                failed = !g.Commit(nullptr);
            }
            ::_exit(failed ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(g.Write());
        Snapshot now = Take(g.dir);
        size_t kept = 0;
        for (const auto& entry : now)
            kept += IsKeeper(c, g, entry.first) && entry.second == Snapshot::mapped_type("older a", 0640);
        EXPECT_EQ(kept, 1u) << "the old file is gone";
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, GroupCommit, ::testing::ValuesIn(kFileSystems),
                         [](const auto& info) { return std::string(info.param.name); });

// A kept file (an export's IVF that mkvmerge could not pack) is flushed
// before its move and its folder after; where a step fails it is not kept
// and nothing new stays.
TEST(KeptFile, IsFlushedBeforeItsMoveAndItsFolderAfter)
{
    const std::string dir = fs::canonical(testmedia::ScratchDir("kept")).string();
    Put(dir + "/out.ivf", "a file of the user's", 0644);
    const Snapshot before = Take(dir);
    std::vector<FileCall> calls;
    {
        NewFile file;
        ASSERT_TRUE(file.Open(dir + "/out.ivf", ".ivf", false) && file.Write("ivf", 3));
        const FileCalls watch([&](const FileCall& c) { return calls.push_back(c), 0; });
        EXPECT_EQ(file.Keep(dir + "/out.ivf"), dir + "/out-1.ivf");
    }
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, FileCall::Flush);
    EXPECT_EQ(calls[calls.size() - 2].path, dir + "/out-1.ivf");
    EXPECT_EQ(calls[calls.size() - 2].from, calls.front().path);
    EXPECT_TRUE(calls.back().kind == FileCall::Flush && calls.back().folder && calls.back().path == dir);
    EXPECT_EQ(Read(dir + "/out-1.ivf"), "ivf");
    ASSERT_EQ(::unlink((dir + "/out-1.ivf").c_str()), 0);

    for (size_t step = 1; step <= calls.size(); ++step) {
        SCOPED_TRACE("step " + std::to_string(step) + ": " + Describe(calls[step - 1]));
        NewFile file;
        ASSERT_TRUE(file.Open(dir + "/out.ivf", ".ivf", false) && file.Write("ivf", 3));
        size_t call = 0;
        std::string kept;
        {
            const FileCalls fail([&](const FileCall&) { return ++call == step ? EIO : 0; });
            kept = file.Keep(dir + "/out.ivf");
        }
        EXPECT_EQ(kept, "");
        file.Discard();
        EXPECT_EQ(Take(dir), before);
    }
}

}  // namespace

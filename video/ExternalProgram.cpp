#include "video/ExternalProgram.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kPollMs = 50;
constexpr std::chrono::seconds kGrace(2);  // between the request to end and the kill
constexpr size_t kLineRoom = 400;          // bytes of an output line that are kept

// The file that execve runs for `name`: a name without '/' is looked for in
// the folders of PATH, as a shell does; empty when there is none.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* searched = std::getenv("PATH");
    const std::string path = searched ? searched : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string folder = end > start ? path.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

// The locale a program is given where the user's does not load or does not
// take UTF-8: present wherever the C library is, and UTF-8 like file names.
constexpr const char* kLoadableLocale = "LC_ALL=C.UTF-8";

// Whether the locale the environment names loads, for every category, and
// its characters are UTF-8: found as the C library (and through it the C++
// runtime) finds it, each category from LC_ALL, else its own LC_ variable,
// else LANG (empty ones skipped).  In another code set ("C", "POSIX", no
// variable at all) a program cannot take a name such as "Müll.mkv".
bool UserLocaleTakesUtf8()
{
    const locale_t user = ::newlocale(LC_ALL_MASK, "", locale_t(0));
    if (!user)
        return false;
    const char* codeset = ::nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    ::freelocale(user);
    return utf8;
}

// The program's environment where it differs from this process's: this
// one's without LC_ALL, and with the loadable locale; empty where the
// user's locale loads and takes UTF-8.
std::vector<std::string> LoadableEnvironment()
{
    std::vector<std::string> changed;
    if (UserLocaleTakesUtf8())
        return changed;
    // No list at all (after clearenv) is an empty one.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "LC_ALL=", 7) != 0)
            changed.emplace_back(*entry);
    changed.emplace_back(kLoadableLocale);
    return changed;
}

// The strings as execve takes them: their pointers, then a null one.
std::vector<char*> NullEnded(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Reads the program's output line by line, keeping the first line that
// starts with "Error:"; what is kept of a line is bounded.
class ErrorLineScanner {
public:
    explicit ErrorLineScanner(std::string* first) : first(first) {}
    void Feed(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            // Progress reports end in a carriage return.
            if (data[i] == '\n' || data[i] == '\r')
                EndLine();
            else if (line.size() < kLineRoom)
                line.push_back(data[i]);
        }
    }
    void EndLine()
    {
        if (first && first->empty() && line.compare(0, 6, "Error:") == 0)
            *first = line;
        line.clear();
    }

private:
    std::string* first;
    std::string line;
};

// Reads what the pipe holds now; false once it is closed at the other end.
bool ReadAvailable(int fd, ErrorLineScanner& scanner)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            scanner.Feed(buffer, static_cast<size_t>(n));
        else if (n == 0)
            return false;
        else
            return errno == EAGAIN || errno == EINTR;
    }
}

}  // namespace

int RunExternalProgram(const std::vector<std::string>& argv, const std::function<bool()>& cancel,
                       std::string* errorLine)
{
    if (argv.empty())
        return kProgramNotStarted;
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return kProgramNotStarted;
    std::vector<char*> args = NullEnded(argv);
    const std::vector<std::string> changedEnvironment = LoadableEnvironment();
    std::vector<char*> environment = NullEnded(changedEnvironment);
    char** const envp = changedEnvironment.empty() ? environ : environment.data();

    // Both pipes close on exec: the output pipe's writing end reaches the
    // program only as its standard output, and the other one tells the
    // errno of a failed exec (it reads as closed once the exec succeeds).
    int output[2], execError[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return kProgramNotStarted;
    if (::pipe2(execError, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return kProgramNotStarted;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)  // the parent ended before the line above
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(output[1], STDOUT_FILENO) >= 0)
            ::execve(program.c_str(), args.data(), envp);
        const int failure = errno;
        (void)!::write(execError[1], &failure, sizeof failure);
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(execError[1]);
    if (pid < 0) {
        ::close(output[0]);
        ::close(execError[0]);
        return kProgramNotStarted;
    }
    int failure = 0;
    ssize_t told = 0;
    do
        told = ::read(execError[0], &failure, sizeof failure);
    while (told < 0 && errno == EINTR);
    ::close(execError[0]);
    int status = 0;
    if (told == sizeof failure) {  // the exec failed; the child has ended
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(output[0]);
        return kProgramNotStarted;
    }

    ErrorLineScanner scanner(errorLine);
    int fd = output[0];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool terminated = false, killed = false;
    std::chrono::steady_clock::time_point terminatedAt;
    pid_t ended = 0;
    for (;;) {
        if (fd >= 0) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, kPollMs) > 0 && !ReadAvailable(fd, scanner)) {
                ::close(fd);
                fd = -1;
            }
        } else {
            ::poll(nullptr, 0, kPollMs);
        }
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        if (!terminated && cancel && cancel()) {
            ::kill(pid, SIGTERM);
            terminated = true;
            terminatedAt = std::chrono::steady_clock::now();
        } else if (terminated && !killed && std::chrono::steady_clock::now() - terminatedAt >= kGrace) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
    }
    // What the program wrote just before it ended; a process it left behind
    // may hold the pipe open, so nothing more is waited for.
    if (fd >= 0) {
        ReadAvailable(fd, scanner);
        ::close(fd);
    }
    scanner.EndLine();
    if (terminated)
        return kProgramCancelled;
    if (ended == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    if (ended == pid && WIFSIGNALED(status))
        return ProgramKilledBy(WTERMSIG(status));
    return kProgramEndUnknown;
}

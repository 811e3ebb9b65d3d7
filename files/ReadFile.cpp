#include "files/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The room first given to a file that says it holds less (a file of /proc
// says 0): most such files fit, and larger ones grow it.
constexpr uint64_t kFirstRoom = 4096;

}  // namespace

std::string ReadFailure::Cause() const
{
    if (error != 0)
        return std::strerror(error);
    switch (kind) {
    case NotRegular:
        return "no regular file";
    case TooLarge:
        return "too large";
    case NoMemory:
        return "out of memory";
    default:
        return std::string();
    }
}

ReadableFile::~ReadableFile()
{
    if (fd >= 0)
        ::close(fd);
}

bool ReadableFile::Fail(ReadFailure::Kind kind, int error)
{
    failure.kind = kind;
    failure.error = error;
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    return false;
}

bool ReadableFile::Open(const std::string& path)
{
    if (fd >= 0)
        ::close(fd);
    failure = ReadFailure();
    size = 0;
    // Not blocking: the open of a pipe without a writer would wait for ever.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Fail(ReadFailure::Unopened, errno);
    // What was opened, not what the name led to a moment before.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return Fail(ReadFailure::Unopened, errno);
    if (S_ISDIR(status.st_mode))
        return Fail(ReadFailure::Unopened, EISDIR);
    if (!S_ISREG(status.st_mode))
        return Fail(ReadFailure::NotRegular);
    size = status.st_size;
    return true;
}

bool ReadableFile::ReadAll(int64_t limit, FileBytes& bytes) { return Read(limit, true, bytes); }

bool ReadableFile::ReadStart(int64_t count, FileBytes& bytes) { return Read(count, false, bytes); }

bool ReadableFile::Read(int64_t limit, bool whole, FileBytes& bytes)
{
    bytes.bytes.reset();
    bytes.size = 0;
    if (fd < 0)
        return false;
    const uint64_t most = static_cast<uint64_t>(std::max<int64_t>(limit, 0));
    // A regular file's size is what it holds at least: one beyond the limit
    // is refused unread.
    if (whole && static_cast<uint64_t>(std::max<int64_t>(size, 0)) > most)
        return Fail(ReadFailure::TooLarge);
    uint64_t room = std::min(most, std::max(static_cast<uint64_t>(std::max<int64_t>(size, 0)), kFirstRoom));
    // No exception and no sanitizer's end for a size no memory holds: the
    // allocation's failure is an answer like any other.
    const auto allocate = [&bytes](uint64_t count) {
        char* more = count <= SIZE_MAX ? static_cast<char*>(std::realloc(bytes.Data(), std::max<size_t>(count, 1)))
                                       : nullptr;
        if (more) {
            bytes.bytes.release();
            bytes.bytes.reset(more);
        }
        return more != nullptr;
    };
    if (!allocate(room))
        return Fail(ReadFailure::NoMemory);
    uint64_t got = 0;
    while (true) {
        // The room is full: a few bytes more, read aside, tell whether the
        // file ends here, holds more than the limit, or needs more room.
        char probe[64];
        const bool full = got == room;
        if (full && !whole && room == most)
            break;
        const ssize_t n = full ? ::read(fd, probe, sizeof probe) : ::read(fd, bytes.Data() + got, room - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            bytes.bytes.reset();
            return Fail(ReadFailure::Unread, error);
        }
        if (n == 0)
            break;
        if (full) {
            const uint64_t grown = std::min(most, std::max(2 * room, room + static_cast<uint64_t>(n)));
            if (grown > room && !allocate(grown)) {
                bytes.bytes.reset();
                return Fail(ReadFailure::NoMemory);
            }
            room = grown;
            const uint64_t kept = std::min(static_cast<uint64_t>(n), room - got);
            std::memcpy(bytes.Data() + got, probe, kept);
            got += kept;
            if (kept < static_cast<uint64_t>(n) && !whole)
                break;
            if (kept < static_cast<uint64_t>(n)) {
                bytes.bytes.reset();
                return Fail(ReadFailure::TooLarge);
            }
            continue;
        }
        got += static_cast<uint64_t>(n);
    }
    bytes.size = static_cast<size_t>(got);
    return true;
}

bool ReadFileBytes(const std::string& path, int64_t limit, FileBytes& bytes, ReadFailure* failure)
{
    ReadableFile file;
    bytes = FileBytes();
    const bool read = file.Open(path) && file.ReadAll(limit, bytes);
    if (failure)
        *failure = file.Failure();
    return read;
}

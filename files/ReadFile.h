#pragma once
// How every file a user brings is read (projects, the configuration, data
// files and their ".cfg" partners): opened without blocking, so that a pipe
// no one writes or a device never holds the caller; refused unless it is a
// regular file; read up to a limit at most, whatever its size says (a file
// of /proc says 0, and a file may grow while it is read).  The descriptor is
// closed on every path.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Why a file was not read.
struct ReadFailure {
    enum Kind {
        None,
        Unopened,    // error: errno of the open or of its look (EISDIR for a folder)
        NotRegular,  // a pipe, a device, a socket
        TooLarge,    // more than the limit (ReadAll)
        NoMemory,    // no room for its bytes
        Unread,      // error: errno of a read
    } kind = None;
    int error = 0;

    // A few words for a log line: errno's text, "no regular file",
    // "too large", "out of memory"; "" for None.
    std::string Cause() const;
};

// The bytes of a file read whole.
class FileBytes {
public:
    const char* Data() const { return bytes.get(); }
    char* Data() { return bytes.get(); }
    size_t Size() const { return size; }

private:
    friend class ReadableFile;
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> bytes;
    size_t size = 0;
};

// A file open for reading; closed when this ends.
class ReadableFile {
public:
    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens the file `path` names (links followed) without blocking and
    // looks at what was opened; false, closed again, unless it is a regular
    // file (the reason in Failure()).
    bool Open(const std::string& path);
    // Reads the whole file into `bytes`: at most `limit` bytes.  One that
    // holds more is refused (TooLarge), unread where its size says so, else
    // once a few bytes beyond the limit were read.  Room is taken for what
    // the file says it holds and grows only while it gives more; a failed
    // allocation is refused (NoMemory).  Nothing is kept on a refusal, which
    // closes the file.
    bool ReadAll(int64_t limit, FileBytes& bytes);
    // Reads the file's first `count` bytes (all of a shorter one) into
    // `bytes`; what follows is not read.  Refusals as ReadAll's.
    bool ReadStart(int64_t count, FileBytes& bytes);

    int Descriptor() const { return fd; }
    // The size the file had when it was opened; what it holds may differ.
    int64_t Size() const { return size; }
    const ReadFailure& Failure() const { return failure; }

private:
    bool Fail(ReadFailure::Kind kind, int error = 0);
    bool Read(int64_t limit, bool whole, FileBytes& bytes);

    int fd = -1;
    int64_t size = 0;
    ReadFailure failure;
};

// The whole file at `path`, at most `limit` bytes, as ReadableFile reads it;
// false with the reason in `failure` when given.
bool ReadFileBytes(const std::string& path, int64_t limit, FileBytes& bytes, ReadFailure* failure = nullptr);

#pragma once
// What a user can put where the program reads a file: a regular file and a
// link to one, which are read, and the kinds that must be refused unread or
// read only up to a limit.  One table for every reader's tests.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

namespace filekinds {

struct Kind {
    const char* name;
    bool read;          // read as the regular file it is (or leads to)
    const char* cause;  // the reader's reason when it is not read
};

inline void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// /proc/self/pagemap says it holds 0 bytes and holds 8 for every page of
// the address space: far more than any reader's limit.
constexpr const char* kEndlessProcFile = "/proc/self/pagemap";

inline const Kind kKinds[] = {
    {"regular_file", true, ""},
    {"link_to_a_regular_file", true, ""},
    {"fifo_without_writer", false, "no regular file"},
    {"link_to_a_fifo", false, "no regular file"},
    {"device", false, "no regular file"},  // /dev/zero, endless
    {"folder", false, "Is a directory"},
    {"proc_file", false, "too large"},  // kEndlessProcFile
    {"missing", false, "No such file or directory"},
};

// The kind of that name (the first when there is none).
inline const Kind& Named(const std::string& name)
{
    for (const Kind& kind : kKinds)
        if (name == kind.name)
            return kind;
    return kKinds[0];
}

// Puts the kind at `path`; `content` is what the regular file holds (kept
// beside it as "<path>.real" for the link).  False when it cannot be made.
inline bool Make(const Kind& kind, const std::string& path, const std::string& content)
{
    const std::string name = kind.name;
    const std::string real = path + ".real";
    if (name == "regular_file" || name == "link_to_a_regular_file") {
        const std::string target = name == "regular_file" ? path : real;
        std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
        return name == "regular_file" || ::symlink(real.c_str(), path.c_str()) == 0;
    }
    if (name == "fifo_without_writer")
        return ::mkfifo(path.c_str(), 0600) == 0;
    if (name == "link_to_a_fifo")
        return ::mkfifo(real.c_str(), 0600) == 0 && ::symlink(real.c_str(), path.c_str()) == 0;
    if (name == "device")
        return ::symlink("/dev/zero", path.c_str()) == 0;
    if (name == "folder")
        return ::mkdir(path.c_str(), 0700) == 0;
    if (name == "proc_file")
        return ::symlink(kEndlessProcFile, path.c_str()) == 0;
    return name == "missing";
}

}  // namespace filekinds

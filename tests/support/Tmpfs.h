#pragma once
// Disks that fail on purpose: a small tmpfs mounted on a folder (root only),
// filled up to its last byte or its last file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestMedia.h"

// A small tmpfs mounted on a folder while it lives (root only).
struct Tmpfs {
    Tmpfs(const std::string& dir, const std::string& options)
        : dir(dir), mounted(testmedia::RunProgram({"mount", "-t", "tmpfs", "-o", options, "tmpfs", dir}) == 0)
    {
    }
    ~Tmpfs()
    {
        if (mounted)
            testmedia::RunProgram({"umount", dir});
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    const std::string dir;
    const bool mounted;
};

// Fills the folder's disk with the file "filler", all but `room` bytes.
inline void FillAllBut(const std::string& dir, uintmax_t room)
{
    namespace fs = std::filesystem;
    {
        std::ofstream fill(dir + "/filler", std::ios::binary);
        const std::string block(1024, 'f');
        while (fill.write(block.data(), block.size()) && fill.flush()) {
        }
    }
    fs::resize_file(dir + "/filler", fs::file_size(dir + "/filler") - room);
}

// Takes the last free files of the folder's disk (a tmpfs mounted with a few
// "nr_inodes") with empty files, so that it takes no new file while its files
// can still be written.
inline void TakeAllFiles(const std::string& dir)
{
    for (int n = 0; n < 100000; ++n) {
        const int fd = ::open((dir + "/taken-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return;
        ::close(fd);
    }
}

#pragma once
// A file system without hard links (FAT, exFAT) while the guard lives:
// link() and linkat() of this process fail with EPERM.  The program linked
// with this file and FileCalls.cpp, which defines them, calls those in
// place of the C library's.
namespace testsupport {

struct NoHardLinks {
    explicit NoHardLinks(bool active = true);
    ~NoHardLinks();
    NoHardLinks(const NoHardLinks&) = delete;
    NoHardLinks& operator=(const NoHardLinks&) = delete;
    bool active;
};

// How many guards that refuse links live now.
int HardLinkRefusals();

// Whether a guard that refuses links lives now.
bool HardLinksRefused();

}  // namespace testsupport

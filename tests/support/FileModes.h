#pragma once
// Root reads and writes any file whatever its mode.  While a guard lives, the
// thread that made it does without the two rights that allow this
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so a file of mode 0200 refuses to
// be read ("Permission denied") as it does for any user.  Rights belong to a
// thread: the process's other threads keep theirs.  The end gives them back.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

class FileModesApply {
public:
    FileModesApply()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        held = ::syscall(SYS_capset, &header, lowered) == 0;
    }
    ~FileModesApply()
    {
        if (held)
            ::syscall(SYS_capset, &header, saved);
    }
    FileModesApply(const FileModesApply&) = delete;
    FileModesApply& operator=(const FileModesApply&) = delete;

    // False when the rights could not be put down (the modes may not apply).
    bool Held() const { return held; }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool held = false;
};

}  // namespace testsupport

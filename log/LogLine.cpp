/*
 * Builds log lines of at most kRoom (79) bytes, shortening a file name at its start, or the whole
 * line at its end, without splitting a UTF-8 character.
 */
#include "log/LogLine.h"

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {
constexpr size_t kRoom = 79;
}  // namespace

std::string CutLogLine(const std::string& text)
{
    if (text.size() <= kRoom)
        return text;
    size_t end = kRoom;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;  // the character that would be cut goes whole
    return text.substr(0, end);
}

std::string LogLine(const std::string& front, const std::string& name, const std::string& back)
{
    const size_t fixed = front.size() + back.size();
    if (fixed + name.size() <= kRoom)
        return front + name + back;
    // Fewer than four free bytes leave no room for "..." and one name byte.
    if (fixed + 4 > kRoom)
        return CutLogLine(front + name + back);
    // Keeps the last kRoom-fixed-3 name bytes: fixed 40 and a 60-byte name give cut 24, so 40+3+36
    // = 79.
    size_t cut = name.size() - (kRoom - fixed - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        ++cut;  // not inside a character
    return front + "..." + name.substr(cut) + back;
}

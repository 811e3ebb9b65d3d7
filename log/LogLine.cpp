#include "log/LogLine.h"

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LogLine(const std::string& front, const std::string& name, const std::string& back)
{
    constexpr size_t kRoom = 79;
    const size_t fixed = front.size() + back.size();
    if (fixed + name.size() <= kRoom)
        return front + name + back;
    if (fixed + 4 > kRoom)
        return (front + name + back).substr(0, kRoom);
    size_t cut = name.size() - (kRoom - fixed - 3);
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        ++cut;  // not inside a character
    return front + "..." + name.substr(cut) + back;
}

#pragma once
// Environment variables changed for the programs a test starts, and put back
// as they were when the value goes.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A name and its value; a null value unsets the name.
using Variables = std::vector<std::pair<std::string, const char*>>;

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Variables& values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved.push_back({name, old != nullptr, old ? old : ""});
            if (value)
                ::setenv(name.c_str(), value, 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        // Backwards, so that a name given twice gets its first value back.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->had)
                ::setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv(it->name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved;
};

// No environment variable at all while it lives, as under `env -i`; the
// environment comes back as it was afterwards.
class ScopedEmptyEnvironment {
public:
    ScopedEmptyEnvironment()
    {
        for (char** entry = environ; *entry; ++entry)
            saved.emplace_back(*entry);
        ::clearenv();
    }
    ~ScopedEmptyEnvironment()
    {
        ::clearenv();
        for (const std::string& entry : saved) {
            const size_t equals = entry.find('=');
            if (equals != std::string::npos)
                ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
    }
    ScopedEmptyEnvironment(const ScopedEmptyEnvironment&) = delete;
    ScopedEmptyEnvironment& operator=(const ScopedEmptyEnvironment&) = delete;

private:
    std::vector<std::string> saved;
};

// The user's locale made of `values` alone: every other variable that names
// a locale (LANG, LC_ALL and each LC_ category) unset.
inline Variables OnlyLocale(const Variables& values)
{
    Variables all;
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_NUMERIC", "LC_TIME", "LC_COLLATE", "LC_MONETARY",
                             "LC_MESSAGES", "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT",
                             "LC_IDENTIFICATION"})
        all.emplace_back(name, nullptr);
    all.insert(all.end(), values.begin(), values.end());
    return all;
}

}  // namespace testsupport

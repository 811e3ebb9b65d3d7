#pragma once
// How the log names a file: by the name after its folder, cut at its start
// when the line would grow beyond the 79 bytes a log line keeps.
#include <QString>
#include <string>

// The file name after the last '/', or the whole path when it has none.
std::string BaseName(const std::string& path);
inline std::string BaseName(const char* path) { return BaseName(std::string(path)); }
inline QString BaseName(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A log line of at most 79 bytes: front + name + back, the name cut at its
// start ("...") when the whole would not fit; front and back stay whole.
std::string LogLine(const std::string& front, const std::string& name, const std::string& back = "");

// A log line of at most 79 bytes: the text cut at its end (never inside a
// character).
std::string CutLogLine(const std::string& text);

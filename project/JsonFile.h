#pragma once
// Typed access to JSON objects and whole-file reading and writing for the
// project and configuration files.  A stored value is taken only when its key
// exists with the expected JSON type; otherwise the caller's default applies,
// silently.
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValueRef>
#include <QString>

// The value's type as the code of QJsonValue::Type (0 null ... 128 undefined).
int JsonValueType(QJsonValueRef value);

QString JsonGetString(const QJsonObject& object, const QString& key, const QString& defaultValue);
// A number that is not a whole int32 reads as 0, not as the default.
int JsonGetInt(const QJsonObject& object, const QString& key, int defaultValue);
bool JsonGetBool(const QJsonObject& object, const QString& key, bool defaultValue);
double JsonGetDouble(const QJsonObject& object, const QString& key, double defaultValue);
bool JsonIsNumber(const QJsonObject& object, const QString& key);
bool JsonIsBool(const QJsonObject& object, const QString& key);

class NewFile;
struct ReadFailure;

// Why a write failed: when the file's folder took no temporary file (no
// rights, a read-only or full file system), `folder` names that folder (the
// one the file is made in, where a link leads) and
// `cause` gives the system's reason; when the file cannot be replaced (a
// folder, no regular file, a read-only file), `refusal` is the line
// "Refused: <name> is read-only" (TargetRefusal); all stay empty for any
// other failure (a missing folder, a short write).
struct JsonWriteFailure {
    QString folder;
    QString cause;
    QString refusal;
};

// Writes the object as an indented JSON document (members ordered by key).
// The new content goes into a temporary file beside the old one, which it
// replaces only once complete; the file is never written in place, so a
// failure (a folder that takes no new file, a full disk, a kill) leaves the
// old file byte for byte.  True when the file was written; on failure the
// reason goes to `failure` when given.
bool WriteJsonFile(const QString& path, const QJsonObject& object, JsonWriteFailure* failure = nullptr);

// Writes the document as WriteJsonFile does into `file`, beside `path`, and
// closes it without moving it into place (the caller commits it, with other
// files that must land together).
bool PrepareJsonFile(const QString& path, const QJsonObject& object, NewFile& file,
                     JsonWriteFailure* failure = nullptr);

// The log line for a write refused by its folder, "<what> folder takes no new
// files: <folder> (<cause>)" within 79 bytes (a long folder cut at its
// start); empty when the failure lay elsewhere.
QString FolderRefusedLine(const QString& what, const JsonWriteFailure& failure);

// The largest project or configuration file that is read.  A written
// project holds its settings (about 3 KiB) and, in the indented form, about
// 130 bytes for each manual path point or ignore section, each one a click
// in a graph window: 64 MiB hold some 500,000 clicks, far beyond any
// project, and Qt parses that much in a second or two.  A larger file (a
// video named as the project, a file grown by a fault) is refused before it
// is read.
constexpr qint64 kMaxJsonFileBytes = qint64(64) << 20;

// The file's top-level object; an empty object when the file cannot be read,
// does not parse, holds no object, or is larger than kMaxJsonFileBytes
// (error DocumentTooLarge, no more than that read).  A file is read as
// ReadFileBytes reads it: a pipe, a device or a folder is refused unread;
// why, into `failure` when given (kind None when the file was read).
void ReadJsonFile(const QString& path, QJsonObject& object, QJsonParseError& error,
                  ReadFailure* failure = nullptr);

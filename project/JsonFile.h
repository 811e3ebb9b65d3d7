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

// Writes the object as an indented JSON document (members ordered by key).
// The file is replaced only once the new content is complete, so a failure
// leaves the old file as it was.  True when the file was written.
bool WriteJsonFile(const QString& path, const QJsonObject& object);

// The file's top-level object; an empty object when the file cannot be read,
// does not parse or holds no object.
void ReadJsonFile(const QString& path, QJsonObject& object, QJsonParseError& error);

#include "project/JsonFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "files/ReadFile.h"
#include "log/LogLine.h"

int JsonValueType(QJsonValueRef value) { return int(value.type()); }

namespace {

// The value under key when the key exists with the wanted type, else undefined.
QJsonValue ValueOfType(const QJsonObject& object, const QString& key, QJsonValue::Type type)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it.value().type() != type)
        return QJsonValue(QJsonValue::Undefined);
    return it.value();
}

// Why the file could not be opened for saving: a target that cannot be
// replaced is refused by name; any other refusal is the temporary file's,
// which the folder (when the path's own folder exists) did not take: the
// one it was made in, where a link leads, even one that is missing.
JsonWriteFailure OpenFailure(const QString& path, const QString& cause)
{
    const std::string encoded = QFile::encodeName(path).toStdString();
    const TargetCheck check = CheckTarget(encoded);
    if (check.kind != TargetCheck::Fine && check.kind != TargetCheck::FolderRefuses)
        return {QString(), QString(), QString::fromStdString(TargetRefusal("Refused: ", encoded))};
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return {};
    if (check.kind == TargetCheck::FolderRefuses)
        return {QFileInfo(QFile::decodeName(check.folder.c_str())).absoluteFilePath(),
                QString::fromUtf8(std::strerror(check.error)), QString()};
    const QFileInfo target(path);
    const QFileInfo folder(QFileInfo(target.exists() ? target.canonicalFilePath() : path).absolutePath());
    return {folder.absoluteFilePath(), cause, QString()};
}

}  // namespace

QString JsonGetString(const QJsonObject& object, const QString& key, const QString& defaultValue)
{
    const QJsonValue v = ValueOfType(object, key, QJsonValue::String);
    return v.isString() ? v.toString() : defaultValue;
}

int JsonGetInt(const QJsonObject& object, const QString& key, int defaultValue)
{
    const QJsonValue v = ValueOfType(object, key, QJsonValue::Double);
    if (!v.isDouble())
        return defaultValue;
    const double d = v.toDouble();
    const bool whole = std::isfinite(d) && std::trunc(d) == d;
    if (!whole || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return 0;
    return int(d);
}

bool JsonGetBool(const QJsonObject& object, const QString& key, bool defaultValue)
{
    const QJsonValue v = ValueOfType(object, key, QJsonValue::Bool);
    return v.isBool() ? v.toBool() : defaultValue;
}

double JsonGetDouble(const QJsonObject& object, const QString& key, double defaultValue)
{
    const QJsonValue v = ValueOfType(object, key, QJsonValue::Double);
    return v.isDouble() ? v.toDouble() : defaultValue;
}

bool JsonIsNumber(const QJsonObject& object, const QString& key)
{
    return ValueOfType(object, key, QJsonValue::Double).isDouble();
}

bool JsonIsBool(const QJsonObject& object, const QString& key)
{
    return ValueOfType(object, key, QJsonValue::Bool).isBool();
}

bool PrepareJsonFile(const QString& path, const QJsonObject& object, NewFile& file, JsonWriteFailure* failure)
{
    if (failure)
        *failure = JsonWriteFailure();
    const QByteArray bytes = QJsonDocument(object).toJson();
    // No direct-write fallback: a file written into in place is cut or
    // emptied by a full disk or a kill part-way, so a folder that takes no
    // temporary file refuses the save instead.
    if (!file.Open(QFile::encodeName(path).toStdString(), ".part")) {
        if (failure)
            *failure = OpenFailure(path, QString::fromStdString(file.Cause()));
        return false;
    }
    return file.Write(bytes.constData(), size_t(bytes.size())) && file.Close();
}

bool WriteJsonFile(const QString& path, const QJsonObject& object, JsonWriteFailure* failure)
{
    NewFile file;
    return PrepareJsonFile(path, object, file, failure) && file.Commit();
}

QString FolderRefusedLine(const QString& what, const JsonWriteFailure& failure)
{
    if (failure.folder.isEmpty())
        return QString();
    const std::string front = what.toStdString() + " folder takes no new files: ";
    const std::string back = " (" + failure.cause.toStdString() + ")";
    return QString::fromStdString(LogLine(front, failure.folder.toStdString(), back));
}

void ReadJsonFile(const QString& path, QJsonObject& object, QJsonParseError& error, ReadFailure* failure)
{
    FileBytes bytes;
    ReadFailure refused;
    ReadFileBytes(QFile::encodeName(path).toStdString(), kMaxJsonFileBytes, bytes, &refused);
    if (failure)
        *failure = refused;
    if (refused.kind == ReadFailure::TooLarge) {
        object = QJsonObject();
        error.error = QJsonParseError::DocumentTooLarge;
        error.offset = 0;
        return;
    }
    // Read as text: carriage returns go, as they always did.
    char* const begin = bytes.Data();
    const char* const end = begin ? std::remove(begin, begin + bytes.Size(), '\r') : begin;
    const QByteArray text = QByteArray::fromRawData(begin, int(end - begin));
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    object = document.object();  // empty for a failed parse, an empty or an array document
}

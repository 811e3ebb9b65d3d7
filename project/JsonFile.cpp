#include "project/JsonFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <limits>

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

// Why the file could not be opened for saving.  Before it makes its
// temporary file, QSaveFile refuses a folder in the file's place and a file
// the user may not write; any other refusal is the temporary file's, which
// the folder (when it exists) did not take.
JsonWriteFailure OpenFailure(const QString& path, const QString& cause)
{
    const QFileInfo target(path);
    if (target.isDir() || (target.exists() && !target.isWritable()))
        return {};
    const QFileInfo folder(QFileInfo(target.exists() ? target.canonicalFilePath() : path).absolutePath());
    if (!folder.isDir())
        return {};
    return {folder.absoluteFilePath(), cause};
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

bool WriteJsonFile(const QString& path, const QJsonObject& object, JsonWriteFailure* failure)
{
    if (failure)
        *failure = JsonWriteFailure();
    const QByteArray bytes = QJsonDocument(object).toJson();
    QSaveFile file(path);
    // No direct-write fallback: a file written into in place is cut or
    // emptied by a full disk or a kill part-way, so a folder that takes no
    // temporary file refuses the save instead.  Unbuffered, so a short write
    // (full disk, size limit) shows in write()'s count: the buffered path
    // drops the rest silently and commits a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        if (failure)
            *failure = OpenFailure(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString FolderRefusedLine(const QString& what, const JsonWriteFailure& failure)
{
    if (failure.folder.isEmpty())
        return QString();
    const std::string front = what.toStdString() + " folder takes no new files: ";
    const std::string back = " (" + failure.cause.toStdString() + ")";
    return QString::fromStdString(LogLine(front, failure.folder.toStdString(), back));
}

void ReadJsonFile(const QString& path, QJsonObject& object, QJsonParseError& error)
{
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        bytes = file.readAll();
        file.close();
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    object = document.object();  // empty for a failed parse, an empty or an array document
}

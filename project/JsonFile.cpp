#include "project/JsonFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <limits>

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

bool WriteJsonFile(const QString& path, const QJsonObject& object)
{
    const QByteArray bytes = QJsonDocument(object).toJson();
    QSaveFile file(path);
    // In a folder that takes no new files the temporary file cannot be made;
    // a file there that the user may write is then written in place.
    file.setDirectWriteFallback(true);
    // Unbuffered, so a short write (full disk, size limit) shows in write()'s
    // count: the buffered path drops the rest silently and commits a cut file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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

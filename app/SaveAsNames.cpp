#include "app/SaveAsNames.h"

#include <QFile>
#include <sys/stat.h>

#include <string>

#include "files/FileTargets.h"
#include "files/NewFile.h"
#include "log/LogLine.h"
#include "project/ProjectLocations.h"
#include "video/VideoPipeline.h"

namespace {

std::string Encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Every file a moved path stands for.
QStringList NamesOf(const QString& path, MovedName::Kind kind)
{
    if (kind == MovedName::Data)
        return {path, path + QStringLiteral(".cfg")};
    QStringList names{path};
    for (const std::string& other : {IvfName(Encoded(path)), MatroskaName(Encoded(path))}) {
        const QString name = QFile::decodeName(other.c_str());
        if (!names.contains(name))
            names << name;
    }
    return names;
}

// Whether two paths may end up as one file: one file now or by their
// normalised names, or one name but for case in one folder (a file system
// that ignores case makes them one).
bool Meet(const QString& a, const QString& b)
{
    if (SameFile(Encoded(a), Encoded(b)))
        return true;
    return BaseName(a).compare(BaseName(b), Qt::CaseInsensitive) == 0 &&
           SameFile(FolderOf(Encoded(a)), FolderOf(Encoded(b)));
}

bool AnyMeet(const QStringList& names, const QStringList& others)
{
    for (const QString& a : names)
        for (const QString& b : others)
            if (Meet(a, b))
                return true;
    return false;
}

// Nothing has any of the names yet, not even a dangling link.
bool Free(const QStringList& names)
{
    struct stat st {};
    for (const QString& name : names)
        if (::lstat(Encoded(name).c_str(), &st) == 0)
            return false;
    return true;
}

}  // namespace

void NameApart(const QString& folder, const std::vector<MovedName>& files, const QStringList& kept)
{
    std::vector<QString> targets;
    std::vector<bool> named(files.size(), false);
    QStringList taken = kept;
    const auto claim = [&](size_t i, const QString& target) {
        *files[i].path = target;
        taken << NamesOf(target, files[i].kind);
        named[i] = true;
    };
    for (const MovedName& file : files) {
        QString target = *file.path;
        RebaseOnProjectDir(folder, target);
        targets.push_back(target);
    }
    // Already in place: its data stays where it is.
    for (size_t i = 0; i < files.size(); ++i) {
        const QStringList names = NamesOf(targets[i], files[i].kind);
        if (SameFile(Encoded(*files[i].path), Encoded(targets[i])) && !AnyMeet(names, taken))
            claim(i, targets[i]);
    }
    for (size_t i = 0; i < files.size(); ++i)
        if (!named[i] && !AnyMeet(NamesOf(targets[i], files[i].kind), taken))
            claim(i, targets[i]);
    for (size_t i = 0; i < files.size(); ++i) {
        for (int n = 1; !named[i]; ++n) {
            const QString target = QFile::decodeName(NumberedName(Encoded(targets[i]), n).c_str());
            const QStringList names = NamesOf(target, files[i].kind);
            if (Free(names) && !AnyMeet(names, taken))
                claim(i, target);
        }
    }
}

/*
 * Loads every OpenSans-*.ttf in folder, in name order, into the application font database. The
 * first family that registers becomes the application-wide font, with the platform font's size and
 * other attributes kept.
 */
#include "app/AppFont.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

QString LoadApplicationFont(const QString& folder)
{
    QString family;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("OpenSans-*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        // The first file that loads sets the family. A failed add gives a negative id and no
        // families, so that file is skipped while later files are still added.
        if (id >= 0 && !families.isEmpty() && family.isEmpty())
            family = families.first();
    }
    if (!family.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamily(family);
        QApplication::setFont(font);
    }
    return family;
}

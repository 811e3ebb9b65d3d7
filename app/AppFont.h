#pragma once
// The application's font: Open Sans from Debian's fonts-open-sans, which the
// style sheet names.  Call once after the QApplication exists.
#include <QString>

// Adds every OpenSans-*.ttf of folder to the application's font database and
// makes the family the application font, at the platform font's size.  Returns
// the family, or "" (the platform font stays) when no file could be loaded.
QString LoadApplicationFont(const QString& folder = QStringLiteral(KAVORET_FONT_DIR));

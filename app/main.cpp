#include <QApplication>
#include <QString>

#include "app/AppFont.h"
#include "app/MainWindow.h"
#include "app/Resources.h"

int main(int argc, char* argv[])
{
    RegisterResources();
    QApplication application(argc, argv);
    LoadApplicationFont();
    const QString projectPath = argc >= 2 ? QString::fromUtf8(argv[1]) : QString();
    MainWindow window(projectPath);
    window.show();
    return application.exec();
}

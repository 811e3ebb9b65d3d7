#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    Q_INIT_RESOURCE(resources);
    QApplication app(argc, argv);
    std::fprintf(stderr, "Kavoret: the main window is not built yet; the engine and its tests are.\n");
    return 0;
}

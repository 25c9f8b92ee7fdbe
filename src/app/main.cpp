// Entry point of the Kestramark program.
#include "foundation/TraceLog.h"

#include <QApplication>
#include <QMainWindow>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // "/d FILE" traces every path-macro expansion, from the very start.
    km::StartTraceLog(std::vector<std::string>(argv, argv + argc));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestramark"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestramark"));
    window.show();
    return QApplication::exec();
}

// Entry point of the Kestramark program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestramark"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestramark"));
    window.show();
    return QApplication::exec();
}

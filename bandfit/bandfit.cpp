#include "bandfit/Unit1.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TForm1 Form1(QCoreApplication::applicationDirPath());
    Form1.show();
    return app.exec();
}

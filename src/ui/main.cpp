#include "platform/Application.h"

#include <QMainWindow>

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    QMainWindow* window = nullptr;
    Application->Initialize();
    Application->CreateForm(window);
    window->setWindowTitle("Velmira");
    Application->Run();
    return 0;
}

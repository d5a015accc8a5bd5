#include "Main_Form.h"

#include "platform/Application.h"
#include "platform/Strings.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    try {
        try {
            Application->Initialize();
            Application->CreateForm(MainForm);
            Application->Run();
        } catch (const Exception&) {
            throw;
        } catch (...) {
            throw Exception("");
        }
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}

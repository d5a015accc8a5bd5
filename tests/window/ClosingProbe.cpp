// Velmira's own entry steps, driven to a row state and then closed, for tests that
// watch a whole process end. Prints "joined" once every row holds its channel and
// then waits for a line on its input; prints "exiting" right before it closes the
// window, and "ended" once every worker has ended in order after the close (not
// when the program had to give up on one).
//
//   closing_probe IFINDEX SOURCE STATE CLOSE GROUP PORT [GROUP PORT [GROUP PORT]]
//
// STATE: idle (nothing joined), setup (Join, then close at once), resolving (Join,
// then close after 300 ms, long enough for a name lookup to be under way), joined,
// leaving (joined, then Leave, then close at once). CLOSE: menu (File > Exit) or
// closebox.

#include "support/FormRows.h"
#include "support/Kernel.h"
#include "ui/Main_Form.h"

#include "ui/Application.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7 || argc > 11 || argc % 2 == 0)
        return 2;
    const int ifindex = std::stoi(argv[1]);
    const std::string source = argv[2];
    const std::string state = argv[3];
    const bool closeBox = std::string(argv[4]) == "closebox";
    std::vector<std::string> groups;

    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(MainForm);
    const std::vector<FormRow> form = FormRows(*MainForm);
    for (int arg = 5, row = 0; arg + 1 < argc; arg += 2, ++row) {
        groups.push_back(argv[arg]);
        form[row].Fill(argv[arg], argv[arg + 1], source, ifindex);
    }

    const auto close = [closeBox] {
        say("exiting");
        if (closeBox) {
            // What the window system sends when the close box is pressed.
            QCloseEvent event;
            QCoreApplication::sendEvent(MainForm->windowHandle(), &event);
        } else {
            MainForm->File1->trigger();
        }
    };
    const auto clickAll = [&](TButton* FormRow::*button) {
        for (size_t row = 0; row < groups.size(); ++row)
            (form[row].*button)->click();
    };

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (size_t row = 0; row < groups.size(); ++row)
            if (IncludeCount(ifindex, groups[row], source) != 1 || form[row].Join->isEnabled())
                return;
        poll.stop();
        say("joined");
        std::string go;
        std::getline(std::cin, go);
        if (state == "leaving")
            clickAll(&FormRow::Leave);
        close();
    });
    QTimer::singleShot(0, [&] {
        if (state == "idle")
            return close();
        clickAll(&FormRow::Join);
        if (state == "setup")
            return close();
        if (state == "resolving")
            return QTimer::singleShot(300, close);
        poll.start(5);
    });
    Application->Run();
    say("ended");
    return 0;
}

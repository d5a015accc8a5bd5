// Velmira's window in a process of its own: row CH1 is joined with a group given
// by name, left as soon as the name's lookup has gone to the name server, and
// joined again at once on the same port with a literal group. Every box is printed as a line "box CAPTION: TEXT"
// instead of shown. Prints "joined" once the row holds the second channel and then
// waits for a line on its input; prints "exiting" right before it closes the window,
// and "ended" once every worker has ended in order after the close.
//
//   rejoin_probe IFINDEX SOURCE NAME GROUP PORT

#include "support/FormRows.h"
#include "support/Kernel.h"
#include "ui/Main_Form.h"

#include "ui/Application.h"

#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Whether a socket of this namespace is talking to a name server, that is a name
// is being looked up.
bool lookupUnderWay()
{
    std::ifstream file("/proc/thread-self/net/udp6");
    std::string line;
    std::getline(file, line); // heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote;
        if (fields >> slot >> local >> remote && remote.substr(remote.find(':') + 1) == "0035")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const int ifindex = std::stoi(argv[1]);
    const std::string source = argv[2];
    const std::string name = argv[3];
    const std::string group = argv[4];
    const std::string port = argv[5];

    TApplication application(argc, argv);
    Application->Initialize();
    Application->MessageBoxSeam = [](const MessageBoxRequest& request) {
        say("box " + request.Caption + ": " + request.Text);
        return IDOK;
    };
    Application->CreateForm(MainForm);
    const FormRow row = FormRows(*MainForm)[0];
    row.Fill(name, port, source, ifindex);

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (IncludeCount(ifindex, group, source) != 1 || row.Join->isEnabled())
            return;
        poll.stop();
        say("joined");
        std::string go;
        std::getline(std::cin, go);
        say("exiting");
        MainForm->File1->trigger();
    });
    QTimer lookup;
    QObject::connect(&lookup, &QTimer::timeout, [&] {
        if (!lookupUnderWay())
            return;
        lookup.stop();
        row.Leave->click();
        row.Address->setText(QString::fromStdString(group));
        row.Join->click();
        poll.start(5);
    });
    QTimer::singleShot(0, [&] {
        row.Join->click();
        lookup.start(1);
    });
    Application->Run();
    say("ended");
    return 0;
}

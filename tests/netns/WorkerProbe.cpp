// One channel worker in a process of its own, for tests that need the process's
// own view of /etc, such as a namespace's hosts file put in place by "ip netns
// exec". Prints "joined" once the worker shows its row joined and waits for a line
// on its input; then stops the worker, prints each box it showed as "box CAPTION:
// TEXT" and ends with "ended".
//
//   worker_probe GROUP PORT SOURCE IFINDEX

#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"
#include "ui/Application.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    TApplication application(argc, argv);
    Application->Initialize();
    BoxRecorder boxes;
    RowButtons row;
    row.Join.setEnabled(true); // idle until the worker shows it joined
    row.Leave.setEnabled(false);
    QPointer<TMC_Thread> worker
        = StartWorker(new TMC_Thread(true), {argv[1], argv[2], argv[3], std::stoi(argv[4])}, row);

    if (WaitUntil([&] { return worker.isNull() || row.Active(); }, std::chrono::seconds(20)) && worker) {
        std::puts("joined");
        std::fflush(stdout);
        std::string go;
        std::getline(std::cin, go);
        worker->Terminate();
    }
    TThread::TerminateAllAndWait(std::chrono::seconds(10));
    for (const MessageBoxRequest& box : boxes.Boxes())
        std::printf(
            "box %s: %s\n", box.Caption.c_str(), QString::fromStdString(box.Text).simplified().toUtf8().constData());
    std::puts("ended");
    return 0;
}

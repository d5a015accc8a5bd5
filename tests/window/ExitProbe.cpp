// Velmira's own entry steps with three rows joined on loopback, then File > Exit:
// prints "joined" once every row holds its channel. Arguments: source, then a
// group and a port for each row.

#include "support/Kernel.h"
#include "ui/Main_Form.h"

#include "platform/Application.h"

#include <QTimer>

#include <net/if.h>

#include <cstdio>

int main(int argc, char** argv)
{
    // Eight counts the program name, the source and three pairs of group and port: 1 + 1 + 6.
    if (argc != 8)
        return 2;
    TApplication application(argc, argv);
    Application->Initialize();
    Application->CreateForm(MainForm);

    const int loopback = static_cast<int>(if_nametoindex("lo"));
    const QString source = argv[1];
    // The columns are group address, port, source and interface index. The loop below fills them
    // by position, so the order must stay.
    TEdit* edits[3][4] = {{MainForm->Group1_MC_Address_Edit, MainForm->Group1_MC_Port_Edit,
                              MainForm->Group1_SRC_Address_Edit, MainForm->Group1_IFNUM_Edit},
        {MainForm->Group2_MC_Address_Edit, MainForm->Group2_MC_Port_Edit, MainForm->Group2_SRC_Address_Edit,
            MainForm->Group2_IFNUM_Edit},
        {MainForm->Group3_MC_Address_Edit, MainForm->Group3_MC_Port_Edit, MainForm->Group3_SRC_Address_Edit,
            MainForm->Group3_IFNUM_Edit}};
    for (int row = 0; row < 3; ++row) {
        // Row 0 takes arguments 2 and 3, and row 2 takes 6 and 7.
        edits[row][0]->setText(argv[2 + 2 * row]);
        edits[row][1]->setText(argv[3 + 2 * row]);
        edits[row][2]->setText(source);
        edits[row][3]->setText(QString::number(loopback));
    }
    MainForm->Group1_Join_Button->click();
    MainForm->Group2_Join_Button->click();
    MainForm->Group3_Join_Button->click();

    QTimer poll;
    // One row that is not joined yet ends the tick, and the next tick checks all three again. So
    // "joined" needs all three to pass in the same tick.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (int row = 0; row < 3; ++row)
            if (IncludeCount(loopback, argv[2 + 2 * row], argv[1]) != 1)
                return;
        // Stopped before Exit is triggered, so no later tick can print "joined" again.
        poll.stop();
        std::puts("joined");
        // Output to a pipe is buffered in blocks, so without the flush a reader would not see the
        // line yet.
        std::fflush(stdout);
        MainForm->File1->trigger();
    });
    poll.start(5);
    Application->Run();
    return 0;
}

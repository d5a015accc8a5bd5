/*
 * Copies channel requests into the form's edit boxes, row by row, and starts nothing.
 */
#include "TypedChannels.h"

#include "Main_Form.h"

void TypeIntoRows(TMainForm& form, const std::vector<ChannelRequest>& channels)
{
    const auto rows = form.Rows();
    // Ends with the shorter list: two channels fill CH1 and CH2 and leave CH3 untouched.
    for (size_t index = 0; index < channels.size() && index < rows.size(); ++index) {
        rows[index].Address->setText(QString::fromStdString(channels[index].Group));
        rows[index].Port->setText(QString::fromStdString(channels[index].Port));
        rows[index].Source->setText(QString::fromStdString(channels[index].Source));
        rows[index].Ifnum->setText(QString::number(channels[index].InterfaceIndex));
    }
}

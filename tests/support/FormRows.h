#pragma once

#include "ui/Main_Form.h"

#include <string>
#include <vector>

// One channel row of the window, as a person sees it.
struct FormRow {
    TEdit* Address;
    TEdit* Port;
    TEdit* Source;
    TEdit* Ifnum;
    TButton* Join;
    TButton* Leave;

    bool Active() const { return !Join->isEnabled() && Leave->isEnabled(); }
    bool Idle() const { return Join->isEnabled() && !Leave->isEnabled(); }
    void Fill(const std::string& group, const std::string& port, const std::string& source, int ifnum) const
    {
        Address->setText(QString::fromStdString(group));
        Port->setText(QString::fromStdString(port));
        Source->setText(QString::fromStdString(source));
        Ifnum->setText(QString::number(ifnum));
    }
};

inline std::vector<FormRow> FormRows(TMainForm& form)
{
    return {{form.Group1_MC_Address_Edit, form.Group1_MC_Port_Edit, form.Group1_SRC_Address_Edit,
                form.Group1_IFNUM_Edit, form.Group1_Join_Button, form.Group1_Leave_Button},
        {form.Group2_MC_Address_Edit, form.Group2_MC_Port_Edit, form.Group2_SRC_Address_Edit, form.Group2_IFNUM_Edit,
            form.Group2_Join_Button, form.Group2_Leave_Button},
        {form.Group3_MC_Address_Edit, form.Group3_MC_Port_Edit, form.Group3_SRC_Address_Edit, form.Group3_IFNUM_Edit,
            form.Group3_Join_Button, form.Group3_Leave_Button}};
}

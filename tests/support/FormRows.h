/*
 * Lets tests fill in the window's channel rows and read their state from the Join and Leave
 * buttons.
 */
#pragma once

#include "ui/Main_Form.h"

#include <string>
#include <vector>

// One channel row of the window, as a person sees it.
struct FormRow : TMainForm::Row {
    // Active and Idle are not opposites: with both buttons enabled or both disabled, a row is
    // neither, so test the one you mean.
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
    std::vector<FormRow> rows;
    for (const TMainForm::Row& row : form.Rows())
        rows.push_back({row});
    return rows;
}

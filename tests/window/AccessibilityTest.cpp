// What a screen reader finds in the window: every field and button named by its
// row and column.

#include "ui/Main_Form.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The names in the order the walk meets them, with repeats kept so that a name given twice shows
// up.
struct Heard {
    std::vector<std::string> Fields;
    std::vector<std::string> Buttons;
};

// Walks the accessibility tree below node as an assistive tool does.
void listen(QAccessibleInterface* node, Heard& heard)
{
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        // A missing child is passed over before its name and role are read.
        if (!child)
            continue;
        const std::string name = child->text(QAccessible::Name).toStdString();
        if (child->role() == QAccessible::EditableText)
            heard.Fields.push_back(name);
        if (child->role() == QAccessible::PushButton)
            heard.Buttons.push_back(name);
        // Goes down whatever the child's role, so fields and buttons nested in containers are
        // reached too. The recursion ends at nodes without children.
        listen(child, heard);
    }
}

TEST(Accessibility, EveryFieldAndButtonIsNamedByItsRowAndColumn)
{
    TMainForm form;
    form.show();
    Heard heard;
    listen(QAccessible::queryAccessibleInterface(&form), heard);

    // Multisets leave the order of the tree out of the comparison but still fail on a repeated,
    // missing or extra name: three rows of four fields make 12, and three rows of two buttons make
    // 6.
    const std::multiset<std::string> fields(heard.Fields.begin(), heard.Fields.end());
    const std::multiset<std::string> buttons(heard.Buttons.begin(), heard.Buttons.end());
    EXPECT_EQ(fields,
        (std::multiset<std::string>{"CH1 MultiCast Address", "CH1 MultiCast Port", "CH1 Source Address", "CH1 IF-ID",
            "CH2 MultiCast Address", "CH2 MultiCast Port", "CH2 Source Address", "CH2 IF-ID", "CH3 MultiCast Address",
            "CH3 MultiCast Port", "CH3 Source Address", "CH3 IF-ID"}));
    EXPECT_EQ(buttons,
        (std::multiset<std::string>{"CH1 Join", "CH1 Leave", "CH2 Join", "CH2 Leave", "CH3 Join", "CH3 Leave"}));

    // The names are heard, not seen.
    for (const TMainForm::Row& row : form.Rows()) {
        // The accessible name must not leak into what is shown: the field stays empty, and the
        // button heard as "CH1 Join" still reads "Join".
        EXPECT_TRUE(row.Address->text().isEmpty());
        EXPECT_EQ(row.Join->text(), "Join");
        EXPECT_EQ(row.Leave->text(), "Leave");
    }
}

TEST(Accessibility, EachColumnHeadingLabelsTheFieldBelowIt)
{
    TMainForm form;
    // The headings are paired with the fields of the first row only.
    const std::pair<QLabel*, QWidget*> headings[]
        = {{form.Label1, form.Group1_MC_Address_Edit}, {form.Label2, form.Group1_MC_Port_Edit},
            {form.Label3, form.Group1_SRC_Address_Edit}, {form.Label4, form.Group1_IFNUM_Edit}};
    for (const auto& [label, field] : headings) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->buddy(), field);
        std::vector<QObject*> labelledBy;
        // Asks from the field's side, the way a screen reader arrives, while buddy() above asks
        // from the label's side.
        for (const auto& [other, relation] :
            QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label))
            labelledBy.push_back(other->object());
        // Exactly one label may name the field, so a second one fails as well as none.
        EXPECT_EQ(labelledBy, std::vector<QObject*>{label});
    }
}

} // namespace

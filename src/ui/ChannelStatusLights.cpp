#include "ChannelStatusLights.h"

#include "host/Links.h"

#include <QEvent>

#include <algorithm>

ChannelStatusLights::ChannelStatusLights(
    QObject* parent, const ChannelStatusBoard& rows, const Labels& rowLabels, const IfnumEdits& ifnumEdits)
    : QObject(parent)
    , rows_(rows)
{
    const QString interfaces = InterfaceListText();
    for (size_t row = 0; row < lights_.size(); ++row) {
        // In the free strip left of the label, centred on its line.
        const TLabel* label = rowLabels[row];
        StatusLight* light = new StatusLight(label->text(), label->parentWidget());
        const QRect place = label->geometry();
        light->move(place.left() - light->width() - 4, place.center().y() - light->height() / 2 + 1);
        light->show();
        light->installEventFilter(this);
        lights_[row] = light;
        ifnumEdits[row]->installEventFilter(this);
        showInterfaces(ifnumEdits[row], interfaces);
    }
    connect(&rows_, &ChannelStatusBoard::Refreshed, this, &ChannelStatusLights::showAll);
}

void ChannelStatusLights::showAll()
{
    for (size_t row = 0; row < lights_.size(); ++row)
        lights_[row]->Show(rows_.Status(static_cast<int>(row)));
}

bool ChannelStatusLights::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && std::find(lights_.begin(), lights_.end(), watched) != lights_.end()) {
        if (OnDoubleClick)
            OnDoubleClick();
        return true;
    }
    // Read afresh on every hover and whenever the field takes focus, so an
    // interface added a moment ago is there for the mouse and the screen reader.
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::FocusIn)
        if (auto* edit = qobject_cast<TEdit*>(watched))
            showInterfaces(edit, InterfaceListText());
    return QObject::eventFilter(watched, event);
}

void ChannelStatusLights::showInterfaces(TEdit* edit, const QString& interfaces)
{
    edit->setToolTip(PlainToolTip(interfaces));
    // Screen readers get the text itself; the tooltip's markup is for the eye.
    edit->setAccessibleDescription(interfaces);
}

QString InterfaceListText()
{
    QString text = QStringLiteral("Interfaces (IF-ID: name, state):");
    for (const LinkState& link : ListLinks())
        text += QStringLiteral("\n%1: %2, %3")
                    .arg(link.Index)
                    .arg(QString::fromStdString(link.Name), link.Up ? QStringLiteral("up") : QStringLiteral("down"));
    return text;
}

#pragma once

#include "engine/ChannelStatus.h"

#include <QColor>
#include <QWidget>

// The round light left of a row's label: grey idle or setting up, amber joined and
// quiet, green while datagrams arrive, red when the kernel no longer holds the
// channel or the link cannot announce its source, and while a failed set-up's box
// is open. Its tooltip and accessible
// description are the row's status sentence, so a screen reader says the state
// word first.
class StatusLight : public QWidget {
public:
    static constexpr int Diameter = 10;

    // rowName: "CH1", "CH2" or "CH3".
    StatusLight(const QString& rowName, QWidget* parent);

    void Show(const ChannelStatus& status);
    QColor Colour() const { return colour_; }

    static QColor ColourOf(ChannelState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// Text as a tooltip shows it, never read as markup.
QString PlainToolTip(const QString& text);

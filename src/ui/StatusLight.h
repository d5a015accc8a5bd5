#pragma once

#include "engine/ChannelStatus.h"

#include <QColor>
#include <QWidget>

// The round light left of a row's label: grey idle or setting up, amber joined and
// quiet, green while datagrams arrive, red when the kernel no longer holds the
// channel, and while a failed set-up's box is open. A dark bar across it warns,
// without colour, that the link speaks MLDv1 and so cannot announce the channel's
// source. While loss was seen in the last seconds (in the network or by this
// host) a notch is cut from its upper right, so "Receiving with loss" is told
// apart from a whole channel without colour; "Receiving with errors" (errors in
// the payload that are not loss) splits it with an upright slit instead, which the
// MLDv1 bar does not hide. Its tooltip and accessible
// description are the row's status sentence, so a screen reader says the state
// word first. Screen readers hear it as an image, never as a Tab stop.
class StatusLight : public QWidget {
    Q_OBJECT

public:
    static constexpr int Diameter = 10;

    // rowName: "CH1", "CH2" or "CH3".
    StatusLight(const QString& rowName, QWidget* parent);

    void Show(const ChannelStatus& status);
    QColor Colour() const { return colour_; }
    bool Warns() const { return warns_; }
    bool MarksLoss() const { return marksLoss_; }
    bool MarksErrors() const { return marksErrors_; }

    static QColor ColourOf(ChannelState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
    bool warns_ = false;
    bool marksLoss_ = false;
    bool marksErrors_ = false;
};

// Text as a tooltip shows it, never read as markup: lines of about 72 characters
// broken only at spaces, so an address is never split.
QString PlainToolTip(const QString& text);

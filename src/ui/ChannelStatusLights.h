#pragma once

#include "Controls.h"
#include "StatusLight.h"
#include "engine/ChannelStatusBoard.h"

#include <QObject>

#include <array>
#include <functional>

// A light left of each row's label, showing the row's status as soon as it
// changes, and the host's interfaces on the IF-ID fields' tooltips.
class ChannelStatusLights : public QObject {
public:
    using Labels = std::array<TLabel*, ChannelRowCount>;
    using IfnumEdits = std::array<TEdit*, ChannelRowCount>;

    ChannelStatusLights(
        QObject* parent, const ChannelStatusBoard& rows, const Labels& rowLabels, const IfnumEdits& ifnumEdits);

    StatusLight* Light(int row) const { return lights_.at(static_cast<size_t>(row)); }

    // Runs when a light is double-clicked.
    std::function<void()> OnDoubleClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAll();
    static void showInterfaces(TEdit* edit, const QString& interfaces);

    const ChannelStatusBoard& rows_;
    std::array<StatusLight*, ChannelRowCount> lights_{};
};

// The host's interfaces, one a line: index, name, up or down.
QString InterfaceListText();

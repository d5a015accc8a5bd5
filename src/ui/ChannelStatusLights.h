#pragma once

#include "StatusLight.h"
#include "engine/ChannelStatusBoard.h"
#include "platform/Controls.h"

#include <QObject>

#include <array>

class TMC_Thread;

// The window's status: the board of its rows, a light left of each row's label,
// and the host's interfaces on the IF-ID fields' tooltips.
class ChannelStatusLights : public QObject {
public:
    using Labels = std::array<TLabel*, ChannelStatusBoard::RowCount>;
    using IfnumEdits = std::array<TEdit*, ChannelStatusBoard::RowCount>;

    ChannelStatusLights(QObject* parent, const Labels& rowLabels, const IfnumEdits& ifnumEdits);

    // Join started the row's worker; Leave let it go. Rows 0 to RowCount - 1.
    void Watch(int row, TMC_Thread* worker);
    void Release(int row);

    ChannelStatusBoard& Board() { return board_; }
    StatusLight* Light(int row) const { return lights_.at(static_cast<size_t>(row)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showAll();
    static void showInterfaces(TEdit* edit, const QString& interfaces);

    ChannelStatusBoard board_;
    std::array<StatusLight*, ChannelStatusBoard::RowCount> lights_{};
};

// The host's interfaces, one a line: index, name, up or down.
QString InterfaceListText();

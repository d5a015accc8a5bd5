#pragma once

#include "stream/TsFigures.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <optional>
#include <vector>

// The programs and elementary streams a row's MPEG-TS announces, one line a stream
// (a program that names none has a line of its own): the program's number, PMT PID
// and PCR PID, the stream's PID, stream_type and mean rate since Join.
class ServicesTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ProgramColumn, PmtPidColumn, PcrPidColumn, PidColumn, TypeColumn, RateColumn, ColumnCount };

    explicit ServicesTableModel(QObject* parent = nullptr);

    // While the programs and streams stay the same only the cells change, so a
    // selection holds while the rates move on.
    void Show(const TsServices& services);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // Indices into services_'s arrays.
    struct Line {
        size_t Program = 0;
        std::optional<size_t> Stream; // none for a program that names no stream
    };

    QString text(const Line& line, int column) const;
    void makeLines();

    TsServices services_;
    std::vector<Line> lines_;
};

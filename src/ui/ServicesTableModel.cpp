/*
 * Turns a set of transport stream services into a flat, read-only table. Show() compares the new
 * set with the held one and either does nothing, announces changed cells, or resets the model and
 * has makeLines() rebuild the lines. A line holds only indices into services_, and text() looks up
 * and formats the values when a view asks. Lines and services_ must therefore always change
 * together, unless sameLines() finds the listing unchanged.
 */
#include "ui/ServicesTableModel.h"

#include "engine/Services.h"

namespace {

// A program with this PCR PID has no PCR, and its cell reads "none".
constexpr uint16_t noPcrPid = 0x1FFF;

// As analysers write a PID: decimal, and the hex of the tables.
QString pidText(uint16_t pid)
{
    // 256 becomes "256 (0x0100)". Only the digits are put in upper case, so the prefix keeps its
    // small x.
    return QStringLiteral("%1 (0x%2)")
        .arg(QString::number(pid), QString::number(pid, 16).toUpper().rightJustified(4, u'0'));
}

// The stream_types seen on IPTV and contribution links (ISO/IEC 13818-1, ATSC, SCTE).
const char* typeName(uint8_t type)
{
    // Null for a type not listed; typeText() then shows the hex alone.
    switch (type) {
    case 0x01:
        return "MPEG-1 video";
    case 0x02:
        return "MPEG-2 video";
    case 0x03:
        return "MPEG-1 audio";
    case 0x04:
        return "MPEG-2 audio";
    case 0x05:
        return "private sections";
    case 0x06:
        return "PES private data";
    case 0x0F:
        return "AAC audio";
    case 0x11:
        return "AAC LATM audio";
    case 0x15:
        return "metadata";
    case 0x1B:
        return "H.264 video";
    case 0x24:
        return "HEVC video";
    case 0x81:
        return "AC-3 audio";
    case 0x86:
        return "SCTE-35";
    case 0x87:
        return "E-AC-3 audio";
    default:
        return nullptr;
    }
}

QString typeText(uint8_t type)
{
    // 0x1B gives "0x1B (H.264 video)", while an unlisted 0x42 gives just "0x42".
    const QString hex = QStringLiteral("0x%1").arg(QString::number(type, 16).toUpper().rightJustified(2, u'0'));
    const char* name = typeName(type);
    return name ? QStringLiteral("%1 (%2)").arg(hex, QLatin1String(name)) : hex;
}

QString rateText(double bitsPerSecond)
{
    // 3456000 reads "3.46 Mbit/s" and 64000 reads "64.0 kbit/s"; exactly one million already
    // counts as Mbit.
    if (bitsPerSecond >= 1e6)
        return QStringLiteral("%1 Mbit/s").arg(bitsPerSecond / 1e6, 0, 'f', 2);
    return QStringLiteral("%1 kbit/s").arg(bitsPerSecond / 1e3, 0, 'f', 1);
}

// Whether two sets of services list the same programs and streams, whatever their rates.
bool sameLines(const TsServices& one, const TsServices& other)
{
    // Order counts: the same programs in another order are a different listing. Show() keeps the
    // old lines when this returns true, so whatever decides which lines exist has to be compared
    // here.
    const auto programs = ProgramsOf(one);
    const auto others = ProgramsOf(other);
    if (programs.size() != others.size())
        return false;
    for (size_t index = 0; index < programs.size(); ++index) {
        const TsServices::Program& a = programs[index];
        const TsServices::Program& b = others[index];
        const auto streams = StreamsOf(one, a);
        const auto otherStreams = StreamsOf(other, b);
        if (a.Number != b.Number || a.PmtPid != b.PmtPid || a.PcrPid != b.PcrPid
            || streams.size() != otherStreams.size())
            return false;
        for (size_t at = 0; at < streams.size(); ++at)
            if (streams[at].Pid != otherStreams[at].Pid || streams[at].Type != otherStreams[at].Type)
                return false;
    }
    return true;
}

} // namespace

ServicesTableModel::ServicesTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void ServicesTableModel::Show(const TsServices& services)
{
    if (services == services_)
        return;
    if (sameLines(services, services_)) {
        // lines_ stays as it is, which works because it holds indices and not pointers into the
        // replaced data.
        services_ = services;
        emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
        return;
    }
    // Views must hear of the reset before the data moves, and may read again only after
    // endResetModel(). They lose their selection, which is why this path is kept for changed
    // listings.
    beginResetModel();
    services_ = services;
    makeLines();
    endResetModel();
}

void ServicesTableModel::makeLines()
{
    lines_.clear();
    const auto programs = ProgramsOf(services_);
    for (size_t program = 0; program < programs.size(); ++program) {
        const auto streams = StreamsOf(services_, programs[program]);
        // Keeps a program without streams visible, with its stream cells blank.
        if (streams.empty())
            lines_.push_back({program, std::nullopt});
        // Taken by reference, because the stream's address less the start of services_.Streams
        // gives its index: the third element gives 2. A copy would have an unrelated address.
        for (const TsServices::Stream& stream : streams)
            lines_.push_back({program, static_cast<size_t>(&stream - services_.Streams.data())});
    }
}

int ServicesTableModel::rowCount(const QModelIndex& parent) const
{
    // Cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int ServicesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ServicesTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return text(lines_.at(static_cast<size_t>(index.row())), index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == TypeColumn ? Qt::AlignLeft : Qt::AlignRight));
    return {};
}

QVariant ServicesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    // In the order of Column, which picks the title by its number; a new column needs its title at
    // the same place.
    static const char* const titles[ColumnCount] = {"Program", "PMT PID", "PCR PID", "PID", "Stream type", "Rate"};
    return QString::fromLatin1(titles[section]);
}

QString ServicesTableModel::text(const Line& line, int column) const
{
    const TsServices::Program& program = services_.Programs[line.Program];
    // Null for a program without streams, so the PID, type and rate cells below stay empty.
    const TsServices::Stream* stream = line.Stream ? &services_.Streams[*line.Stream] : nullptr;
    switch (column) {
    case ProgramColumn:
        return QString::number(program.Number);
    case PmtPidColumn:
        return pidText(program.PmtPid);
    case PcrPidColumn:
        return program.PcrPid == noPcrPid ? QStringLiteral("none") : pidText(program.PcrPid);
    case PidColumn:
        return stream ? pidText(stream->Pid) : QString();
    case TypeColumn:
        return stream ? typeText(stream->Type) : QString();
    case RateColumn:
        // Worked out on each request from services_, so new rates need no rebuilt lines.
        return stream ? rateText(MeanBitRate(services_, *stream)) : QString();
    default:
        return {};
    }
}

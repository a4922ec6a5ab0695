/*
 * Presents a filtered, sortable view of the database's tracks as a table in which each row stores
 * only a track index. The Fill methods rebuild that index list from a media kind, a playlist or a
 * case-folded text search, and return the summed sizes. Ticks live on the tracks, so each tick
 * change repaints all rows. Sorting reorders the indices using keys taken once per row, and moves
 * persistent indexes along with their tracks.
 */
#include "TrackModel.h"

#include "iPodMusic.h"

#include <QColor>
#include <algorithm>

namespace {

inline ushort UpperCode(ushort c) {
    // Only ASCII a to z are raised by 32; every other code unit, accented letters included, passes
    // through unchanged.
    return c >= 'a' && c <= 'z' ? ushort(c - 32) : c;
}

// Whether upper (already folded) holds pattern (folded) anywhere.
bool ContainsFolded(const QString& text, const QString& pattern) {
    const qsizetype n = text.size();
    const qsizetype m = pattern.size();
    // An empty pattern matches every text, so an empty search lists every track.
    if (m == 0) return true;
    if (m > n) return false;
    const QChar* t = text.constData();
    const QChar* p = pattern.constData();
    const ushort first = p[0].unicode();
    // A plain scan: each start position whose folded first unit matches is then checked unit by
    // unit. The text is folded as it is read, and the pattern must already be folded.
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (UpperCode(t[i].unicode()) != first) continue;
        qsizetype j = 1;
        while (j < m && UpperCode(t[i + j].unicode()) == p[j].unicode())
            ++j;
        if (j == m) return true;
    }
    return false;
}

} // namespace

TTrackModel::TTrackModel(QObject* parent) : QAbstractTableModel(parent) {}

QString TTrackModel::UpperAscii(const QString& text) {
    QString upper = text;
    for (QChar& c : upper)
        c = QChar(UpperCode(c.unicode()));
    return upper;
}

void TTrackModel::SetDatabase(TIpodMusicDb* db) {
    beginResetModel();
    FDb = db;
    FRows.clear();
    FById.clear();
    // The id table belongs to the old database and is rebuilt on its next use.
    FByIdBuilt = false;
    endResetModel();
}

void TTrackModel::SetRows(std::vector<int>&& rows) {
    beginResetModel();
    // A full reset, so views drop their selection with each refill.
    FRows = std::move(rows);
    endResetModel();
}

void TTrackModel::Clear() {
    SetRows({});
}

qint64 TTrackModel::FillKind(int mediaKind) {
    std::vector<int> rows;
    qint64 bytes = 0;
    if (FDb) {
        const TTrackList& tracks = FDb->Tracks;
        rows.reserve(size_t(tracks.Count()));
        for (int i = 0; i < tracks.Count(); ++i) {
            const TTrackItem& t = tracks[i];
            // Rows keep database order, and the sizes of matching tracks are summed as they are
            // found.
            if (t.MediaKind == mediaKind) {
                rows.push_back(i);
                bytes += t.Size;
            }
        }
    }
    SetRows(std::move(rows));
    return bytes;
}

const QHash<qint64, int>& TTrackModel::TracksById() {
    if (!FByIdBuilt && FDb) {
        // Built once per database, on the first playlist shown.
        FById = FDb->Tracks.FirstIndexById();
        FByIdBuilt = true;
    }
    return FById;
}

qint64 TTrackModel::FillPlaylist(int playlist) {
    std::vector<int> rows;
    qint64 bytes = 0;
    if (FDb && playlist >= 0 && playlist < FDb->Playlists.Count()) {
        const QHash<qint64, int>& byId = TracksById();
        const TPlayListItem& list = FDb->Playlists.Items(playlist);
        rows.reserve(size_t(list.TrackIds.size()));
        for (qint64 id : list.TrackIds) {
            const auto found = byId.constFind(id);
            // Ids with no track are skipped. An id listed twice gives two rows and counts its size
            // twice.
            if (found == byId.constEnd()) continue;
            rows.push_back(*found);
            bytes += FDb->Tracks[*found].Size;
        }
    }
    SetRows(std::move(rows));
    return bytes;
}

qint64 TTrackModel::FillSearch(const QString& text) {
    std::vector<int> rows;
    qint64 bytes = 0;
    if (FDb) {
        // The pattern is folded once, while each track's title, artist and album are folded
        // character by character during the match.
        const QString pattern = UpperAscii(text);
        const TTrackList& tracks = FDb->Tracks;
        for (int i = 0; i < tracks.Count(); ++i) {
            const TTrackItem& t = tracks[i];
            if (ContainsFolded(t.Title, pattern) || ContainsFolded(t.Artist, pattern) ||
                ContainsFolded(t.Album, pattern)) {
                rows.push_back(i);
                bytes += t.Size;
            }
        }
    }
    SetRows(std::move(rows));
    return bytes;
}

bool TTrackModel::RowChecked(int row) const {
    // The tick is read from the track, not the row, so rows holding the same track always agree.
    return FDb && FDb->Tracks[TrackAt(row)].Checked;
}

bool TTrackModel::SetRowChecked(int row, bool checked) {
    // Returns false without a database, for a row out of range, or when the tick is already in the
    // wanted state, so a no-op sends no signal.
    if (!FDb || row < 0 || row >= Rows() || RowChecked(row) == checked) return false;
    if (checked)
        FDb->Tracks.CheckItem(TrackAt(row));
    else
        FDb->Tracks.UncheckItem(TrackAt(row));
    // A track listed twice shows its tick on both rows.
    RowsChanged();
    // Only this per-row path emits RowCheckChanged; the bulk actions below only repaint.
    Q_EMIT RowCheckChanged();
    return true;
}

void TTrackModel::CheckRows(const std::vector<int>& rows, bool checked) {
    if (!FDb) return;
    for (int row : rows) {
        // Out-of-range rows are skipped, and a row listed twice simply sets the same state twice.
        if (row < 0 || row >= Rows()) continue;
        if (checked)
            FDb->Tracks.CheckItem(TrackAt(row));
        else
            FDb->Tracks.UncheckItem(TrackAt(row));
    }
    RowsChanged();
}

void TTrackModel::CheckAll(bool checked) {
    if (!FDb || FRows.empty()) return;
    TTrackList& tracks = FDb->Tracks;
    // Works on the shown rows only, not the whole library.
    for (int track : FRows) {
        if (checked)
            tracks.CheckItem(track);
        else
            tracks.UncheckItem(track);
    }
    RowsChanged();
}

void TTrackModel::Invert() {
    if (!FDb || FRows.empty()) return;
    TTrackList& tracks = FDb->Tracks;
    // Every row flips from the state it had before the menu was used, so a track
    // listed twice ends as both its rows say, not flipped back by its second row.
    std::vector<char> wasChecked(FRows.size());
    // For example, a track on rows 1 and 4 that starts unticked is read as unticked for both rows,
    // so both rows tick it and it stays ticked.
    for (size_t r = 0; r < FRows.size(); ++r)
        wasChecked[r] = tracks[FRows[r]].Checked;
    for (size_t r = 0; r < FRows.size(); ++r) {
        if (wasChecked[r])
            tracks.UncheckItem(FRows[r]);
        else
            tracks.CheckItem(FRows[r]);
    }
    RowsChanged();
}

void TTrackModel::UncheckLibrary() {
    if (!FDb) return;
    TTrackList& tracks = FDb->Tracks;
    // Unticks every track of the database, shown or not; only the shown rows need a repaint.
    for (int i = 0; i < tracks.Count(); ++i)
        tracks.UncheckItem(i);
    RowsChanged();
}

void TTrackModel::RowsChanged() {
    // Sends one signal covering every shown cell instead of finding the rows of each changed
    // track.
    if (!FRows.empty()) Q_EMIT dataChanged(index(0, 0), index(Rows() - 1, ColCount - 1));
}

void TTrackModel::TrackChanged(int track) {
    // The track is not used: it may sit on any number of rows, so all rows are repainted.
    Q_UNUSED(track);
    RowsChanged();
}

void TTrackModel::sort(int column, Qt::SortOrder order) {
    if (!FDb || FRows.size() < 2) return;
    const TTrackList& tracks = FDb->Tracks;
    // Sizes and durations are unsigned: compared as numbers, never by a difference
    // that could wrap around.
    auto number = [&](int track) -> qint64 {
        const TTrackItem& t = tracks[track];
        // Reached only for ColState, ColTime and ColSize, as chosen by numeric below; the default
        // case serves ColSize.
        switch (column) {
        case ColState:
            return t.CopyState;
        case ColTime:
            return t.Duration;
        default:
            return t.Size;
        }
    };
    auto text = [&](int track) -> const QString& {
        const TTrackItem& t = tracks[track];
        switch (column) {
        case ColArtist:
            return t.Artist;
        case ColAlbum:
            return t.Album;
        case ColGenre:
            return t.Genre;
        default:
            return t.Title;
        }
    };
    const bool numeric = column == ColState || column == ColTime || column == ColSize;
    const bool descending = order == Qt::DescendingOrder;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // oldRowAt[i]: the row that comes to position i.
    std::vector<int> oldRowAt(FRows.size());
    if (numeric) {
        // Keys taken once, so the comparisons touch no track.
        std::vector<std::pair<qint64, int>> keyed;
        keyed.reserve(FRows.size());
        for (size_t row = 0; row < FRows.size(); ++row)
            keyed.emplace_back(number(FRows[row]), int(row));
        // A strict comparison in either direction lets stable_sort keep equal keys in their
        // current order, whether ascending or descending.
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
            return descending ? a.first > b.first : a.first < b.first;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            oldRowAt[i] = keyed[i].second;
    } else {
        // Folded once per row: then comparing is a plain code-unit comparison, letters A
        // to Z without regard to case, every other character by its code.
        std::vector<std::pair<QString, int>> keyed;
        keyed.reserve(FRows.size());
        for (size_t row = 0; row < FRows.size(); ++row)
            keyed.emplace_back(UpperAscii(text(FRows[row])), int(row));
        std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
            const int c = QStringView(a.first).compare(QStringView(b.first), Qt::CaseSensitive);
            return descending ? c > 0 : c < 0;
        });
        for (size_t i = 0; i < keyed.size(); ++i)
            oldRowAt[i] = keyed[i].second;
    }
    // The rows move with their tracks; the selection and the focused row follow them.
    std::vector<int> newRowOf(FRows.size());
    std::vector<int> sorted(FRows.size());
    for (size_t i = 0; i < oldRowAt.size(); ++i) {
        // Example: rows holding tracks 7, 3 and 9 with sizes 30, 10 and 20, sorted ascending, give
        // oldRowAt 1, 2, 0, sorted 3, 9, 7 and newRowOf 2, 0, 1. Whatever was on row 0 moves to
        // row 2.
        sorted[i] = FRows[size_t(oldRowAt[i])];
        newRowOf[size_t(oldRowAt[i])] = int(i);
    }
    FRows = std::move(sorted);
    // The persistent indexes are remapped between the two layout signals. An index on a row past
    // the list becomes invalid.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.append(index.isValid() && index.row() < int(newRowOf.size())
                         ? this->index(newRowOf[size_t(index.row())], index.column())
                         : QModelIndex());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TTrackModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Rows();
}

int TTrackModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColCount;
}

int TTrackModel::StateIcon(int row) const {
    if (!FDb) return -1;
    const int track = TrackAt(row);
    // The track being previewed shows the playing icon whatever its copy state. Copy states
    // outside 0 to 2 show no icon.
    if (track == FDb->PreviewIndex) return 3;
    const int state = FDb->Tracks[track].CopyState;
    return state >= 0 && state <= 2 ? state : -1;
}

QString TTrackModel::CellText(int row, int column) const {
    if (!FDb || row < 0 || row >= Rows()) return {};
    const TTrackItem& t = FDb->Tracks[TrackAt(row)];
    switch (column) {
    case ColName:
        return t.Title;
    case ColTime:
        return t.DurationText;
    case ColArtist:
        return t.Artist;
    case ColAlbum:
        return t.Album;
    case ColGenre:
        return t.Genre;
    case ColSize:
        return t.SizeText;
    default:
        return {};
    }
}

QVariant TTrackModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !FDb || index.row() >= Rows()) return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Screen readers get the state column's icon as a word, indexed by StateIcon's values 0 to
        // 3. Other columns read out their shown text.
        if (column == ColState && role == Qt::AccessibleTextRole) {
            static const char* const States[] = {"Failed", "Transferred", "Already there", "Playing"};
            const int icon = StateIcon(row);
            return icon < 0 ? QString() : QString::fromLatin1(States[icon]);
        }
        return CellText(row, column);
    case Qt::CheckStateRole:
        if (column == ColName) return RowChecked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        return int((column == ColTime || column == ColSize ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // Row shading is set by the model, so it follows the row position rather than the track
        // after sorting.
        return row % 2 == 0 ? QColor(241, 245, 250) : QColor(Qt::white);
    default:
        return {};
    }
}

bool TTrackModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ColName) return false;
    // Any value other than Qt::Checked, partly checked included, unticks the row.
    return SetRowChecked(index.row(), value.toInt() == Qt::Checked);
}

Qt::ItemFlags TTrackModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Cells are selectable but never editable, and only the name column is checkable.
    if (index.column() == ColName) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant TTrackModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The state column has an empty caption; screen readers get "Status" instead.
    static const char* const Captions[] = {"", "Name", "Time", "Artist", "Album", "Genre", "Size"};
    if (role == Qt::DisplayRole && section >= 0 && section < ColCount)
        return QString::fromLatin1(Captions[section]);
    if (role == Qt::AccessibleTextRole && section == ColState) return QStringLiteral("Status");
    if (role == Qt::TextAlignmentRole)
        return int((section == ColTime || section == ColSize ? Qt::AlignRight : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    return {};
}

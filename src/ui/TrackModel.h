#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <vector>

class TIpodMusicDb;

// Columns of the track list.
enum TTrackColumn { ColState = 0, ColName, ColTime, ColArtist, ColAlbum, ColGenre, ColSize, ColCount };

// The music window's track list: each row holds the index of a track in the database's
// track list, nothing more; every text is read from the track when it is shown, so the
// list stays light with tens of thousands of rows. A row's tick is its track's tick.
class TTrackModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTrackModel(QObject* parent = nullptr);

    // The database the rows point into (none: no rows).
    void SetDatabase(TIpodMusicDb* db);
    TIpodMusicDb* Database() const { return FDb; }
    // Replaces the rows: the tracks of a media kind (0 to 3), of a playlist, or the
    // tracks that a search finds. Each returns the sum of the rows' sizes.
    qint64 FillKind(int mediaKind);
    qint64 FillPlaylist(int playlist);
    qint64 FillSearch(const QString& text);
    void Clear();

    int TrackAt(int row) const { return FRows[size_t(row)]; }
    int Rows() const { return int(FRows.size()); }
    bool RowChecked(int row) const;
    // Ticks or unticks a row's track (keeping the library's totals); false when nothing changed.
    bool SetRowChecked(int row, bool checked);
    // Row actions of the check menu; each reports whether anything changed.
    void CheckRows(const std::vector<int>& rows, bool checked);
    void CheckAll(bool checked);
    void Invert();
    // Unticks every track of the library.
    void UncheckLibrary();
    // Repaints the rows of a track (its state or tick changed).
    void TrackChanged(int track);
    void RowsChanged();

    // The list in the order of a column; stable, so equal keys keep their order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text of a cell as it is shown.
    QString CellText(int row, int column) const;
    // The status icon of a row: -1 none, 0 failed, 1 copied, 2 already there, 3 playing.
    int StateIcon(int row) const;

    // text with a to z in upper case, nothing else changed.
    static QString UpperAscii(const QString& text);

Q_SIGNALS:
    // A row's tick was changed by the user (not by the check menu's actions).
    void RowCheckChanged();

private:
    // The first track with each id, as playlists find their tracks.
    const QHash<qint64, int>& TracksById();
    void SetRows(std::vector<int>&& rows);
    TIpodMusicDb* FDb = nullptr;
    std::vector<int> FRows;
    QHash<qint64, int> FById;
    bool FByIdBuilt = false;
};

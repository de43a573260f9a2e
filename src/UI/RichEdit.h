// The message input box of the chat windows: rich text that holds pictures (inserted files,
// emotions, snapshots), each tagged with the 32-bit id its window gave it, and that turns its
// content into message text in which every picture stands as its code. A run of text may stand
// for an object of the window too (a mention "@" and a name): while the person leaves it as it
// was put in, the message carries the object's code in its place. Copy and paste keep the
// pictures: inside the program through a format of our own, from outside through HTML, bitmaps
// and (refused) file lists.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <vector>

class QMimeData;
class QMovie;

// A picture of the box: its id and its character position.
struct TRichEditImageEntry {
    quint32 ImageId = 0;
    int Position = 0;
};

// What a chat window keeps for each picture of its input box.
struct TRyRichEditImageItem {
    quint32 ImageId = 0;
    QString ImageCode;
    QString LocalFileName;
};

// The character range of the last context-menu request (end excluded).
struct TRichEditCharRange {
    int cpMin = -1;
    int cpMax = -1;
};

class TRyRichEdit : public QTextEdit {
    Q_OBJECT

public:
    // The box's own clipboard format, and what a copy holding a picture offers.
    static const QString OwnClipboardFormat;

    using THandleSysKeyDownEvent = std::function<void(TRyRichEdit *, QKeyEvent *)>;
    using TGetRichEditImageCodeEvent =
        std::function<void(TRyRichEdit *, quint32 AImageId, QString &AImageCode)>;
    using TGetRichEditImageFileEvent =
        std::function<void(TRyRichEdit *, quint32 AImageId, QString &AImageFile)>;
    using TCheckRichEditImageFileEvent = std::function<void(
        TRyRichEdit *, quint32 &AImageId, QString &AImageCode, const QString &AImageFile)>;

    explicit TRyRichEdit(QWidget *AParent = nullptr);
    ~TRyRichEdit() override;

    THandleSysKeyDownEvent OnHandleSysKeyDown;
    TGetRichEditImageCodeEvent OnGetImageCode;
    TGetRichEditImageFileEvent OnGetImageFile;
    TCheckRichEditImageFileEvent OnCheckImageFile;
    std::function<void(TRyRichEdit *)> OnPopupContextMenu;

    // Inserts the picture file at the caret, tagged with AImageId; animated GIFs play. False
    // (and nothing inserted) for a blank name, a missing file or one that is no picture.
    // AFile2x, the picture drawn at twice the size (an emotion's 2x drawing), is shown
    // instead on a screen of more than 1x, at the logical size of AFileName, so that the box
    // draws it at the screen's own pixels; the picture still stands for AFileName.
    bool InsertImage(const QString &AFileName, quint32 AImageId,
                     const QString &AFile2x = QString());
    // Every picture in document order.
    std::vector<TRichEditImageEntry> GetImageList() const;
    // Puts AText at the caret (in place of the selection) as a run that stands for the
    // owner's object AObjectId; what is typed next is plain text again.
    void InsertObjectText(const QString &AText, quint32 AObjectId);
    // The objects whose runs are still in the box as they were put in, in document order.
    QList<quint32> ObjectTextIds() const;
    // The message text: typed text (backslashes and double quotes escaped), the picture codes
    // the owner gives and, for each run of object text left as it was put in, its object's
    // code, in order, trimmed; a picture without a code is dropped. A run the person changed
    // is typed text.
    QString GetCodeText() const;
    // The last context-menu request covered a non-empty range.
    bool ContentSelected() const;

    TRichEditCharRange PopupCharRange() const { return FPopupCharRange; }
    bool PopupIsSelObj() const { return FPopupIsSelObj; }
    bool PopupIsSelOneObj() const { return FPopupIsSelOneObj; }
    bool PopupIsSelMultiObj() const { return FPopupIsSelMultiObj; }

    // Writes a picture pasted as a picture (AFormat "JPG" or "BMP") into the program's folder
    // of pasted pictures, as a file of this box's own; its path, or empty when it could not
    // be written (the person is told).
    QString KeepPastedPicture(const QImage &AImage, const char *AFormat);
    // Empties the box, undo history included, and removes the pasted pictures it held: nothing
    // can bring them back into it. The box's destruction removes them too.
    void ClearContent();
    // The pasted pictures this box holds files of.
    const QStringList &PastedFiles() const { return FPastedFiles; }

    // Pasted pictures (from our own format or from HTML) are taken only from files inside
    // these folders; the program's data folder and the temporary folder by default.
    void SetAllowedImageFolders(const QStringList &AFolders) { FAllowedImageFolders = AFolders; }
    const QStringList &AllowedImageFolders() const { return FAllowedImageFolders; }

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *ASource) const override;
    void insertFromMimeData(const QMimeData *ASource) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    // The box read in order: typed text, pictures and intact runs of object text.
    struct TPiece {
        enum TKind { Typed, Picture, Object } Kind = Typed;
        QString Text;
        quint32 Id = 0;
    };
    QList<TPiece> Pieces() const;
    // Text typed next to a run of object text is never part of it.
    void KeepTypingPlain();
    QString ImageCodeOf(quint32 AImageId) const;
    QString ImageFileOf(quint32 AImageId) const;
    // Offers the pasted picture to the owner, then inserts it when the file may be used.
    void CheckAndInsertImage(quint32 AImageId, QString AImageCode, const QString &AImageFile);
    bool IsAllowedImageFile(const QString &AFileName) const;
    void PasteOwnFormat(const QByteArray &AData);
    void PasteHtml(const QString &AHtml);
    void PasteImage(const QImage &AImage);
    void OnMovieFrame(const QString &AResourceName, QMovie *AMovie, qreal ARatio);

    TRichEditCharRange FPopupCharRange;
    bool FPopupIsSelObj = false;
    bool FPopupIsSelOneObj = false;
    bool FPopupIsSelMultiObj = false;
    bool FDropping = false;
    // Tells the runs of object text apart, also two of the same object side by side.
    int FObjectRuns = 0;
    QStringList FAllowedImageFolders;
    // The files of pictures pasted into this box, its own: a picture another box pasted is
    // copied when taken, so that each box removes its own when done.
    QStringList FPastedFiles;
    // One movie per animated file; every picture of that file shows its current frame.
    std::vector<std::pair<QString, QMovie *>> FMovies;
};

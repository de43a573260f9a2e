// The message input box: pictures as image formats carrying their ids, the message text read
// back from them, and the clipboard paths that keep the pictures.
#include "UI/RichEdit.h"

#include "UI/MessageBox.h"
#include "UI/PastedPictures.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/ContentText.h"
#include "core/FileKinds.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMovie>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The image format's own properties: the picture's id and its file.
constexpr int ImageIdProperty = QTextFormat::UserProperty + 1;
constexpr int ImageFileProperty = QTextFormat::UserProperty + 2;
// A run of object text: the object's id, the run's number and the text as it was put in.
constexpr int ObjectIdProperty = QTextFormat::UserProperty + 3;
constexpr int ObjectRunProperty = QTextFormat::UserProperty + 4;
constexpr int ObjectTextProperty = QTextFormat::UserProperty + 5;

QTextCharFormat WithoutObject(QTextCharFormat AFormat)
{
    for (int property : {ObjectIdProperty, ObjectRunProperty, ObjectTextProperty})
        AFormat.clearProperty(property);
    return AFormat;
}

// The document resource that shows a file (one per file, shared by its pictures).
QString ResourceNameOf(const QString &AFileName)
{
    return QStringLiteral("tolva-box:") + QFileInfo(AFileName).absoluteFilePath();
}

// "&nbsp;", "<br>", "&lt;", "&gt;" and "&amp;" in that order, letter case ignored.
QString HTMLDecodeEntities(QString AText)
{
    AText.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "), Qt::CaseInsensitive);
    AText.replace(QStringLiteral("<br>"), QStringLiteral("\r\n"), Qt::CaseInsensitive);
    AText.replace(QStringLiteral("&lt;"), QStringLiteral("<"), Qt::CaseInsensitive);
    AText.replace(QStringLiteral("&gt;"), QStringLiteral(">"), Qt::CaseInsensitive);
    AText.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return AText;
}

// "<br>" (also written "<br/>" or "<br />"), and the end of a paragraph or division, which
// other programs write for their line ends.
bool IsLineBreak(QString ATag)
{
    ATag.remove(QLatin1Char(' '));
    static const QStringList breaks = {QStringLiteral("<br>"), QStringLiteral("<br/>"),
                                       QStringLiteral("</p>"), QStringLiteral("</div>")};
    for (const QString &item : breaks)
        if (ATag.compare(item, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

struct THTMLContentItem {
    bool Picture = false;
    QString Content; // the text, or the picture's address as written
};

// Elements whose content a reader never sees as text: it is dropped with them.
bool IsHiddenElement(const QString &ATag)
{
    static const QStringList names = {QStringLiteral("script"), QStringLiteral("style"),
                                      QStringLiteral("head"), QStringLiteral("title")};
    for (const QString &name : names)
        if (ATag.startsWith(QLatin1Char('<') + name, Qt::CaseInsensitive)) {
            const QChar after =
                ATag.size() > name.size() + 1 ? ATag.at(name.size() + 1) : QLatin1Char('>');
            if (after == QLatin1Char('>') || after.isSpace() || after == QLatin1Char('/'))
                return true;
        }
    return false;
}

// Text runs, line breaks and pictures of an HTML selection, in order. Every other tag is
// dropped: pasted HTML is data, nothing in it is run or fetched.
std::vector<THTMLContentItem> ParseHTMLContentList(const QString &AText)
{
    std::vector<THTMLContentItem> items;
    QString rest = AText;
    while (true) {
        const int open = rest.indexOf(QLatin1Char('<'));
        if (open < 0)
            break;
        if (open > 0)
            items.push_back({false, rest.left(open)});
        const int close = rest.indexOf(QLatin1Char('>'), open);
        if (close < 0) {
            rest.clear();
            break;
        }
        const QString tag = rest.mid(open, close - open + 1);
        rest = rest.mid(close + 1);
        if (tag.contains(QStringLiteral("<IMG"), Qt::CaseInsensitive)) {
            const QString key = QStringLiteral("src=\"");
            const int start = tag.indexOf(key, 0, Qt::CaseInsensitive);
            const int end = start < 0 ? -1 : tag.indexOf(QLatin1Char('"'), start + key.size());
            if (end >= 0)
                items.push_back({true, tag.mid(start + key.size(), end - start - key.size())});
        } else if (IsLineBreak(tag)) {
            items.push_back({false, QStringLiteral("\r\n")});
        } else if (IsHiddenElement(tag)) {
            // Skip to the element's end tag (the whole rest when it never ends).
            const QString name =
                tag.mid(1).section(QRegularExpression(QStringLiteral("[\\s/>]")), 0, 0);
            const int endTag = rest.indexOf(QStringLiteral("</") + name, 0, Qt::CaseInsensitive);
            const int endClose = endTag < 0 ? -1 : rest.indexOf(QLatin1Char('>'), endTag);
            rest = endClose < 0 ? QString() : rest.mid(endClose + 1);
        }
    }
    if (!rest.isEmpty())
        items.push_back({false, rest});
    return items;
}

// The part of the HTML a program marked as the copied fragment, else the whole document;
// line breaks in the source are layout, not content.
QString SelectionOf(const QString &AHtml)
{
    QString selection = AHtml;
    for (const QString &mark :
         {QStringLiteral("<!--StartFragment-->"), QStringLiteral("<!--StartFragment -->")}) {
        const int start = AHtml.indexOf(mark, 0, Qt::CaseInsensitive);
        const int end =
            AHtml.indexOf(QStringLiteral("<!--EndFragment-->"), 0, Qt::CaseInsensitive);
        if (start >= 0 && end > start) {
            selection = AHtml.mid(start + mark.size(), end - start - mark.size());
            break;
        }
    }
    selection.remove(QLatin1Char('\r'));
    selection.remove(QLatin1Char('\n'));
    return selection;
}

// A picture address of pasted HTML as a local file name: "file:" addresses and plain paths;
// "+" is a blank and "%xx" a byte. Anything else (http, data, relative names) gives empty.
QString PictureFileOf(QString AAddress)
{
    AAddress = HTMLDecodeEntities(AAddress);
    AAddress.replace(QLatin1Char('+'), QLatin1Char(' '));
    if (AAddress.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
        AAddress = AAddress.mid(7);
    const QString path = QUrl::fromPercentEncoding(AAddress.toUtf8());
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

// Text copied from a box of ours without pictures: its plain text keeps every line as it was.
bool IsOwnRichText(const QString &AHtml)
{
    return AHtml.contains(QStringLiteral("<meta name=\"qrichtext\""));
}

bool IsInsideFolder(const QString &ACanonicalFile, const QString &AFolder)
{
    const QString folder = QFileInfo(AFolder).canonicalFilePath();
    return !folder.isEmpty() && ACanonicalFile.startsWith(folder + QLatin1Char('/'));
}

} // namespace

const QString TRyRichEdit::OwnClipboardFormat = QStringLiteral("RYVEX_RICHEDIT");

TRyRichEdit::TRyRichEdit(QWidget *AParent) : QTextEdit(AParent)
{
    setFont(QFont(UIFontName, UIFontSize));
    setAcceptRichText(true);
    // The box shows the window's skin through it; the window gives the text colour.
    setFrameShape(QFrame::NoFrame);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    setPalette(colours);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(tr("消息输入框"));
    FAllowedImageFolders = {GetUIAppRootDir(), QDir::tempPath()};
    connect(this, &QTextEdit::cursorPositionChanged, this, &TRyRichEdit::KeepTypingPlain);
}

TRyRichEdit::~TRyRichEdit()
{
    for (const QString &file : std::as_const(FPastedFiles))
        QFile::remove(file);
}

QString TRyRichEdit::KeepPastedPicture(const QImage &AImage, const char *AFormat)
{
    QString file;
    const TFileWrite written = PastedPictures::Write(AImage, AFormat, file);
    if (!CheckWritten(written, tr("粘贴的图片未能保存！")))
        return QString();
    FPastedFiles << file;
    return file;
}

void TRyRichEdit::ClearContent()
{
    clear();
    for (const QString &file : std::as_const(FPastedFiles))
        QFile::remove(file);
    FPastedFiles.clear();
}

bool TRyRichEdit::InsertImage(const QString &AFileName, quint32 AImageId, const QString &AFile2x)
{
    const QString fileName = AFileName.trimmed();
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    const QString resource = ResourceNameOf(fileName);
    if (!document()->resource(QTextDocument::ImageResource, QUrl(resource)).isValid()) {
        QImageReader reader(fileName);
        const bool animated = reader.supportsAnimation() && reader.imageCount() != 1;
        QImage first = reader.read();
        if (first.isNull())
            return false;
        // The 2x drawing is taken only when it is exactly twice the picture, so that the box
        // lays it out at the picture's own size.
        QString shownFile = fileName;
        qreal ratio = 1;
        if (!AFile2x.isEmpty() && devicePixelRatioF() > 1) {
            QImage twice = QImageReader(AFile2x).read();
            if (twice.size() == first.size() * 2) {
                twice.setDevicePixelRatio(2);
                first = twice;
                shownFile = AFile2x;
                ratio = 2;
            }
        }
        document()->addResource(QTextDocument::ImageResource, QUrl(resource), first);
        if (animated) {
            auto *movie = new QMovie(shownFile, QByteArray(), this);
            connect(movie, &QMovie::frameChanged, this,
                    [this, resource, movie, ratio] { OnMovieFrame(resource, movie, ratio); });
            FMovies.emplace_back(resource, movie);
            movie->start();
        }
    }
    QTextImageFormat format;
    format.setName(resource);
    // A 2x drawing is laid out at its logical size.
    const QImage shown =
        document()->resource(QTextDocument::ImageResource, QUrl(resource)).value<QImage>();
    if (shown.devicePixelRatio() > 1) {
        format.setWidth(shown.deviceIndependentSize().width());
        format.setHeight(shown.deviceIndependentSize().height());
    }
    format.setProperty(ImageIdProperty, AImageId);
    format.setProperty(ImageFileProperty, QFileInfo(fileName).absoluteFilePath());
    format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    QTextCursor cursor = textCursor();
    cursor.insertImage(format);
    setTextCursor(cursor);
    return true;
}

void TRyRichEdit::OnMovieFrame(const QString &AResourceName, QMovie *AMovie, qreal ARatio)
{
    QImage frame = AMovie->currentImage();
    frame.setDevicePixelRatio(ARatio);
    document()->addResource(QTextDocument::ImageResource, QUrl(AResourceName), frame);
    viewport()->update();
}

std::vector<TRichEditImageEntry> TRyRichEdit::GetImageList() const
{
    std::vector<TRichEditImageEntry> list;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            // Neighbouring pictures of the same format share one fragment.
            for (int i = 0; i < fragment.length(); ++i)
                list.push_back({fragment.charFormat().property(ImageIdProperty).toUInt(),
                                fragment.position() + i});
        }
    return list;
}

QString TRyRichEdit::ImageCodeOf(quint32 AImageId) const
{
    QString code;
    if (OnGetImageCode)
        OnGetImageCode(const_cast<TRyRichEdit *>(this), AImageId, code);
    return code;
}

QString TRyRichEdit::ImageFileOf(quint32 AImageId) const
{
    QString file;
    if (OnGetImageFile)
        OnGetImageFile(const_cast<TRyRichEdit *>(this), AImageId, file);
    return file;
}

void TRyRichEdit::InsertObjectText(const QString &AText, quint32 AObjectId)
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat plain = WithoutObject(cursor.charFormat());
    QTextCharFormat object = plain;
    object.setProperty(ObjectIdProperty, AObjectId);
    object.setProperty(ObjectRunProperty, ++FObjectRuns);
    object.setProperty(ObjectTextProperty, AText);
    cursor.insertText(AText, object);
    cursor.setCharFormat(plain);
    setTextCursor(cursor);
}

void TRyRichEdit::KeepTypingPlain()
{
    // The caret right after a run would lend the run's format to the next key.
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() && cursor.charFormat().hasProperty(ObjectRunProperty))
        setCurrentCharFormat(WithoutObject(cursor.charFormat()));
}

QList<TRyRichEdit::TPiece> TRyRichEdit::Pieces() const
{
    QList<TPiece> pieces;
    const auto typed = [&](const QString &AText) {
        if (!pieces.isEmpty() && pieces.last().Kind == TPiece::Typed)
            pieces.last().Text += AText;
        else
            pieces.append({TPiece::Typed, AText, 0});
    };
    // A run of object text: fragments of one run number, side by side in one line; it stands
    // for its object only while it reads as it was put in.
    QTextCharFormat run;
    QString runText;
    const auto endRun = [&] {
        if (runText.isEmpty())
            return;
        if (runText == run.property(ObjectTextProperty).toString())
            pieces.append({TPiece::Object, runText, run.property(ObjectIdProperty).toUInt()});
        else
            typed(runText);
        runText.clear();
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin()) {
            endRun();
            typed(QStringLiteral("\r\n"));
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(ObjectRunProperty) && !format.isImageFormat()) {
                if (format.property(ObjectRunProperty) != run.property(ObjectRunProperty))
                    endRun();
                run = format;
                runText += fragment.text();
                continue;
            }
            endRun();
            if (!format.isImageFormat()) {
                typed(fragment.text());
                continue;
            }
            // Neighbouring pictures of the same format share one fragment.
            const quint32 id = format.property(ImageIdProperty).toUInt();
            for (int i = 0; i < fragment.length(); ++i)
                pieces.append({TPiece::Picture, QString(), id});
        }
    }
    endRun();
    return pieces;
}

QList<quint32> TRyRichEdit::ObjectTextIds() const
{
    QList<quint32> ids;
    for (const TPiece &piece : Pieces()) {
        if (piece.Kind == TPiece::Object)
            ids.append(piece.Id);
    }
    return ids;
}

QString TRyRichEdit::GetCodeText() const
{
    // The typed text between codes is escaped as a whole, so that a tag look-alike typed
    // across differently formatted fragments is still broken.
    QString result;
    for (const TPiece &piece : Pieces()) {
        if (piece.Kind == TPiece::Typed) {
            result += EscapeTypedText(piece.Text);
            continue;
        }
        const QString code = ImageCodeOf(piece.Id);
        // An object the owner no longer knows leaves its text as typed.
        result += code.isEmpty() && piece.Kind == TPiece::Object ? EscapeTypedText(piece.Text)
                                                                 : code;
    }
    return result.trimmed();
}

bool TRyRichEdit::ContentSelected() const
{
    return FPopupCharRange.cpMin >= 0 && FPopupCharRange.cpMin < FPopupCharRange.cpMax;
}

void TRyRichEdit::contextMenuEvent(QContextMenuEvent *AEvent)
{
    const QTextCursor cursor = textCursor();
    FPopupCharRange = {cursor.selectionStart(), cursor.selectionEnd()};
    int pictures = 0;
    for (const TRichEditImageEntry &entry : GetImageList())
        if (entry.Position >= FPopupCharRange.cpMin && entry.Position < FPopupCharRange.cpMax)
            ++pictures;
    FPopupIsSelObj = pictures > 0;
    FPopupIsSelMultiObj = pictures > 1;
    FPopupIsSelOneObj = pictures == 1;
    // The owner shows its own menu.
    if (OnPopupContextMenu)
        OnPopupContextMenu(this);
    AEvent->accept();
}

void TRyRichEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Tab types a tab unless the owner lets it change the focus (tabChangesFocus); Ctrl+Tab
    // and Ctrl+Shift+Tab always leave the box, so the keyboard is never trapped in it.
    const bool tab = AEvent->key() == Qt::Key_Tab || AEvent->key() == Qt::Key_Backtab;
    if (tab && (AEvent->modifiers() & Qt::ControlModifier)) {
        const bool back =
            AEvent->key() == Qt::Key_Backtab || (AEvent->modifiers() & Qt::ShiftModifier);
        // QTextEdit keeps the focus while Tab is text; the widget's own chain moves it on.
        QWidget::focusNextPrevChild(!back);
        AEvent->accept();
        return;
    }
    // Alt with a character is a key of the window (close, send, a button's letter), never
    // text: the owner's handler sees it first, and what it leaves goes on to the window.
    const bool altKey = (AEvent->modifiers() & Qt::AltModifier)
                        && !(AEvent->modifiers() & Qt::ControlModifier) && !AEvent->text().isEmpty()
                        && AEvent->text().at(0).isPrint();
    if (altKey) {
        AEvent->ignore();
        if (OnHandleSysKeyDown)
            OnHandleSysKeyDown(this, AEvent);
        return;
    }
    QTextEdit::keyPressEvent(AEvent);
    if ((AEvent->modifiers() & Qt::AltModifier) && OnHandleSysKeyDown)
        OnHandleSysKeyDown(this, AEvent);
}

QMimeData *TRyRichEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const int cpMin = cursor.selectionStart();
    const int cpMax = cursor.selectionEnd();
    const QString text = cursor.selection().toPlainText();
    std::vector<TRichEditImageEntry> images;
    for (const TRichEditImageEntry &entry : GetImageList())
        if (entry.Position >= cpMin && entry.Position < cpMax)
            images.push_back(entry);
    // Text alone is copied the ordinary way, so that other programs see ordinary text.
    if (images.empty())
        return QTextEdit::createMimeDataFromSelection();

    QString xml;
    QString plain;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("ClipboardData"));
    writer.writeAttribute(QStringLiteral("cpMin"), QString::number(cpMin));
    writer.writeAttribute(QStringLiteral("cpMax"), QString::number(cpMax));
    // No reader uses the box's identity; a process address does not leave the program.
    writer.writeAttribute(QStringLiteral("RichEditHandle"), QStringLiteral("0"));
    writer.writeAttribute(QStringLiteral("RichEditPointer"), QStringLiteral("0"));
    std::size_t next = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        writer.writeStartElement(QStringLiteral("ClipboardObj"));
        if (ch == QChar::ObjectReplacementCharacter && next < images.size()
            && images[next].Position == cpMin + i) {
            const quint32 id = images[next++].ImageId;
            const QString file = ImageFileOf(id);
            writer.writeAttribute(QStringLiteral("Type"), QStringLiteral("Image"));
            writer.writeAttribute(QStringLiteral("ImageId"),
                                  QString::number(static_cast<qint32>(id)));
            writer.writeAttribute(QStringLiteral("ImageCode"), ImageCodeOf(id));
            writer.writeAttribute(QStringLiteral("ImageFile"), file);
            plain += file;
        } else {
            writer.writeAttribute(QStringLiteral("Type"), QStringLiteral("Char"));
            writer.writeCharacters(ch == QChar::ParagraphSeparator ? QStringLiteral("\n")
                                                                   : QString(ch));
            plain += ch == QChar::ParagraphSeparator ? QChar(QLatin1Char('\n')) : ch;
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // The document names the encoding the format always declared; the bytes are UTF-16.
    xml.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"GB2312\""));
    QByteArray bytes(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
    bytes.append(2, '\0');

    auto *data = new QMimeData;
    data->setData(OwnClipboardFormat, bytes);
    data->setText(plain);
    return data;
}

bool TRyRichEdit::canInsertFromMimeData(const QMimeData *ASource) const
{
    return ASource->hasFormat(OwnClipboardFormat) || ASource->hasImage()
           || QTextEdit::canInsertFromMimeData(ASource);
}

void TRyRichEdit::dropEvent(QDropEvent *AEvent)
{
    FDropping = true;
    QTextEdit::dropEvent(AEvent);
    FDropping = false;
}

void TRyRichEdit::insertFromMimeData(const QMimeData *ASource)
{
    // A drop inserts its text only.
    if (FDropping) {
        if (ASource->hasText())
            insertPlainText(ASource->text());
        return;
    }
    if (ASource->hasFormat(OwnClipboardFormat))
        PasteOwnFormat(ASource->data(OwnClipboardFormat));
    else if (ASource->hasHtml() && !IsOwnRichText(ASource->html()))
        PasteHtml(ASource->html());
    else if (ASource->hasImage())
        PasteImage(qvariant_cast<QImage>(ASource->imageData()));
    else if (ASource->hasUrls())
        ; // file lists are sent by the chat windows themselves
    else if (ASource->hasText())
        insertPlainText(ASource->text());
    ensureCursorVisible();
}

void TRyRichEdit::PasteOwnFormat(const QByteArray &AData)
{
    QString xml(reinterpret_cast<const QChar *>(AData.constData()), AData.size() / 2);
    while (xml.endsWith(QChar(0)))
        xml.chop(1);
    QXmlStreamReader reader(xml);
    QTextCursor cursor = textCursor();
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("ClipboardData"))
            continue;
        if (reader.name() != QLatin1String("ClipboardObj")) {
            reader.skipCurrentElement();
            continue;
        }
        const auto attributes = reader.attributes();
        const QStringView type = attributes.value(QStringLiteral("Type"));
        if (type == QLatin1String("Image")) {
            const quint32 id =
                static_cast<quint32>(attributes.value(QStringLiteral("ImageId")).toInt());
            const QString file = attributes.value(QStringLiteral("ImageFile")).toString();
            const QString code = attributes.value(QStringLiteral("ImageCode")).toString();
            reader.skipCurrentElement();
            cursor.removeSelectedText();
            setTextCursor(cursor);
            CheckAndInsertImage(id, code, file);
            cursor = textCursor();
        } else if (type == QLatin1String("Char")) {
            const QString text = reader.readElementText();
            cursor.insertText(text.isEmpty() ? QStringLiteral(" ") : text);
        } else {
            reader.skipCurrentElement();
        }
        cursor.clearSelection();
        setTextCursor(cursor);
    }
}

void TRyRichEdit::PasteHtml(const QString &AHtml)
{
    for (const THTMLContentItem &item : ParseHTMLContentList(SelectionOf(AHtml))) {
        if (item.Picture) {
            const QString file = PictureFileOf(item.Content);
            if (!file.isEmpty())
                CheckAndInsertImage(0, QString(), file);
        } else {
            textCursor().insertText(HTMLDecodeEntities(item.Content));
        }
    }
}

void TRyRichEdit::PasteImage(const QImage &AImage)
{
    if (AImage.isNull())
        return;
    const QString file = KeepPastedPicture(AImage, "JPG");
    if (!file.isEmpty())
        CheckAndInsertImage(0, QString(), file);
}

bool TRyRichEdit::IsAllowedImageFile(const QString &AFileName) const
{
    const QFileInfo info(AFileName);
    if (!info.isFile() || !IsImageFileExt(QLatin1Char('.') + info.suffix()))
        return false;
    const QString canonical = info.canonicalFilePath();
    for (const QString &folder : FAllowedImageFolders)
        if (IsInsideFolder(canonical, folder))
            return true;
    return false;
}

void TRyRichEdit::CheckAndInsertImage(quint32 AImageId, QString AImageCode,
                                      const QString &AImageFile)
{
    // A pasted name may come from any program: only pictures inside our folders are taken.
    if (!IsAllowedImageFile(AImageFile))
        return;
    // A picture another box pasted goes when that box is done with it: this box takes a copy
    // of its own.
    QString file = AImageFile;
    if (PastedPictures::IsPasted(file) && !FPastedFiles.contains(file)) {
        file = PastedPictures::Copy(file);
        if (file.isEmpty())
            return;
        FPastedFiles << file;
    }
    if (OnCheckImageFile)
        OnCheckImageFile(this, AImageId, AImageCode, file);
    InsertImage(file, AImageId);
}

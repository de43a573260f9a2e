// Names that came from someone else cannot disguise themselves on screen: a direction override
// in a received file's name, the sender's name or a signature does not reorder what the row
// paints, and control characters neither show nor break the line.
#include "common/TextRecorder.h"

#include "listviews/FileTransRows.h"
#include "listviews/ZVS_Base.h"

#include <QPainter>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The lists' one routine for the texts of their rows.
struct TRowText : TZVS_Base {
    using TZVS_Base::DrawRowText;
};

} // namespace

TEST(OutsideNames, ADirectionOverrideInAReceivedFileNameDoesNotReorderItsRow)
{
    TFileTransSession session(nullptr);
    session.FSID = QStringLiteral("s1");
    session.FSender_UserId = 10002;
    session.FReceiver_UserId = 10001;
    session.FSender_ActualName = QStringLiteral("Mallory\u202E\x1b[31m");
    session.FFileNameOrDir = QStringLiteral("report\u202Etxt.exe");
    session.FFileShowName = session.FFileNameOrDir;
    session.FSessionState = ftssWaiting;

    for (const auto kind : {FileTransRows::lkChatPage, FileTransRows::lkReceive}) {
        TextRecorder device;
        {
            QPainter painter(&device);
            FileTransRows::Draw(painter, kind, session, QRect(0, 0, 600, FileTransRows::RowHeight),
                                -1, {});
        }
        const QString painted = device.All();
        EXPECT_TRUE(painted.contains(QStringLiteral("reporttxt.exe"))) << painted.toStdString();
        EXPECT_TRUE(painted.contains(QStringLiteral("Mallory[31m"))) << painted.toStdString();
        EXPECT_FALSE(device.AnyRightToLeft());
        for (const QChar c : painted)
            EXPECT_TRUE(c.category() != QChar::Other_Control && c != QChar(0x202E))
                << painted.toStdString();
    }
    // The session keeps the name as it came.
    EXPECT_EQ(session.FFileShowName, QStringLiteral("report\u202Etxt.exe"));
}

TEST(OutsideNames, ASignatureShowsAsOneLineInTheOrderItWasWritten)
{
    const struct {
        QString Signature;
        QString Painted;
    } cases[] = {
        {QStringLiteral("忙\u202Eing\r\nsecond line"), QStringLiteral("忙ing second line")},
        {QStringLiteral("\u2067abc\u2069 tail"), QStringLiteral("abc tail")},
    };
    for (const auto &c : cases) {
        TextRecorder device;
        {
            QPainter painter(&device);
            TRowText::DrawRowText(painter, c.Signature, 12, Qt::black, QRect(0, 0, 600, 18));
        }
        EXPECT_EQ(device.All(), c.Painted);
        EXPECT_FALSE(device.AnyRightToLeft());
    }
}

// On a narrow row the second line's words end before its leftmost link, in every state and
// list: "已成功接收张伟" never runs under "打开文件".
TEST(TransferRows, TheSecondLinesWordsEndBeforeItsLinks)
{
    const struct {
        TFileTransSessionState State;
        bool Error;
    } states[] = {{ftssWaiting, false},
                  {ftssTransmiting, false},
                  {ftssCompleted, false},
                  {ftssCompleted, true}};
    for (const auto &s : states) {
        TFileTransSession session(nullptr);
        session.FSID = QStringLiteral("s1");
        session.FSender_UserId = 10002;
        session.FReceiver_UserId = 10001;
        session.FSender_ActualName = QStringLiteral("张伟张伟张伟张伟张伟张伟张伟");
        session.FFileNameOrDir = QStringLiteral("report.txt");
        session.FFileShowName = session.FFileNameOrDir;
        session.FSessionState = s.State;
        session.FSessionError = s.Error;
        session.FErrorText = QStringLiteral("对方取消了文件传输，这是一段很长的说明文字");
        for (const auto kind :
             {FileTransRows::lkChatPage, FileTransRows::lkReceive, FileTransRows::lkSend}) {
            const QRect row(0, 0, 330, FileTransRows::RowHeight);
            const std::vector<FileTransRows::TLink> links = FileTransRows::Links(kind, session);
            TextRecorder device(QSize(330, FileTransRows::RowHeight));
            {
                QPainter painter(&device);
                FileTransRows::Draw(painter, kind, session, row, -1, {});
            }
            qreal firstLink = row.right() + 1;
            for (const FileTransRows::TLink &link : links)
                firstLink = std::min<qreal>(firstLink, row.right() + 1 - link.FromRight);
            for (const TextRecorder::TRun &run : device.Runs) {
                const bool isLink = std::any_of(links.begin(), links.end(),
                                                [&](const auto &l) { return l.Text == run.Text; });
                if (run.Baseline < 30 || isLink)
                    continue; // the first line, or a link itself
                EXPECT_LE(run.Left + run.Width, firstLink)
                    << run.Text.toStdString() << " state " << int(s.State) << " kind " << kind;
            }
        }
    }
}

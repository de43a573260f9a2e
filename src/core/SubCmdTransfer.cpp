#include "core/SubCmdTransfer.h"

#include "core/BitDocument.h"
#include "core/RefusalTexts.h"
#include "core/WriteFailure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <deque>
#include <utility>

namespace {

// Entries without data wait for the next request until this many entries were counted.
constexpr int BatchEntries = 100;

template <typename Node, typename Value>
Node *Put(TBitNode *AParent, const char *AName, Value AValue)
{
    auto *node = TBitDocument::CreateNode<Node>(AParent, QString::fromLatin1(AName));
    node->SetValue(AValue);
    return node;
}

int PercentOf(qint64 ADone, qint64 ASize)
{
    return int(std::min<qint64>(ADone * 100 / ASize, 100));
}

} // namespace

TSubCmdTransfer::TSubCmdTransfer(const TSubCmdTimings &ATimings, std::function<bool()> AStopped,
                                 qint64 ABlockSize)
    : FBlockSize(ABlockSize), FExchange(ATimings, std::move(AStopped))
{
}

bool TSubCmdTransfer::Step()
{
    return Answered(FExchange.Run());
}

bool TSubCmdTransfer::Post()
{
    // Sent is all a post can tell; its reply is checked by Collect.
    const TExchangeResult sent = FExchange.Post();
    return sent == TExchangeResult::Replied || Answered(sent);
}

bool TSubCmdTransfer::Collect()
{
    return Answered(FExchange.Next());
}

bool TSubCmdTransfer::Answered(TExchangeResult AResult)
{
    switch (AResult) {
    case TExchangeResult::Replied:
        break;
    case TExchangeResult::Stopped:
        if (StopReason() == TTransferEnd::Failed)
            return Fail(Request().Name() + QStringLiteral(": stopped by the sign-out"));
        return EndAs(StopReason());
    case TExchangeResult::Failed:
        return Fail(Request().Name() + QStringLiteral(": the server did not answer"));
    }
    const qint32 code = Reply().GetInt32(u"errorcode", -1);
    if (code != 0) {
        FRefusedCode = code;
        FRefusedName = Request().Name();
        return Fail(Request().Name() + QStringLiteral(" refused with %1").arg(code));
    }
    return true;
}

void TSubCmdTransfer::Advance(qint64 ABytes, int APercent)
{
    // The owners' progress runs on the UI thread while the transfer waits for it: told at
    // every block, a busy window held a fast transfer to its own pace.
    FUnreported += ABytes;
    if (APercent == FReportedPercent)
        return;
    FReportedPercent = APercent;
    Progress(std::exchange(FUnreported, 0), APercent);
}

bool TSubCmdTransfer::Fail(const QString &AWhy)
{
    FFailure = AWhy;
    return EndAs(TTransferEnd::Failed);
}

TTransferEnd TSubCmdTransfer::FailedWith(const QString &AWhy)
{
    Fail(AWhy);
    return FEnd;
}

TTransferEnd TSubCmdTransfer::FailedHere(const QString &AWhy, int AErrno)
{
    FLocalErrno = AErrno;
    return FailedWith(AWhy);
}

bool TSubCmdTransfer::EndAs(TTransferEnd AEnd)
{
    FEnd = AEnd;
    return false;
}

// ---- upload ------------------------------------------------------------------------------

TTransferEnd TSubCmdUpload::Run(const TFileItems &AEntries)
{
    Request().Clear();
    Start(Request());
    if (!Step())
        return FEnd;

    Request().Clear();
    Block(Request());
    TBitNode *entries = TBitDocument::CreateNode<TBitNode_Directory>(
        Request().Root(), QStringLiteral("transmitfiles"));
    int index = 0;
    for (const TFileItem &entry : AEntries) {
        Entering(++index);
        TBitNode *node =
            TBitDocument::CreateNode<TBitNode_Directory>(entries, QString::number(index));
        Put<TBitNode_Int32>(node, "fileindex", index);
        Put<TBitNode_String>(node, "filename", EntryName(entry));
        Put<TBitNode_Int64>(node, "filesize", entry.FileSize);
        Put<TBitNode_Bool32>(node, "isdir", entry.IsDirectory);
        if (entry.IsDirectory || entry.FileSize <= 0) {
            if (index < BatchEntries)
                continue;
            if (!Step())
                return FEnd;
            Progress(0, -1);
            entries->ChildNodes()->Clear();
            continue;
        }
        QFile file(entry.FileName);
        if (!file.open(QIODevice::ReadOnly))
            return FailedWith(QStringLiteral("cannot read ") + entry.FileName);
        FileStarts();
        auto *offsetNode = Put<TBitNode_Int64>(node, "blockoffset", qint64(0));
        auto *dataNode =
            TBitDocument::CreateNode<TBitNode_Binary>(node, QStringLiteral("blockdata"));
        // The sizes of the blocks posted and not yet answered, oldest first.
        std::deque<qint64> posted;
        qint64 answered = 0;
        const auto collect = [&] {
            if (!Collect())
                return false;
            answered += posted.front();
            Advance(posted.front(), PercentOf(answered, entry.FileSize));
            posted.pop_front();
            return true;
        };
        for (qint64 offset = 0; offset < entry.FileSize;) {
            if (int(posted.size()) == BlocksInFlight && !collect())
                return FEnd;
            if (Cancelled())
                return FEnd = TTransferEnd::Cancelled;
            const qint64 block = std::min(entry.FileSize - offset, FBlockSize);
            // Read straight into the request: the block is copied once more as the request
            // is encoded, and not before.
            char *data = dataNode->Resize(qint32(block));
            // A file that became shorter is a read error too.
            if (!file.seek(offset) || file.read(data, block) != block)
                return FailedWith(QStringLiteral("cannot read ") + entry.FileName);
            offsetNode->SetValue(offset);
            if (!Post())
                return FEnd;
            posted.push_back(block);
            offset += block;
        }
        while (!posted.empty()) {
            if (!collect())
                return FEnd;
        }
        if (Cancelled())
            return FEnd = TTransferEnd::Cancelled;
        entries->ChildNodes()->Clear();
    }
    // Entries still waiting go before the end, or they would be lost.
    if (entries->ChildNodes()->Count() > 0 && !Step())
        return FEnd;

    Request().Clear();
    Finish(Request());
    if (!Step())
        return FEnd;
    return FEnd = TTransferEnd::Completed;
}

// ---- download ----------------------------------------------------------------------------

TTransferEnd TSubCmdDownload::Run()
{
    Request().Clear();
    Start(Request());
    if (!Step())
        return FEnd;
    std::vector<TEntry> entries;
    if (!Listed(Reply(), entries))
        return FEnd;

    Request().Clear();
    Block(Request());
    TBitNode *root = Request().Root();
    auto *nameNode = Put<TBitNode_String>(root, "filename", QString());
    auto *offsetNode = Put<TBitNode_Int64>(root, "blockoffset", qint64(0));
    auto *sizeNode = Put<TBitNode_Int32>(root, "blocksize", 0);
    int index = 0;
    for (const TEntry &entry : entries) {
        Entering(++index);
        const TFileItem &item = entry.Item;
        if (item.IsDirectory) {
            if (!QDir().mkpath(entry.Path))
                return FailedHere(QStringLiteral("cannot make the folder ") + entry.Path, errno);
            Progress(0, -1);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(entry.Path).absolutePath()))
            return FailedHere(QStringLiteral("cannot make the folder of ") + entry.Path, errno);
        const QString path = FilePath(item, entry.Path);
        if (path.isEmpty())
            return FEnd;
        // Created only where no file is: a file that is there is never replaced.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return FailedHere(QStringLiteral("cannot create ") + path, errno);
        auto partial = qScopeGuard([&file] { file.remove(); });
        nameNode->SetValue(item.FileName);
        FileStarts();
        // The blocks asked for and not yet written, oldest first; a few go ahead of the
        // replies, which come back in the order asked.
        std::deque<std::pair<qint64, qint32>> asked;
        qint64 next = 0;
        for (qint64 written = 0; written < item.FileSize;) {
            while (int(asked.size()) < BlocksAskedAhead && next < item.FileSize) {
                const qint32 block = qint32(std::min(item.FileSize - next, FBlockSize));
                offsetNode->SetValue(next);
                sizeNode->SetValue(block);
                if (!Post())
                    return FEnd;
                asked.emplace_back(next, block);
                next += block;
            }
            if (!Collect())
                return FEnd;
            const auto [offset, block] = asked.front();
            asked.pop_front();
            // Exactly the bytes asked for: anything else would corrupt the file.
            const TBitNode *data = Reply().FindNode(u"blockdata");
            if (!data || data->NodeType() != bntBinary || data->DataSize() != block)
                return FailedWith(QStringLiteral("no block of %1 bytes at %2 of %3")
                                      .arg(block)
                                      .arg(offset)
                                      .arg(item.FileName));
            const QByteArray &bytes = static_cast<const TBitNode_Binary *>(data)->RawBytes();
            if (file.write(bytes) != bytes.size())
                return FailedHere(QStringLiteral("cannot write ") + path, errno);
            written += block;
            Advance(block, PercentOf(written, item.FileSize));
            if (Cancelled())
                return FEnd = TTransferEnd::Cancelled;
        }
        if (!file.flush())
            return FailedHere(QStringLiteral("cannot write ") + path, errno);
        file.close();
        // The file replaced keeps its content until the new one is whole.
        const QString replaced = Replaces(path);
        if (!replaced.isEmpty()
            && ::rename(QFile::encodeName(path).constData(), QFile::encodeName(replaced).constData())
                   != 0)
            return FailedHere(QStringLiteral("cannot replace ") + replaced, errno);
        partial.dismiss();
        FileDone(replaced.isEmpty() ? path : replaced);
        Progress(0, -1);
    }

    Request().Clear();
    Finish(Request());
    if (!Step())
        return FEnd;
    return FEnd = TTransferEnd::Completed;
}

QString TSubCmdTransfer::FailureReason() const
{
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("TSubCmdTransfer", AText);
    };
    if (FRefusedCode != 0) {
        // The server's codes for the transfers it refuses, as the cause the user can act on;
        // the code stays beside it for whoever reads it to the administrator.
        struct TRefusal {
            qint32 Code;
            const char *Cause;
        };
        static const TRefusal causes[] = {
            {-5, QT_TRANSLATE_NOOP("TSubCmdTransfer", "服务器上已没有此文件")},
            {-4, QT_TRANSLATE_NOOP("TSubCmdTransfer", "对方帐号不存在")},
            {-3, QT_TRANSLATE_NOOP("TSubCmdTransfer", "已退出登录")},
            {3, QT_TRANSLATE_NOOP("TSubCmdTransfer", "文件名或文件信息不被服务器接受")},
            {6, QT_TRANSLATE_NOOP("TSubCmdTransfer", "没有权限")},
            {8, QT_TRANSLATE_NOOP("TSubCmdTransfer", "服务器空间不足或文件过大")},
            {9, QT_TRANSLATE_NOOP("TSubCmdTransfer", "服务器上已没有此文件")},
            {23, QT_TRANSLATE_NOOP("TSubCmdTransfer", "对方不接收您的文件")},
            {26, QT_TRANSLATE_NOOP("TSubCmdTransfer", "文件尚未完整上传")},
        };
        for (const TRefusal &refusal : causes) {
            if (refusal.Code == FRefusedCode)
                return tr("服务器拒绝了请求：%1（错误码%2）")
                    .arg(tr(refusal.Cause))
                    .arg(FRefusedCode);
        }
        // Any other code in the words every request's refusal is told in: a bare code tells
        // the person nothing.
        return tr("服务器拒绝了请求：%1").arg(RefusalText(FRefusedName, FRefusedCode));
    }
    if (FFailure.contains(QLatin1String("did not answer")))
        return tr("服务器没有应答");
    if (FFailure.contains(QLatin1String("sign-out")))
        return tr("已退出登录");
    if (FFailure.startsWith(QLatin1String("cannot read")))
        return tr("无法读取文件");
    // A file of this side's that could not be made or written: the cause by name where the
    // system gave one (a full disk, a folder without rights).
    if (FLocalErrno != 0)
        return FileErrorReason(FLocalErrno, tr("无法写入文件"));
    if (FFailure.startsWith(QLatin1String("cannot")))
        return tr("无法写入文件");
    if (FFailure.startsWith(QLatin1String("no block")))
        return tr("服务器发来的数据不完整");
    return tr("传输出错");
}

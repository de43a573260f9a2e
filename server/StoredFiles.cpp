#include "StoredFiles.h"

#include "Server.h"
#include "core/BitDocument.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <list>
#include <memory>

namespace tolvaserver::StoredFiles {

namespace {

// Uploads under way at once: more than that are reopened as they take turns.
constexpr std::size_t MaxOpen = 16;

// Most recently written first.
std::list<std::unique_ptr<QFile>> &Open()
{
    static std::list<std::unique_ptr<QFile>> files;
    return files;
}

QFile *Find(const QString &path)
{
    auto &files = Open();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const auto &file) { return file->fileName() == path; });
    if (found == files.end())
        return nullptr;
    files.splice(files.begin(), files, found);
    return files.front().get();
}

} // namespace

bool WriteAt(const QString &path, qint64 offset, const char *data, qint64 size, QString *error)
{
    QFile *file = Find(path);
    if (!file) {
        auto opened = std::make_unique<QFile>(path);
        if (!opened->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
            *error = opened->errorString();
            return false;
        }
        auto &files = Open();
        files.push_front(std::move(opened));
        if (files.size() > MaxOpen)
            files.pop_back();
        file = files.front().get();
    }
    if (file->seek(offset) && file->write(data, size) == size)
        return true;
    *error = file->errorString();
    // A file that failed is opened afresh next time.
    Close(path);
    return false;
}

qint64 Size(const QString &path)
{
    if (QFile *file = Find(path))
        return file->size();
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

bool ReplyWithBlock(const ServerRequest &request, const QString &path, qint64 offset,
                    qint64 size)
{
    QFile file(path);
    if (size < 0 || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(offset))
        return false;
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    auto *data =
        TBitDocument::CreateNode<TBitNode_Binary>(reply.Root(), QStringLiteral("blockdata"));
    if (size > 0 && file.read(data->Resize(qint32(size)), size) != size)
        return false;
    request.Reply(reply);
    return true;
}

void Close(const QString &pathOrPrefix)
{
    Open().remove_if([&](const auto &file) { return file->fileName().startsWith(pathOrPrefix); });
}

} // namespace tolvaserver::StoredFiles

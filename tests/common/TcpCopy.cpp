#include "common/TcpCopy.h"

#include "platform/TcpSocket.h"

#include <QFile>

#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

double TcpCopySeconds(const QString &source, qint64 bytes, const QString &target, int blockSize)
{
    TcpSocket listener = TcpSocket::Create();
    listener.Bind(0x0100007f, 0);
    listener.Listen(1);
    TcpSocket client = TcpSocket::Create();
    client.Connect(0x0100007f, listener.LocalPort().value_or(0), 5000ms);
    TcpSocket server = listener.Accept();
    const auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return;
        for (QByteArray block; !(block = in.read(blockSize)).isEmpty();) {
            if (!client.SendInPieces(block.constData(), std::size_t(block.size()),
                                     std::size_t(block.size())))
                return;
        }
    });
    QFile out(target);
    out.open(QIODevice::WriteOnly);
    std::vector<char> buffer(static_cast<std::size_t>(blockSize));
    qint64 received = 0;
    while (received < bytes) {
        const std::int64_t got = server.RecvSome(buffer.data(), buffer.size());
        if (got <= 0)
            break;
        out.write(buffer.data(), got);
        received += got;
    }
    out.close();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    QFile::remove(target);
    return received == bytes ? seconds : -1;
}

#include "core/WriteFailure.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TP2PFileChannel", AText);
}

} // namespace

QString FileErrorReason(int AErrno, const QString &AWhat)
{
    switch (AErrno) {
    case ENOSPC:
    case EDQUOT:
        return Tr("磁盘空间不足");
    case EFBIG:
        return Tr("文件太大，目标磁盘无法保存");
    case ENAMETOOLONG:
        return Tr("文件名太长");
    case EACCES:
    case EPERM:
    case EROFS:
        return Tr("没有访问权限");
    case ENOENT:
        return Tr("文件不存在");
    default:
        return AWhat + Tr("（%1）").arg(QString::fromLocal8Bit(std::strerror(AErrno)));
    }
}

bool RetryableWriteFailure(int AErrno)
{
    switch (AErrno) {
    case ENOSPC:
    case EDQUOT:
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case EIO:
        return true;
    default:
        return false;
    }
}

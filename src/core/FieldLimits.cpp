#include "core/FieldLimits.h"

#include "core/Nodes.h"
#include "core/TelephoneNumber.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace {

using F = TTextField;
constexpr TFieldStore Server = TFieldStore::Server;
constexpr TFieldStore ServerOnly = TFieldStore::ServerOnly;
constexpr TFieldStore Local = TFieldStore::Local;
constexpr TFieldKind Number = TFieldKind::Telephone;

// QT_TRANSLATE_NOOP keeps the captions findable for a translation; they are translated where
// a sentence is made.
constexpr std::array Limits{
    TFieldLimit{F::NickName, QT_TRANSLATE_NOOP("FieldLimits", "昵称"), 20, Server},
    TFieldLimit{F::ActualName, QT_TRANSLATE_NOOP("FieldLimits", "真实姓名"), 20, Server},
    TFieldLimit{F::Signature, QT_TRANSLATE_NOOP("FieldLimits", "个性签名"), 120, Server},
    TFieldLimit{F::Introduction, QT_TRANSLATE_NOOP("FieldLimits", "个人介绍"), 120, ServerOnly},
    TFieldLimit{F::Homepage, QT_TRANSLATE_NOOP("FieldLimits", "个人主页"), 80, ServerOnly},
    TFieldLimit{F::ZipCode, QT_TRANSLATE_NOOP("FieldLimits", "邮编"), 10, Server},
    TFieldLimit{F::Address, QT_TRANSLATE_NOOP("FieldLimits", "地址"), 50, Server},
    TFieldLimit{F::Telephone, QT_TRANSLATE_NOOP("FieldLimits", "电话"), 20, Server, Number},
    TFieldLimit{F::TelephoneShort, QT_TRANSLATE_NOOP("FieldLimits", "电话短号"), 20, Server,
                Number},
    TFieldLimit{F::Telephone2, QT_TRANSLATE_NOOP("FieldLimits", "电话2"), 20, Server, Number},
    TFieldLimit{F::Telephone2Short, QT_TRANSLATE_NOOP("FieldLimits", "电话2短号"), 20, Server,
                Number},
    TFieldLimit{F::Mobile, QT_TRANSLATE_NOOP("FieldLimits", "手机"), 20, Server, Number},
    TFieldLimit{F::MobileShort, QT_TRANSLATE_NOOP("FieldLimits", "手机短号"), 20, Server, Number},
    TFieldLimit{F::Mobile2, QT_TRANSLATE_NOOP("FieldLimits", "手机2"), 20, Server, Number},
    TFieldLimit{F::Mobile2Short, QT_TRANSLATE_NOOP("FieldLimits", "手机2短号"), 20, Server,
                Number},
    TFieldLimit{F::Fax, QT_TRANSLATE_NOOP("FieldLimits", "传真"), 20, Server, Number},
    TFieldLimit{F::QQ, QT_TRANSLATE_NOOP("FieldLimits", "QQ"), 20, Server},
    TFieldLimit{F::Weixin, QT_TRANSLATE_NOOP("FieldLimits", "微信"), 50, Server},
    TFieldLimit{F::Weibo, QT_TRANSLATE_NOOP("FieldLimits", "微博"), 50, Server},
    TFieldLimit{F::Email, QT_TRANSLATE_NOOP("FieldLimits", "Email"), 50, Server},
    TFieldLimit{F::RoomName, QT_TRANSLATE_NOOP("FieldLimits", "科室名称"), 50, Server},
    TFieldLimit{F::RoomNumber, QT_TRANSLATE_NOOP("FieldLimits", "办公室号"), 50, Server},
    TFieldLimit{F::IdNumber, QT_TRANSLATE_NOOP("FieldLimits", "身份证号"), 50, Server},
    TFieldLimit{F::CarNumber, QT_TRANSLATE_NOOP("FieldLimits", "车牌号"), 50, Server},
    TFieldLimit{F::Description, QT_TRANSLATE_NOOP("FieldLimits", "更多描述"), 255, Server},
    TFieldLimit{F::JoinQuestion, QT_TRANSLATE_NOOP("FieldLimits", "问题"), 50, Server},
    TFieldLimit{F::JoinAnswer, QT_TRANSLATE_NOOP("FieldLimits", "答案"), 50, Server},
    TFieldLimit{F::ContactGroupName, QT_TRANSLATE_NOOP("FieldLimits", "分组名称"), 20, Server},
    TFieldLimit{F::RemarkName, QT_TRANSLATE_NOOP("FieldLimits", "备注名"), 20, Server},
    TFieldLimit{F::TeamName, QT_TRANSLATE_NOOP("FieldLimits", "名称"), 20, Server},
    TFieldLimit{F::TeamIntroduction, QT_TRANSLATE_NOOP("FieldLimits", "简介"), 120, Server},
    TFieldLimit{F::TeamNotice, QT_TRANSLATE_NOOP("FieldLimits", "公告"), 255, Server},
    TFieldLimit{F::CardName, QT_TRANSLATE_NOOP("FieldLimits", "名片姓名"), 50, ServerOnly},
    TFieldLimit{F::CardNumber, QT_TRANSLATE_NOOP("FieldLimits", "名片电话"), 50, ServerOnly},
    TFieldLimit{F::CardEmail, QT_TRANSLATE_NOOP("FieldLimits", "名片Email"), 50, ServerOnly},
    TFieldLimit{F::CardRemark, QT_TRANSLATE_NOOP("FieldLimits", "名片备注"), 50, ServerOnly},
    TFieldLimit{F::AddrLstCategoryName, QT_TRANSLATE_NOOP("FieldLimits", "分组名称"), 50, Server},
    TFieldLimit{F::VisitorRemarkName, QT_TRANSLATE_NOOP("FieldLimits", "访客备注姓名"), 20,
                Server},
    TFieldLimit{F::VisitorRemarkText, QT_TRANSLATE_NOOP("FieldLimits", "访客资料"), 1024, Server},
    TFieldLimit{F::JoinMessage, QT_TRANSLATE_NOOP("FieldLimits", "验证信息"), 255, Server},
    TFieldLimit{F::SearchKey, QT_TRANSLATE_NOOP("FieldLimits", "查找条件"), 50, Server},
    TFieldLimit{F::WebAppName, QT_TRANSLATE_NOOP("FieldLimits", "应用名称"), 1024, Server},
    TFieldLimit{F::WebAppCategory, QT_TRANSLATE_NOOP("FieldLimits", "应用分类"), 1024, Server},
    TFieldLimit{F::WebAppIntroduction, QT_TRANSLATE_NOOP("FieldLimits", "应用介绍"), 1024, Server},
    TFieldLimit{F::WebAppAddress, QT_TRANSLATE_NOOP("FieldLimits", "应用地址"), 1024, Server},
    TFieldLimit{F::WebAppPostData, QT_TRANSLATE_NOOP("FieldLimits", "提交数据"), 1024, Server},
    TFieldLimit{F::NetworkName, QT_TRANSLATE_NOOP("FieldLimits", "网络名称"), 50, Local},
    TFieldLimit{F::ServerAddress, QT_TRANSLATE_NOOP("FieldLimits", "服务器"), 50, Local,
                TFieldKind::HostName},
    TFieldLimit{F::LoginName, QT_TRANSLATE_NOOP("FieldLimits", "帐号"), 20, Local},
    TFieldLimit{F::LookupText, QT_TRANSLATE_NOOP("FieldLimits", "搜索"), 50, Local},
    TFieldLimit{F::QuickReply, QT_TRANSLATE_NOOP("FieldLimits", "快捷回复语"), 500, Local},
    TFieldLimit{F::EmotionGroupName, QT_TRANSLATE_NOOP("FieldLimits", "表情分组名称"), 12, Local},
    TFieldLimit{F::WebAppUserName, QT_TRANSLATE_NOOP("FieldLimits", "登录帐号"), 20, Local},
};

// The table is in the order of the enumeration, so that a field is its own index.
constexpr bool InOrder()
{
    for (std::size_t i = 0; i < Limits.size(); ++i)
        if (std::size_t(Limits[i].Field) != i)
            return false;
    return true;
}
static_assert(InOrder(), "FieldLimits: one row a field, in the order of TTextField");
static_assert(std::size_t(TTextField::WebAppUserName) + 1 == Limits.size());

} // namespace

std::span<const TFieldLimit> FieldLimits()
{
    return Limits;
}

const TFieldLimit &FieldLimit(TTextField AField)
{
    return Limits[std::size_t(AField)];
}

QString KeptFieldText(const QString &AText)
{
    return AText.trimmed();
}

bool FieldTooLong(TTextField AField, const QString &AText)
{
    return KeptFieldText(AText).size() > MaxFieldLength(AField);
}

QString FieldTooLongText(TTextField AField, const QString &AText)
{
    const TFieldLimit &limit = FieldLimit(AField);
    return QCoreApplication::translate("FieldLimits",
                                       "“%1”最多 %2 个字符（现有 %3 个），请删减后再保存！")
        .arg(QCoreApplication::translate("FieldLimits", limit.Caption))
        .arg(limit.MaxLength)
        .arg(KeptFieldText(AText).size());
}

TFieldFault FieldFault(TTextField AField, const QString &AText)
{
    const QString kept = KeptFieldText(AText);
    if (FieldTooLong(AField, kept))
        return TFieldFault::TooLong;
    if (kept.isEmpty())
        return TFieldFault::None;
    switch (FieldLimit(AField).Kind) {
    case TFieldKind::Text:
        break;
    case TFieldKind::Telephone:
        if (!IsTelephoneNumber(kept))
            return TFieldFault::NotTelephone;
        break;
    case TFieldKind::HostName:
        if (!NetworkAddressFault(kept).isEmpty())
            return TFieldFault::NotHostName;
        break;
    }
    return TFieldFault::None;
}

QString FieldFaultText(TTextField AField, const QString &AText)
{
    switch (FieldFault(AField, AText)) {
    case TFieldFault::None:
        break;
    case TFieldFault::TooLong:
        return FieldTooLongText(AField, AText);
    case TFieldFault::NotTelephone:
        return QCoreApplication::translate("FieldLimits",
                                           "“%1”只能由数字组成，可用“-”或空格分隔！")
            .arg(QCoreApplication::translate("FieldLimits", FieldLimit(AField).Caption));
    case TFieldFault::NotHostName:
        return NetworkAddressFault(AText);
    }
    return QString();
}

QString NetworkAddressFault(const QString &AAddress)
{
    const QString address = AAddress.trimmed();
    // A web address ("http://127.0.0.1:7501") names no server the client can connect to.
    if (address.contains(QStringLiteral("://")))
        return QCoreApplication::translate("TNetworkItem",
                                           "服务器地址只填域名或IP地址，不要带“http://”等前缀！");
    // A name or address, then a colon and digits; an address in brackets may hold colons.
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:]*):[0-9]*$"));
    if (withPort.match(address).hasMatch())
        return QCoreApplication::translate("TNetworkItem",
                                           "服务器地址不能带端口，请把端口填在“端口”中！");
    // The connection looks a host name or an IPv4 address up as it is written: ASCII letters,
    // digits, "-", "_" and the dots between them, nothing else (no path, no blank, no user
    // name, no full-width digit that reads as a number yet resolves to nothing).
    const bool hostName = std::all_of(address.begin(), address.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
               || u == u'-' || u == u'_' || u == u'.';
    });
    if (!hostName)
        return QCoreApplication::translate(
            "TNetworkItem",
            "服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！");
    return QString();
}

qsizetype FittingLength(TTextField AField, const QString &ABefore, const QString &AInserted,
                        const QString &AAfter)
{
    const auto fits = [&](qsizetype ALength) {
        return !FieldTooLong(AField, ABefore + AInserted.left(ALength) + AAfter);
    };
    if (fits(AInserted.size()))
        return AInserted.size();
    // Each character more keeps the kept text as long or makes it longer: the most that fit
    // are found by halving.
    qsizetype low = 0, high = AInserted.size(); // fits(low) or low == 0; !fits(high)
    if (!fits(0))
        return 0;
    while (high - low > 1) {
        const qsizetype middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    if (low > 0 && AInserted.at(low - 1).isHighSurrogate())
        --low;
    return low;
}

bool AddFieldText(TBitNode *ARoot, const QString &ANode, TTextField AField, const QString &AText)
{
    const QString kept = KeptFieldText(AText);
    Nodes::String(ARoot, ANode, kept);
    return FieldFault(AField, kept) == TFieldFault::None;
}

qint32 FieldRefusalCode(TFieldFault AFault)
{
    switch (AFault) {
    case TFieldFault::None:
        break;
    case TFieldFault::TooLong:
        return ErrorFieldTooLong;
    case TFieldFault::NotTelephone:
        return ErrorFieldNotTelephone;
    case TFieldFault::NotHostName:
        break; // kept on this computer only: no server reads one
    }
    return 0;
}

QString FieldTooLongRefusalText()
{
    return QCoreApplication::translate("FieldLimits", "内容超过了允许的长度，请删减后再试！");
}

QString FieldNotTelephoneRefusalText()
{
    return QCoreApplication::translate("FieldLimits",
                                       "电话号码只能由数字组成，可用“-”或空格分隔！");
}

#include "core/FieldLimits.h"

#include "core/Nodes.h"

#include <QCoreApplication>

#include <array>

namespace {

using F = TTextField;
constexpr TFieldStore Server = TFieldStore::Server;
constexpr TFieldStore ServerOnly = TFieldStore::ServerOnly;
constexpr TFieldStore Local = TFieldStore::Local;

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
    TFieldLimit{F::Telephone, QT_TRANSLATE_NOOP("FieldLimits", "电话"), 20, Server},
    TFieldLimit{F::TelephoneShort, QT_TRANSLATE_NOOP("FieldLimits", "电话短号"), 20, Server},
    TFieldLimit{F::Telephone2, QT_TRANSLATE_NOOP("FieldLimits", "电话2"), 20, Server},
    TFieldLimit{F::Telephone2Short, QT_TRANSLATE_NOOP("FieldLimits", "电话2短号"), 20, Server},
    TFieldLimit{F::Mobile, QT_TRANSLATE_NOOP("FieldLimits", "手机"), 20, Server},
    TFieldLimit{F::MobileShort, QT_TRANSLATE_NOOP("FieldLimits", "手机短号"), 20, Server},
    TFieldLimit{F::Mobile2, QT_TRANSLATE_NOOP("FieldLimits", "手机2"), 20, Server},
    TFieldLimit{F::Mobile2Short, QT_TRANSLATE_NOOP("FieldLimits", "手机2短号"), 20, Server},
    TFieldLimit{F::Fax, QT_TRANSLATE_NOOP("FieldLimits", "传真"), 20, Server},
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
    TFieldLimit{F::ServerAddress, QT_TRANSLATE_NOOP("FieldLimits", "服务器"), 50, Local},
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

bool AddFieldText(TBitNode *ARoot, const QString &ANode, TTextField AField, const QString &AText)
{
    const QString kept = KeptFieldText(AText);
    Nodes::String(ARoot, ANode, kept);
    return !FieldTooLong(AField, kept);
}

QString FieldTooLongRefusalText()
{
    return QCoreApplication::translate("FieldLimits", "内容超过了允许的长度，请删减后再试！");
}

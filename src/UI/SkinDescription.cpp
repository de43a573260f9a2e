#include "UI/SkinDescription.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/BitDocument.h"

namespace {

const QString ModuleName = QStringLiteral("UI.bpl");
const QString UnitName = QStringLiteral("RyUI_Forms");

} // namespace

TSkinLoader::TSkinLoader(const TSkinStyleFile &AFile, const QString &AFolder)
    : FFile(AFile), FFolder(AFolder)
{
}

TSkinLoader::~TSkinLoader()
{
    for (const QString &name : FFile.ChildNames(FFolder))
        if (!FKnown.contains(name))
            LogUIException(QStringLiteral("Unknown skin key %1\\%2").arg(FFolder, name),
                           ModuleName, UnitName, QStringLiteral("TSkinLoader.Load"));
}

const TBitNode *TSkinLoader::Node(const char *AName)
{
    FKnown.insert(QLatin1String(AName));
    return FFile.FindNode(FFolder + u'\\' + QLatin1String(AName));
}

void TSkinLoader::Wrong(const char *AName, const char *AKind) const
{
    LogUIException(QStringLiteral("Skin key %1\\%2 is not %3")
                       .arg(FFolder, QLatin1String(AName), QLatin1String(AKind)),
                   ModuleName, UnitName, QStringLiteral("TSkinLoader.Load"));
}

TSkinLoader &TSkinLoader::Image(const char *AName, QImage &ATarget)
{
    const TBitNode *node = Node(AName);
    if (!node)
        return *this;
    const QImage image = node->NodeType() == bntBinary ? FFile.DecodedImage(node) : QImage();
    if (image.isNull())
        Wrong(AName, "an image");
    else
        ATarget = image;
    return *this;
}

TSkinLoader &TSkinLoader::Int32(const char *AName, qint32 &ATarget)
{
    const TBitNode *node = Node(AName);
    if (!node)
        return *this;
    if (node->NodeType() == bntInt32 || node->NodeType() == bntUInt32)
        ATarget = node->ReadInt32();
    else
        Wrong(AName, "a 32-bit number");
    return *this;
}

TSkinLoader &TSkinLoader::Colour(const char *AName, QColor &ATarget)
{
    qint32 value = 0;
    const TBitNode *node = Node(AName);
    if (!node)
        return *this;
    if (node->NodeType() == bntInt32 || node->NodeType() == bntUInt32) {
        value = node->ReadInt32();
        ATarget = TSkinHelper::ToQColor(TColor(value));
    } else {
        Wrong(AName, "a colour");
    }
    return *this;
}

void TBackgroundSkin::Load(const TSkinStyleFile &AFile)
{
    *this = TBackgroundSkin();
    TSkinLoader(AFile, QStringLiteral("SkinForm\\Background"))
        .Image("NormalMask.png", NormalMask)
        .Image("MainMask.png", MainMask)
        .Image("SubMask.png", SubMask)
        .Image("HintMask.png", HintMask);
}

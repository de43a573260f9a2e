// The one check of a picture a person chose: what decodes whole is a picture, whatever its
// name; a file named like one, or with a right header and a broken body, is not.
#include "core/PictureFile.h"

#include "common/BadPictures.h"
#include "common/TestFiles.h"
#include "../UI/TwoFrameGif.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(PictureFile, OnlyWhatDecodesWholeIsAPicture)
{
    QTemporaryDir folder;
    struct Case {
        const char *Name;
        QByteArray Bytes;
        bool Picture;
        const char *Format;
        int Frames;
    };
    std::vector<Case> cases = {
        {"stripes.png", StripedPng(), true, "png", 1},
        // Named as something else: the content decides.
        {"stripes.gif", StripedPng(), true, "png", 1},
        {"two.gif", TwoFrameGif(10), true, "gif", 2},
        {"wide.gif", VeryWideGif(), true, "gif", 1},
        {"empty.png", QByteArray(), false, "", 0},
    };
    for (const TNotAPicture &bad : NotPictures())
        cases.push_back({bad.Name, bad.Bytes, false, "", 0});
    for (const Case &c : cases) {
        const QString file = folder.filePath(QString::fromUtf8(c.Name));
        ASSERT_TRUE(WriteTestFile(file, c.Bytes));
        const std::optional<TPictureFile> picture = DecodePictureFile(file);
        ASSERT_EQ(picture.has_value(), c.Picture) << c.Name;
        if (!picture)
            continue;
        EXPECT_EQ(picture->Format, QByteArray(c.Format)) << c.Name;
        EXPECT_EQ(picture->Frames, c.Frames) << c.Name;
        EXPECT_FALSE(picture->First.isNull()) << c.Name;
    }
    EXPECT_FALSE(DecodePictureFile(folder.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(DecodePictureFile(folder.path()));
}

TEST(PictureFile, TheRefusalNamesEveryFile)
{
    EXPECT_EQ(NotAPictureText({QStringLiteral("/a/b/风景.png")}),
              QStringLiteral("“风景.png”不是可以显示的图片！"));
    EXPECT_EQ(NotAPictureText({QStringLiteral("x.png"), QStringLiteral("/y/z.gif")}),
              QStringLiteral("“x.png”、“z.gif”不是可以显示的图片！"));
}

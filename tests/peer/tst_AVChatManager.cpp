// The call manager's parts that need no server: turning a picture into a smoothed image, and
// the pushes that find no call.
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"

#include "common/NoticeRecorder.h"

#include "core/BitDocument.h"
#include "platform/Device.h"
#include "platform/MediaType.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

// Feeds small made-up pictures and one push to the call manager and checks what comes out, with no
// call open. The two picture tests call the static GetBitmap directly: one varies the media type
// and buffer length to see what is refused, the other checks single pixels of the smoothed result.
// The last test fires a cancel push as an event and listens for the notice it causes.
TEST(AVChatManager, GetBitmapTakesOnlyThePicturesItsTypeDescribes)
{
    const TMediaType video = Rgb24VideoMediaType(8, 6, 16);
    TMediaType shortBlock = video;
    // Only the copy loses the last 4 bytes of its format block, so the refusal below comes from
    // the short block and not from the picture.
    shortBlock.Format.chop(4);
    const TMediaType audio = PcmAudioMediaType(16000, 1);
    const QByteArray picture = SyntheticPatternFrame(8, 6, 3);
    struct Case {
        const TMediaType *type;
        const char *buffer;
        int length;
        bool taken;
    };
    // The first row is valid, and each later row changes one thing in it. A refused picture must
    // also leave the image null.
    const Case cases[] = {
        {&video, picture.constData(), int(picture.size()), true},
        {nullptr, picture.constData(), int(picture.size()), false},
        {&video, picture.constData(), 0, false},
        {&video, picture.constData(), int(picture.size()) - 1, false},
        {&shortBlock, picture.constData(), int(picture.size()), false},
        {&audio, picture.constData(), int(picture.size()), false},
    };
    for (const Case &c : cases) {
        QImage image;
        EXPECT_EQ(TAVChatManager::GetBitmap(image, c.buffer, c.length, c.type), c.taken);
        EXPECT_EQ(image.isNull(), !c.taken);
    }
}

TEST(AVChatManager, GetBitmapSmoothsTheInsideAndKeepsTheBorder)
{
    // A bottom-up 4 x 3 picture, black with one white pixel in the middle row.
    const TMediaType type = Rgb24VideoMediaType(4, 3, 16);
    QByteArray picture(3 * 12, '\0');
    // A row is 4 pixels of 3 bytes, 12 in all, so offset 12 + 3 is pixel 1 of row 1. The middle of
    // three rows stays in place when the picture is turned over.
    picture.replace(12 + 3, 3, QByteArray(3, char(0xFF)));
    QImage image;
    ASSERT_TRUE(TAVChatManager::GetBitmap(image, picture.constData(), int(picture.size()), &type));
    EXPECT_EQ(image.size(), QSize(4, 3));
    // 4 * 255 = 1020, shifted right by 4, gives 63; the neighbour's 510 gives 31.
    EXPECT_EQ(qRed(image.pixel(1, 1)), (4 * 255) >> 4) << "the white pixel, weighted 4 of 16";
    EXPECT_EQ(qRed(image.pixel(2, 1)), (2 * 255) >> 4) << "its neighbour, weighted 2 of 16";
    EXPECT_EQ(qRed(image.pixel(0, 1)), 0) << "the border stays";
}

TEST(AVChatManager, ACancelForAPeerWithoutACallIsStillTold)
{
    TAVChatManager manager;
    std::vector<std::pair<qint64, qint64>> cancels;
    NoticeRecorder recorder([&](const QString &, qint64 first, qint64 second) {
        cancels.emplace_back(first, second);
    });
    recorder.Listen(Notices::OnAVChatCancel);
    TBitDocument push;
    push.SetName(QStringLiteral("Server:AVChatCancel"));
    TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), QStringLiteral("sender_userid"))
        ->SetValue(10007);
    FireEvent(push.Name(), &push);
    // The notice carries the sender's id first and 0 second, and the push opens no session.
    EXPECT_EQ(cancels, (std::vector<std::pair<qint64, qint64>>{{10007, 0}}));
    EXPECT_EQ(manager.SessionCount(), 0);
}

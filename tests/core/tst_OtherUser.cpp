// Other users: the cache file keeps a user's profile between runs and is never trusted when
// damaged or foreign; faces load from PNG, JPEG, GIF (animated, delays in hundredths of a
// second) and ICO files; names are shown as the windows expect.
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/MD5.h"
#include "core/OtherUser.h"
#include "platform/TickCount.h"

#include "common/FakeResources.h"
#include "common/FreshHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The texts all differ from one another, so a field saved or read under another field's name shows
// up in the comparison after loading.
void FillProfile(TOtherUser &u)
{
    u.SetUserId(10001);
    u.SetUserName("test01");
    u.SetUserType(2);
    u.SetNickName("小林");
    u.SetSignature("签名");
    u.SetActualName("林小明");
    u.SetSex(usSecret);
    u.SetAge(70000); // beyond 16 bits: comes back as its low 16 bits
    u.SetBirth_Year(1992);
    u.SetBirth_Month(7);
    u.SetBirth_Day(14);
    u.SetCountry(86);
    u.SetProvince(31);
    // A negative number, so that a loss of the sign on the way through the file would be seen.
    u.SetCity(-3101);
    u.SetArea(5);
    u.SetAddress("地址");
    u.SetTelephone("t1");
    u.SetTelephone_Short("t1s");
    u.SetTelephone2("t2");
    u.SetTelephone2_Short("t2s");
    u.SetMobile("m1");
    u.SetMobile_Short("m1s");
    u.SetMobile2("m2");
    u.SetMobile2_Short("m2s");
    u.SetFax("fax");
    u.SetQQ("qq");
    u.SetWeixin("wx");
    u.SetWeibo("wb");
    u.SetEmail("e@x");
    u.SetRoomName("rn");
    u.SetRoomNumber("r1");
    u.SetIdNumber("id");
    u.SetCarNumber("car");
    u.SetHomepage("http://x");
    u.SetDepartId(12);
    u.SetDepartName("研发部");
    u.SetJobTitle("工程师");
    u.SetJobNumber("E-1");
    u.SetIntroduction("简介");
    u.SetFaceFile("f.png");
    u.SetPhotoFile("p.jpg");
    u.SetLoginStatus(lsHide);
    // 45000.75 has an exact binary form, which lets the test compare the loaded time for equality.
    u.SetModifyTime(45000.75);
}

// Gives the nine permission bits, or -1 when the file cannot be examined, a value no real mode can
// have.
int ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The assertion leaves only this helper when the file cannot be opened; the calling test runs on
// with the failure recorded. Truncating matters because the tests write shorter contents over the
// same file.
void WriteBytes(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray EncodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// The format has no alpha channel. When a loaded face reports one, the loader has converted the
// image.
QImage Square(QColor colour, int side = 32)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A 2 x 2 animated GIF, one colour per frame, with the given frame delays (hundredths of a
// second). Each pixel is coded after a clear code, so the codes stay three bits wide.
QByteArray AnimatedGif(const std::vector<int> &delays)
{
    QByteArray gif("GIF89a");
    auto word = [&gif](int v) {
        gif.append(char(v & 0xFF));
        gif.append(char(v >> 8));
    };
    word(2);
    word(2);
    // The top bit says that a global colour table follows, and the low three bits hold 1, which
    // stands for 2 to the power of 1 + 1 = 4 entries.
    gif.append(char(0xF1)); // global colour table of 4 entries
    gif.append(char(0));
    gif.append(char(0));
    // Four entries of red, green and blue: red, green, blue and black. The frames use the first
    // three.
    const char palette[] = {char(255), 0, 0, 0, char(255), 0, 0, 0, char(255), 0, 0, 0};
    gif.append(palette, sizeof palette);
    // The block that makes the animation repeat; a count of 0 means without end. It contains zero
    // bytes, so its length of 19 must be given: 3 bytes of introducer, 11 of name and 5 of data.
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (size_t f = 0; f < delays.size(); ++f) {
        // The graphic control block of the frame. The delay follows it as a 16-bit number, low
        // byte first, in hundredths of a second.
        gif.append("\x21\xF9\x04\x00", 4);
        word(delays[f]);
        gif.append(char(0));
        gif.append(char(0));
        gif.append(char(0x2C));
        word(0);
        word(0);
        word(2);
        word(2);
        gif.append(char(0));
        gif.append(char(2)); // minimum code size
        std::vector<int> codes;
        // With a minimum code size of 2, code 4 clears the table and code 5 ends the data.
        // Clearing before each of the four pixels keeps the table from growing, so the code width
        // stays at three bits. The colour is the frame number modulo 3, so neighbouring frames
        // differ.
        for (int p = 0; p < 4; ++p) {
            codes.push_back(4);
            codes.push_back(int(f % 3));
        }
        codes.push_back(5);
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        // Codes are packed from the low bit up. Nine codes of three bits make 27 bits: three whole
        // bytes leave the loop and the remaining three bits go into a fourth, so each frame has 4
        // bytes of data.
        for (int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            data.append(char(bits & 0xFF));
        gif.append(char(data.size()));
        gif.append(data);
        // A block of length zero ends the image data of the frame.
        gif.append(char(0));
    }
    gif.append(char(0x3B));
    return gif;
}

QString FacePath(const QString &name)
{
    return QDir(TGlobalClient::GetAppPath_Temp_Faces()).filePath(name);
}

} // namespace

TEST(OtherUser, TheCacheFileGivesBackTheProfile)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    TOtherUser saved;
    FillProfile(saved);
    saved.SaveToCache();
    const QString file = TOtherUser::CacheFileName(10001);
    // The expected name is written out in full. If the way it is derived from the user id changed,
    // the files kept from earlier runs would no longer be found.
    EXPECT_EQ(QFileInfo(file).fileName(), "d89f3a35931c386956c1a402a8e09941.cache");
    EXPECT_EQ(QFileInfo(file).absolutePath(), TGlobalClient::GetAppPath_Temp_Users());
    // The profile holds personal data, so only the owner of the file may read or write it.
    EXPECT_EQ(ModeOf(file), 0600);

    TOtherUser loaded;
    loaded.LoadFromCache(10001);
    EXPECT_EQ(loaded.UserId(), 0); // the name is not read back: the file name says who
    EXPECT_EQ(loaded.UserName(), "");
    EXPECT_EQ(loaded.NickName(), "小林");
    EXPECT_EQ(loaded.Signature(), "签名");
    EXPECT_EQ(loaded.ActualName(), "林小明");
    EXPECT_EQ(loaded.Sex(), usSecret);
    // 70000 - 65536 = 4464, which fits in a signed 16-bit number.
    EXPECT_EQ(loaded.Age(), qint16(70000 & 0xFFFF));
    EXPECT_EQ(loaded.Birth_Year(), 1992);
    EXPECT_EQ(loaded.City(), -3101);
    EXPECT_EQ(loaded.Address(), "地址");
    EXPECT_EQ(loaded.Telephone2_Short(), "t2s");
    EXPECT_EQ(loaded.Mobile2(), "m2");
    EXPECT_EQ(loaded.QQ(), "qq");
    EXPECT_EQ(loaded.CarNumber(), "car");
    EXPECT_EQ(loaded.Homepage(), "http://x");
    EXPECT_EQ(loaded.DepartId(), 12);
    EXPECT_EQ(loaded.DepartName(), "研发部");
    EXPECT_EQ(loaded.JobNumber(), "E-1");
    EXPECT_EQ(loaded.Introduction(), "简介");
    EXPECT_EQ(loaded.FaceFile(), "f.png");
    EXPECT_EQ(loaded.PhotoFile(), "p.jpg");
    EXPECT_EQ(loaded.LoginStatus(), lsHide);
    EXPECT_EQ(loaded.ModifyTime(), 45000.75);

    // A cache without a user, or a user without a cache, writes and changes nothing.
    TOtherUser nobody;
    // A user whose id was not set writes no file, so the folder still holds just the one saved
    // above for 10001.
    nobody.SaveToCache();
    EXPECT_EQ(QDir(TGlobalClient::GetAppPath_Temp_Users()).entryList(QDir::Files).size(), 1);
    TOtherUser unknown;
    unknown.SetNickName("keep");
    unknown.LoadFromCache(777);
    EXPECT_EQ(unknown.NickName(), "keep");
}

TEST(OtherUser, ADamagedOrForeignCacheFileIsIgnored)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    TOtherUser saved;
    FillProfile(saved);
    saved.SaveToCache();
    const QString file = TOtherUser::CacheFileName(10001);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();

    // Another user's file put in place of this one.
    const QString other = TOtherUser::CacheFileName(10002);
    // The bytes are a sound document, but they say user 10001 while the file name says 10002. The
    // id inside must agree with the id asked for.
    WriteBytes(other, whole);
    TBitDocument named;
    named.SetName("Users.Login[ACK]");
    named.LoadFromBytes(whole);
    // The name is set again after loading, so that the document is saved under this name whatever
    // name the loaded bytes brought with them.
    named.SetName("Users.Login[ACK]");
    // Half a file, a mere beginning, plain text, an empty file, and last a whole document with the
    // right user but the name of another message.
    const QByteArray cases[] = {
        whole.left(whole.size() / 2), whole.left(10), QByteArray("not a document"), QByteArray(),
        named.SaveToBytes(),
    };
    TOtherUser reader;
    reader.SetNickName("keep");
    reader.LoadFromCache(10002);
    EXPECT_EQ(reader.NickName(), "keep");
    // One reader goes through all the cases, so a field taken from any of them would stay and be
    // noticed. The saved file holds department 12; a 0 here shows that nothing was read before the
    // file was refused.
    for (const QByteArray &bytes : cases) {
        WriteBytes(file, bytes);
        reader.LoadFromCache(10001);
        EXPECT_EQ(reader.NickName(), "keep");
        EXPECT_EQ(reader.DepartId(), 0);
    }

    // A node of a kind the field cannot hold is passed over; "clienttype" is read.
    TBitDocument odd;
    // The id must match the one asked for, or the file would be refused as a whole before its
    // single fields were looked at. The document has no name set, and that is accepted.
    TBitDocument::CreateNode<TBitNode_Int32>(odd.Root(), "userid")->SetValue(10001);
    TBitDocument::CreateNode<TBitNode_Int32>(odd.Root(), "nickname")->SetValue(5);
    TBitDocument::CreateNode<TBitNode_String>(odd.Root(), "departid")->SetValue("12");
    TBitDocument::CreateNode<TBitNode_UInt8>(odd.Root(), "clienttype")->SetValue(4);
    // 9 is outside the known values and reads as usNone, replacing the usMan set before loading.
    // It is thus not passed over like the nodes of a wrong kind.
    TBitDocument::CreateNode<TBitNode_Int16>(odd.Root(), "sex")->SetValue(9);
    TBitDocument::CreateNode<TBitNode_Int8>(odd.Root(), "loginstatus")->SetValue(3);
    WriteBytes(file, odd.SaveToBytes());
    reader.SetSex(usMan);
    reader.LoadFromCache(10001);
    EXPECT_EQ(reader.NickName(), "keep");
    EXPECT_EQ(reader.DepartId(), 0);
    EXPECT_EQ(reader.ClientType(), 4);
    EXPECT_EQ(reader.Sex(), usNone);
    EXPECT_EQ(reader.LoginStatus(), lsBusy);
}

TEST(OtherUser, FacesLoadFromPngJpegGifAndIcoFiles)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    // The name d.GIF checks that the case of the ending does not matter. It has a single frame and
    // still counts as a GIF.
    const std::pair<const char *, QByteArray> files[] = {
        {"a.png", EncodeImage(Square(Qt::red), "png")},
        {"b.jpg", EncodeImage(Square(Qt::green), "jpeg")},
        {"c.ico", EncodeImage(Square(Qt::blue), "ico")},
        {"d.GIF", AnimatedGif({50})},
        // A name ending in .gif that holds a PNG image is a still face.
        {"e.gif", EncodeImage(Square(Qt::red), "png")},
    };
    for (const auto &[name, bytes] : files) {
        WriteBytes(FacePath(name), bytes);
        TOtherUser user;
        user.SetFaceFile(name);
        user.RebuildFaceImage();
        EXPECT_TRUE(user.FaceIamgeGetted()) << name;
        EXPECT_FALSE(user.SourceFaceImage().isNull()) << name;
        EXPECT_TRUE(user.SourceFaceImage().hasAlphaChannel()) << name;
        EXPECT_EQ(user.FaceImageIsGif(), QByteArray(name) == "d.GIF") << name;
        const QImage icon = user.CreateFaceIcon();
        // Icons come out at 16 x 16 whatever the source size: the squares are 32 x 32 and the GIF
        // is 2 x 2.
        EXPECT_EQ(icon.size(), QSize(16, 16)) << name;
    }
    // No file, a file that is no image, or a name that leaves the folder: no face.
    WriteBytes(FacePath("bad.png"), "not an image");
    // This file is a real image, so when its name is refused below, the reason is the path and not
    // the content.
    WriteBytes(QDir(TGlobalClient::GetAppPath_Temp()).filePath("out.png"),
               EncodeImage(Square(Qt::red), "png"));
    for (const char *name : {"", "missing.png", "bad.png", "../out.png", "/etc/hosts"}) {
        TOtherUser user;
        user.SetFaceFile(name);
        user.RebuildFaceImage();
        EXPECT_FALSE(user.FaceIamgeGetted()) << name;
        EXPECT_TRUE(user.SourceFaceImage().isNull()) << name;
    }
    TOtherUser escaping;
    escaping.SetFaceFile("../out.png");
    // A name that leaves the folder has no local path, and it does not count as a lost file
    // either, so nothing would be fetched for it.
    EXPECT_TRUE(escaping.GetLocalFaceFile().isEmpty());
    EXPECT_FALSE(escaping.FaceFileLoss());
}

TEST(OtherUser, AnAnimatedFaceStepsByItsFrameDelaysInHundredthsOfASecond)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    WriteBytes(FacePath("anim.gif"), AnimatedGif({0, 5, 20}));
    TOtherUser user;
    user.SetFaceFile("anim.gif");
    user.RebuildFaceImage();
    ASSERT_TRUE(user.FaceImageIsGif());
    ASSERT_EQ(user.GifFrameCount(), 3);
    // Delays under 10 hundredths count as 10.
    EXPECT_EQ(user.GifFrameTimeArr(), (std::vector<quint32>{10, 10, 20}));
    const QRgb first = user.SourceFaceImage().pixel(0, 0);

    // The tick is passed in rather than read from the clock, so the steps are exact and the test
    // need not wait. One second is ten times the delay of the first frame, yet the call moves on
    // by one frame only: late steps are not made up.
    quint32 tick = GetTickCount() + 1000;
    EXPECT_TRUE(user.NextFaceImageFrameAt(tick)); // a second after loading
    EXPECT_EQ(user.GifFrameIndex(), 1);
    EXPECT_NE(user.SourceFaceImage().pixel(0, 0), first);
    // The delay runs from the tick of the last step. Frame 1 lasts 100 ms, so 99 is too early and
    // one more is enough; frame 2 lasts 200 ms, reached as 150 + 50.
    EXPECT_FALSE(user.NextFaceImageFrameAt(tick += 99));
    EXPECT_TRUE(user.NextFaceImageFrameAt(tick += 1)); // 100 ms
    EXPECT_EQ(user.GifFrameIndex(), 2);
    EXPECT_FALSE(user.NextFaceImageFrameAt(tick += 150));
    EXPECT_TRUE(user.NextFaceImageFrameAt(tick += 50)); // 200 ms, then back to the first
    EXPECT_EQ(user.GifFrameIndex(), 0);
    EXPECT_EQ(user.SourceFaceImage().pixel(0, 0), first);
    EXPECT_TRUE(user.NextFaceImageFrameAt(tick += 100));
    // The step before moved to frame 1. The reset must bring back both the index and the picture.
    user.ResetFaceImageFrame();
    EXPECT_EQ(user.GifFrameIndex(), 0);
    EXPECT_EQ(user.SourceFaceImage().pixel(0, 0), first);

    // A still face never steps.
    WriteBytes(FacePath("still.png"), EncodeImage(Square(Qt::red), "png"));
    user.SetFaceFile("still.png");
    user.RebuildFaceImage();
    EXPECT_FALSE(user.NextFaceImageFrameAt(tick += 100000));
}

TEST(OtherUser, NamesAndTheDefaultFaceIcon)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    TOtherUser user;
    user.SetNickName("N");
    user.SetActualName("A");
    user.SetUserName("10001");
    // With true the user name follows in brackets. The nickname leads here, while the true-name,
    // department and contact forms lead with the actual name.
    EXPECT_EQ(user.GetShowName(true), "N(10001)");
    EXPECT_EQ(user.GetShowName(false), "N");
    EXPECT_EQ(user.GetShowTrueName(true), "A(10001)");
    EXPECT_EQ(user.GetShowLongDepartName(false), "A");
    EXPECT_EQ(user.GetShowLongContractName(false), "A");
    EXPECT_TRUE(user.GetShowLongDepartName(true).startsWith("A(10001)\r\n"));

    // Without a face: nothing to draw until the toolkit gives the default faces.
    EXPECT_TRUE(user.CreateFaceIcon().isNull());
    // Then the small default face of the sex (men's for any other), grey when offline or
    // hidden.
    ScopedFakeResources resources;
    // Hidden gives the same grey face as offline, so the icon does not tell the two apart. Busy
    // and away keep their colours.
    const struct {
        TUserSex sex;
        TLoginStatus status;
        TResourceImage face;
    } cases[] = {
        {usWomen, lsHide, TResourceImage::Women_Small_Gray},
        {usWomen, lsOnline, TResourceImage::Women_Small},
        {usMan, lsOffline, TResourceImage::Man_Small_Gray},
        {usSecret, lsBusy, TResourceImage::Man_Small},
        {usNone, lsLeave, TResourceImage::Man_Small},
    };
    for (const auto &c : cases) {
        user.SetSex(c.sex);
        user.SetLoginStatus(c.status);
        const QImage icon = user.CreateFaceIcon();
        EXPECT_EQ(icon.size(), QSize(16, 16));
        EXPECT_EQ(icon.pixelColor(8, 8), FakeResources::ColourOf(c.face)) << int(c.face);
    }
}

TEST(OtherUser, AMissingFaceOrPhotoIsWorthADownload)
{
    FreshHome home;
    TGlobalClient::CreateAppRootSubDirectories();
    TOtherUser user;
    // Without a file name there is nothing to fetch, unless the caller passes true, which asks for
    // the download all the same.
    EXPECT_FALSE(user.TryDownloadFaceFile(false));
    EXPECT_TRUE(user.TryDownloadFaceFile(true));
    user.SetFaceFile("f.png");
    user.SetPhotoFile("p.jpg");
    EXPECT_TRUE(user.FaceFileLoss());
    EXPECT_TRUE(user.TryDownloadFaceFile(false));
    EXPECT_TRUE(user.TryDownloadPhotoFile(false));
    // The content is no image. Being there under the right name is enough for a file not to be
    // fetched again.
    WriteBytes(FacePath("f.png"), "x");
    WriteBytes(QDir(TGlobalClient::GetAppPath_Temp_Photos()).filePath("p.jpg"), "x");
    EXPECT_FALSE(user.TryDownloadFaceFile(false));
    EXPECT_FALSE(user.TryDownloadPhotoFile(false));
}

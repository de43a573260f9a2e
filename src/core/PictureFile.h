// Whether a file a person chose is a picture: every picture taken from a person (a background,
// a face or photo, a custom emotion, a picture put into a message, an icon) is decoded whole,
// every frame of an animation, before it is accepted, so that a file named like a picture, or
// one whose header is right and body broken, is refused where it was chosen and never stored.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

struct TPictureFile {
    QImage First;      // the first frame, oriented as the file says
    int Frames = 0;    // the frames decoded (1 for a still picture)
    QByteArray Format; // the format found in the content ("png", "gif", ...), lower case
};

// The decoded picture, or nothing when the file is missing or is not a picture this program
// can draw. An animation is decoded frame by frame up to a budget of frames and pixels, so
// that a huge one cannot hold the program; what lies past the budget is not looked at.
std::optional<TPictureFile> DecodePictureFile(const QString &AFile);

// The sentence that tells a person why chosen files were not taken ("“x.png”不是可以显示的
// 图片！"), naming each file by its name.
QString NotAPictureText(const QStringList &AFiles);

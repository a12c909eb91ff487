/*
 * Checks that every picture the onboarding uses renders at 1x and 2x with the right pixel and
 * logical sizes and with enough coverage and colour to be real artwork. Also checks that missing
 * names, empty sizes and path-like names give nothing, and that texts come from the string table,
 * falling back to the key.
 */
#include "Installer/UI/Onboarding/AFXInstallerResources.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

namespace {

// The share of pixels that are not fully transparent, and how many colours show.
struct Coverage {
    double opaqueShare = 0;
    int colours = 0;
};

// Counts the pixels with any alpha; distinct colours are collected only up to 64, enough for the
// test's need of more than 3.
Coverage coverage(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    int opaque = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            ++opaque;
            if (colours.size() < 64)
                colours.insert(pixel);
        }
    // Share of the whole image: 2000 opaque pixels in a 64 by 64 image (4096 pixels) gives about
    // 0.49.
    return {static_cast<double>(opaque) / (image.width() * image.height()),
            static_cast<int>(colours.size())};
}

TEST(AFXInstallerResourcesTest, EveryPictureLoadsAtOneAndTwoTimes) {
    // 1 + 13 + 8 = 22 names: the icon, App0 to App12 and Category1 to Category8.
    QStringList names{QStringLiteral("QuorixIcon")};
    for (int n = 0; n <= 12; ++n)
        names << QStringLiteral("App%1").arg(n);
    for (int n = 1; n <= 8; ++n)
        names << QStringLiteral("Category%1").arg(n);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(AFXInstallerResources::naturalSizeOfImageNamed(name).isEmpty());
        for (qreal ratio : {1.0, 2.0}) {
            const QPixmap image = AFXInstallerResources::imageNamed(name, QSize(64, 64), ratio);
            ASSERT_FALSE(image.isNull()) << ratio;
            // At a ratio of 2 a 64-point picture is 128 by 128 pixels, but still 64 by 64
            // device-independent.
            EXPECT_EQ(image.size(), QSize(64, 64) * ratio);
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(64, 64));
            const Coverage drawn = coverage(image);
            EXPECT_GT(drawn.opaqueShare, 0.3) << "a picture, not a speck";
            EXPECT_GT(drawn.colours, 3) << "more than a flat shape";
        }
    }
}

TEST(AFXInstallerResourcesTest, MissingPicturesAndEmptySizesGiveNone) {
    EXPECT_TRUE(
        AFXInstallerResources::imageNamed(QStringLiteral("NoSuchPicture"), QSize(64, 64)).isNull());
    EXPECT_TRUE(AFXInstallerResources::imageNamed(QStringLiteral("App0"), QSize(0, 64)).isNull());
    // A name that climbs out of the Images directory must not load anything.
    EXPECT_TRUE(
        AFXInstallerResources::imageNamed(QStringLiteral("../en.lproj/Localizable"), QSize(8, 8))
            .isNull());
    EXPECT_TRUE(
        AFXInstallerResources::naturalSizeOfImageNamed(QStringLiteral("NoSuchPicture")).isEmpty());
}

TEST(AFXInstallerResourcesTest, TextsComeFromTheStringTable) {
    // The format is returned raw: localizedString does no substitution of "%@".
    EXPECT_EQ(AFXInstallerResources::localizedString(QStringLiteral("FirstScreenTitle")),
              QStringLiteral("Welcome to %@"));
    EXPECT_EQ(AFXInstallerResources::localizedString(QStringLiteral("NoSuchKey")),
              QStringLiteral("NoSuchKey"));
}

}  // namespace

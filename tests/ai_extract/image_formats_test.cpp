// SPDX-License-Identifier: GPL-3.0-or-later
// Image formats beyond PNG: HEIC through libheif (written here with its HEVC
// encoder) and the EXIF orientation of a JPEG.
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <libheif/heif.h>

#include "ai/extract/extract.h"
#include "ai/extract/office/sourcefile.h"
#include "brindlex/loc.h"
#include "platform/imagemeta.h"
#include "platform/ocr.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;

// Writes the image as HEIC; false when libheif has no HEVC encoder.
bool writeHeic(const std::filesystem::path& p, const QImage& source) {
    // Three bytes per pixel in red, green, blue order, the layout of the interleaved plane filled
    // below.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(ctx);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image* img = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    // Copied row by row, because libheif and QImage each pad their rows in their own way; a single
    // copy would shear the picture when the strides differ.
    for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + y * stride, rgb.constScanLine(y), rgb.width() * 3);
    // The file is written only after a successful encode; the three objects are released on either
    // outcome.
    const bool ok = heif_context_encode_image(ctx, img, encoder, nullptr, nullptr).code == heif_error_Ok &&
                    heif_context_write_to_file(ctx, p.c_str()).code == heif_error_Ok;
    heif_image_release(img);
    heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

// Draws black text on white, left-aligned and centred vertically, with a margin of one font size
// on each side. The size is in pixels, so it does not change with the resolution of the screen.
QImage textImage(int w, int h, const QString& text, int px) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(px);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(img.rect().adjusted(px, px, -px, -px), Qt::AlignLeft | Qt::AlignVCenter, text);
    return img;
}

// Checks the decoder first and the recogniser after it, so a machine without language data still
// tests the HEIC part.
TEST(ImageFormats, HeicIsDecodedAndRecognised) {
    TempDir dir;
    if (!writeHeic(dir / "photo.HEIC", textImage(1400, 300, QStringLiteral("Boarding pass 登机牌"), 64)))
        GTEST_SKIP() << "libheif has no HEVC encoder here";
    auto file = SourceFile::openRegular(dir / "photo.HEIC");
    ASSERT_TRUE(file);
    // The size is that of the original picture; the limit of 1000 applies to decoding alone.
    EXPECT_EQ(platform::imagePixelSize(file->fd()), std::make_pair(1400, 300));
    const auto img = platform::decodeGrayImage(file->fd(), 1000);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1000);
    // The longer side shrinks from 1400 to 1000, and the height with it: 300 × 1000 / 1400 is
    // 214.3, with one pixel allowed for rounding.
    EXPECT_NEAR(img->height, 214, 1);
    if (platform::installedOcrLanguages({"chi_sim", "eng"}).size() == 2) {
        const auto r = extractText(dir / "photo.HEIC", false, {}, patientHooks());
        EXPECT_EQ(r.src, "image-ocr");
        EXPECT_NE(r.text.find("Boarding pass"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find("登机牌"), std::string::npos) << r.text;
    }
    // The first 200 bytes keep the start of the file but not the picture. The result is empty text
    // with the source still set, not an error.
    testfiles::put(dir / "broken.heic", testfiles::slurp(dir / "photo.HEIC").substr(0, 200));
    EXPECT_EQ(extractText(dir / "broken.heic", false), (ExtractionResult{"", "image-ocr"}));
}

TEST(ImageFormats, JpegOrientationIsApplied) {
    TempDir dir;
    QImage img(400, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    QImageWriter writer(QString::fromStdString((dir / "rotated.jpg").string()), "jpeg");
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation)) GTEST_SKIP() << "no EXIF orientation writer";
    // The writer stores the picture as 400 × 100 and records the turn in the EXIF data, so a
    // decoder that ignored the tag would return the sides unswapped.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(img));
    auto file = SourceFile::openRegular(dir / "rotated.jpg");
    ASSERT_TRUE(file);
    // The limit of 3000 is above both sides, so the sizes below show the turn alone and no
    // scaling.
    const auto decoded = platform::decodeGrayImage(file->fd(), 3000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 100);
    EXPECT_EQ(decoded->height, 400);
}

// Pages past Qt's allocation limit (6000 × 6000 is 36 million pixels, an
// A4 page at 600 dpi 35 million), as grey PNG, RGB TIFF, bilevel PNG and
// Group 4 TIFF: decoded at the recognition size and read.
TEST(ImageFormats, LargeScansAreDecodedAtTheRecognitionSize) {
    TempDir dir;
    const QImage page = textImage(6000, 6000, QStringLiteral("Invoice 2024"), 400);
    // A plain threshold, without dither patterns, keeps the strokes solid in the one-bit copies.
    const QImage bilevel = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    ASSERT_TRUE(page.convertToFormat(QImage::Format_Grayscale8).save(QString::fromStdString((dir / "grey.png").string())));
    ASSERT_TRUE(page.save(QString::fromStdString((dir / "rgb.tif").string())));
    ASSERT_TRUE(bilevel.save(QString::fromStdString((dir / "bilevel.png").string())));
    // Group 4 compresses one-bit images only, so the TIFF is made by Leptonica from the bilevel
    // PNG.
    PIX* mono = pixRead((dir / "bilevel.png").c_str());
    ASSERT_TRUE(mono);
    ASSERT_EQ(pixWriteTiff((dir / "g4.tif").c_str(), mono, IFF_TIFF_G4, "w"), 0);
    pixDestroy(&mono);
    const bool canRead = !platform::installedOcrLanguages({"eng"}).empty();
    for (const char* name : {"grey.png", "rgb.tif", "bilevel.png", "g4.tif"}) {
        SCOPED_TRACE(name);
        auto file = SourceFile::openRegular(dir / name);
        ASSERT_TRUE(file);
        const auto img = platform::decodeGrayImage(file->fd(), kOcrMaxPixel);
        ASSERT_TRUE(img);
        // The page is square, so both sides come out at the limit.
        EXPECT_EQ(img->width, kOcrMaxPixel);
        EXPECT_EQ(img->height, kOcrMaxPixel);
        // Rows may be padded, so the buffer is measured by bytesPerLine and not by width.
        EXPECT_EQ(img->pixels.size(), static_cast<std::size_t>(img->bytesPerLine) * img->height);
        // The size checks above need no language data, so they run for each format even where the
        // text cannot be read.
        if (!canRead) continue;
        const auto r = extractText(dir / name, false, {}, patientHooks());
        EXPECT_EQ(r.src, "image-ocr");
        EXPECT_NE(r.text.find("Invoice"), std::string::npos) << r.text;
    }
}

}  // namespace
}  // namespace brindlex

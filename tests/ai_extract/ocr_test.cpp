// SPDX-License-Identifier: GPL-3.0-or-later
// Text recognition with the real tesseract: Chinese and English lines, the
// language order, cancelling, the deadline and its one log line, images that
// must not be decoded, and the same words as the tesseract program.
#include <filesystem>
#include <iterator>
#include <mutex>

#include <thread>

#include <gtest/gtest.h>
#include <QImage>

#include "ai/extract/extract.h"
#include "ai/extract/recognize.h"
#include "ai/extract/office/sourcefile.h"
#include "brindlex/loc.h"
#include "platform/imagemeta.h"
#include "platform/ocr.h"
#include "platform/syslog.h"
#include "support.h"

namespace brindlex {
namespace {

using namespace extract_test;

// Collects the log lines for the duration of a test.
class LogCapture {
public:
    // The sink holds this and may be called from the thread that logs, hence the lock around the
    // list.
    LogCapture() {
        platform::setLogSinkForTesting([this](std::string_view line) {
            std::lock_guard lock(m_);
            lines_.emplace_back(line);
        });
    }
    // Takes the sink out before the members go, so that no later log line reaches a destroyed
    // list.
    ~LogCapture() { platform::setLogSinkForTesting({}); }
    // Returns a copy made under the lock, so the caller can compare it while lines still arrive.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_);
        return lines_;
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
};

// Switches the interface language, which decides the order of the recognition languages, and puts
// the old one back at the end of the scope, also when an assertion leaves the test early.
class LanguageScope {
public:
    // The old language is read in the initialiser, before the body replaces it.
    explicit LanguageScope(const std::string& language) : old_(Loc::shared().language()) {
        Loc::shared().installForRendering(language);
    }
    ~LanguageScope() { Loc::shared().installForRendering(old_); }

private:
    std::string old_;
};

// True only when both are installed; tests that read real text skip otherwise.
bool haveLanguages() { return platform::installedOcrLanguages({"chi_sim", "eng"}).size() == 2; }

// Uses EXPECT because googletest's fatal assertions cannot be used in a function that returns a
// value. On failure the test is marked and goes on with an empty image.
platform::GrayImage decoded(const std::filesystem::path& p) {
    auto file = SourceFile::openRegular(p);
    EXPECT_TRUE(file);
    auto img = file ? platform::decodeGrayImage(file->fd(), kOcrMaxPixel) : std::nullopt;
    EXPECT_TRUE(img);
    return img ? *img : platform::GrayImage{};
}

TEST(Ocr, LanguageOrderFollowsTheInterface) {
    EXPECT_EQ(ocrLanguages("en"), (std::vector<std::string>{"eng", "chi_sim", "chi_tra", "jpn", "rus"}));
    EXPECT_EQ(ocrLanguages("zh-Hans"), (std::vector<std::string>{"chi_sim", "chi_tra", "eng", "jpn", "rus"}));
    // Only installed data is used, in the same order.
    const auto installed = platform::installedOcrLanguages(ocrLanguages("en"));
    if (haveLanguages()) {
        EXPECT_EQ(installed.front(), "eng");
    }
    for (const auto& l : installed) EXPECT_NE(std::find(ocrLanguages("en").begin(), ocrLanguages("en").end(), l), ocrLanguages("en").end());
    // A language without data is dropped from the list, not reported as an error.
    EXPECT_EQ(platform::installedOcrLanguages({"xx_none"}), std::vector<std::string>{});
}

TEST(Ocr, CjkSpacesAreDropped) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A run of spaces goes when both neighbours are Chinese characters or full-width punctuation,
    // as in "日期 ：2024". It stays next to Latin letters or digits, between Latin letters, and at
    // the start of the text, where there is no left neighbour.
    const Case cases[] = {
        {"发 票", "发票"},         {"发  票 号码", "发票号码"}, {"Total 金额", "Total 金额"},
        {"金额 100 元", "金额 100 元"}, {"a b", "a b"},           {"日期 ：2024", "日期：2024"},
        {" 发", " 发"},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutCjkSpaces(c.in), c.out) << c.in;
}

TEST(Ocr, ChineseAndEnglishLinesKeepTheirWords) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    TempDir dir;
    writeTextPng(dir / "scan.png", {QStringLiteral("增值税电子普通发票"), QStringLiteral("Invoice Number 20241226")});
    LanguageScope zh("zh-Hans");
    const auto r = extractText(dir / "scan.png", false, {}, patientHooks());
    EXPECT_EQ(r.src, "image-ocr");
    EXPECT_NE(r.text.find("发票"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("Invoice Number 20241226"), std::string::npos) << r.text;
    // tesseract tends to put spaces between Chinese characters; this would find one that was left
    // in.
    EXPECT_EQ(r.text.find("发 票"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find('\n'), std::string::npos) << "one line per text line";
}

TEST(Ocr, EnglishInterfacePutsEnglishFirst) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    TempDir dir;
    writeTextPng(dir / "en.png", {QStringLiteral("The quick brown fox jumps over the lazy dog")});
    LanguageScope en("en");
    // Compared as a whole, so a stray character or line break at the end would fail too.
    EXPECT_EQ(recognizeText(decoded(dir / "en.png"), {}, kPatientOcr), "The quick brown fox jumps over the lazy dog");
}

TEST(Ocr, SameWordsAsTheTesseractProgram) {
    const std::string tesseract = programPath("tesseract");
    if (tesseract.empty() || !haveLanguages()) GTEST_SKIP() << "tesseract is not installed";
    TempDir dir;
    writeTextPng(dir / "peer.png", {QStringLiteral("开票日期 2024年12月26日"), QStringLiteral("Amount due 1280.00")});
    int peerExit = -1;
    // The same two languages in the same order as the Chinese interface gives them, since
    // tesseract's first language affects the result.
    const std::string peer =
        runForOutput(tesseract, {(dir / "peer.png").string(), "stdout", "-l", "chi_sim+eng"}, &peerExit);
    ASSERT_EQ(peerExit, 0) << "the tesseract program did not finish";
    LanguageScope zh("zh-Hans");
    // White space is left out of the comparison: the application drops spaces between Chinese
    // characters and the program does not.
    EXPECT_EQ(withoutSpace(extractTextForIndex(dir / "peer.png", {}, patientHooks()).text), withoutSpace(peer));
}

TEST(Ocr, CancelledTokenGivesNothing) {
    TempDir dir;
    writeTextPng(dir / "c.png", {QStringLiteral("cancelled")});
    std::stop_source stop;
    // Stopped before the first call, so this covers a request that was cancelled while it waited,
    // not one interrupted midway.
    stop.request_stop();
    LogCapture log;
    EXPECT_EQ(recognizeText(decoded(dir / "c.png"), stop.get_token()), "");
    // A cancelled extraction still names its source; only the text is empty.
    EXPECT_EQ(extractText(dir / "c.png", false, stop.get_token()), (ExtractionResult{"", "image-ocr"}));
    // Cancelling is not a timeout, so it leaves no log line.
    EXPECT_TRUE(log.lines().empty());
}

// tesseract's parallel loops run on the calling thread: recognising a page
// starts no thread that stays behind (OpenMP keeps the threads it starts).
TEST(Ocr, RecognitionStartsNoThreads) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    auto threads = [] {
        // Linux lists one directory here for each thread of the process.
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
    };
    TempDir dir;
    QStringList lines;
    for (int i = 0; i < 6; ++i) lines << QStringLiteral("第%1行 line number %1 of a page").arg(i);
    writeTextPng(dir / "page.png", lines, 40);
    const platform::GrayImage page = decoded(dir / "page.png");
    // Counted after the page is drawn and decoded, so threads that Qt may start for that are not
    // charged to recognition.
    const auto before = threads();
    EXPECT_NE(recognizeText(page, {}), "");
    EXPECT_EQ(threads(), before);
}

TEST(Ocr, DeadlineGivesNothingAndOneLogLine) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    TempDir dir;
    QStringList lines;
    for (int i = 0; i < 12; ++i) lines << QStringLiteral("第%1行 line number %1 of a long page").arg(i);
    writeTextPng(dir / "long.png", lines, 40);
    LogCapture log;
    // One millisecond is too short for twelve lines, so the deadline passes whatever the speed of
    // the machine.
    EXPECT_EQ(recognizeText(decoded(dir / "long.png"), {}, std::chrono::milliseconds(1)), "");
    // The whole list is compared, so a second line would fail, and the limit in the message has to
    // be the one passed in.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Brindlex: OCR 超时(>1ms)，跳过内容读取"});
}

// Layout analysis comes before the first question to the monitor: a page
// of noise is refused at once, so neither the deadline nor a stop request
// waits for it.
TEST(Ocr, APageOfNoiseEndsWithinTheDeadlineAndTheStop) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    platform::GrayImage noise;
    // One byte per pixel and no padding, so the buffer is exactly 3000 × 3000.
    noise.width = noise.height = noise.bytesPerLine = 3000;
    noise.pixels.resize(3000u * 3000u);
    std::uint32_t seed = 12345;
    for (auto& p : noise.pixels) {
        // Unsigned arithmetic wraps at 32 bits, so the sequence is well defined and the same on
        // each run.
        seed = seed * 1664525u + 1013904223u;
        // Uses the top eight bits, because the low bits of such a generator repeat after few
        // steps. Values below 128 become black, about half of the pixels.
        p = (seed >> 24) < 128 ? 0 : 255;
    }
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    EXPECT_EQ(recognizeText(noise, {}, std::chrono::milliseconds(2000)), "");
    // One second above the deadline given, as room for a loaded machine.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    std::stop_source stop;
    // Asks for the stop after a second, while the main thread is inside the recogniser. With a
    // deadline of 60 seconds, running out of time cannot explain a quick return.
    std::thread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stop.request_stop();
    });
    started = Clock::now();
    EXPECT_EQ(recognizeText(noise, stop.get_token(), std::chrono::seconds(60)), "");
    // An early refusal waits here for the asker's one second of sleep, so the limit of two seconds
    // below still leaves room.
    asker.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST(Ocr, MissingLanguageDataFailsInit) {
    platform::GrayImage img;
    img.width = img.height = img.bytesPerLine = 8;
    // A valid white image, so the failure can come from the languages alone: first an empty list,
    // then a name without data.
    img.pixels.assign(64, 255);
    const auto r = platform::recognizeLines(img, {}, std::chrono::seconds(1), {});
    EXPECT_EQ(r.status, platform::OcrStatus::initFailed);
    EXPECT_EQ(platform::recognizeLines(img, {"xx_none"}, std::chrono::seconds(1), {}).status,
              platform::OcrStatus::initFailed);
}

TEST(Ocr, BlankImageGivesEmptyText) {
    if (!haveLanguages()) GTEST_SKIP() << "tesseract language data is not installed";
    platform::GrayImage img;
    img.width = img.bytesPerLine = 400;
    img.height = 200;
    img.pixels.assign(400 * 200, 255);
    LogCapture log;
    EXPECT_EQ(recognizeText(img, {}, kPatientOcr), "");
    // Finding no text is a normal result, so unlike a timeout it is not logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST(Images, LargeImagesAreDownsampledAndHugeOnesRefused) {
    TempDir dir;
    QImage big(4000, 1000, QImage::Format_RGB32);
    big.fill(Qt::white);
    big.save(QString::fromStdString((dir / "wide.png").string()));
    auto wide = SourceFile::openRegular(dir / "wide.png");
    ASSERT_TRUE(wide);
    EXPECT_EQ(platform::imagePixelSize(wide->fd()), std::make_pair(4000, 1000));
    const auto img = platform::decodeGrayImage(wide->fd(), 3000);
    ASSERT_TRUE(img);
    // 3000 / 4000 is 0.75, which takes the height from 1000 to 750.
    EXPECT_EQ(img->width, 3000);
    EXPECT_EQ(img->height, 750);

    // A PNG whose header declares 30000 x 30000 pixels: Qt's allocation limit
    // refuses it before any memory is taken.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one.
    const std::string ihdr("\x00\x00\x00\x0dIHDR\x00\x00\x75\x30\x00\x00\x75\x30\x08\x02\x00\x00\x00\xe9\x45\x6f\xed", 25);
    png += ihdr + std::string("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
    testfiles::put(dir / "huge.png", png);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(extractText(dir / "huge.png", false), (ExtractionResult{"", "image-ocr"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    // The extension picks the image reader, so undecodable content gives empty text under the same
    // source.
    testfiles::put(dir / "broken.jpg", "not an image");
    EXPECT_EQ(extractTextForIndex(dir / "broken.jpg"), (ExtractionResult{"", "image-ocr"}));
}

TEST(Images, TransparencyIsComposedOverWhite) {
    TempDir dir;
    QImage clear(10, 10, QImage::Format_ARGB32);
    // Transparent pixels have zero in their colour channels too, so a decoder that dropped the
    // alpha channel would give black, 0, in place of 255.
    clear.fill(Qt::transparent);
    clear.save(QString::fromStdString((dir / "clear.png").string()));
    auto f = SourceFile::openRegular(dir / "clear.png");
    ASSERT_TRUE(f);
    const auto img = platform::decodeGrayImage(f->fd(), 3000);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 255);
}

}  // namespace
}  // namespace brindlex

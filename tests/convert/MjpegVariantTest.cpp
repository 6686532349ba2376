// Motion-JPEG frames as webcams send them (MjpegVariants.h): whole frames with
// stray bytes, padding, an AVI1 header, no Huffman tables or no end marker are
// shown as the same picture as their clean frame, at every size the decoder
// makes; frames whose picture is not all there are refused, so that no
// half-made picture reaches the window. Runs on this platform's decoder.
#include "MjpegVariants.h"
#include "PixelConvert/JpegDecoder.h"
#include "PixelConvert/JpegScanCheck.h"
#include "PixelConvert/PixelConvert.h"
#include "TestData.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using mjpeg_variants::Variant;
using mjpeg_variants::Verdict;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

Bytes ReadVariant(const std::string& name)
{
    return ReadFixture("mjpeg-variants/" + name);
}

Verdict Expected(const Variant& variant)
{
#ifdef _WIN32
    return variant.imaging;
#else
    return variant.libjpeg;
#endif
}

// The picture at the size scaled by scale (1/1: the whole picture); empty
// when the decoder refuses the frame.
Bytes DecodeAt(const Bytes& jpeg, pixelconvert::JpegScale scale)
{
    const auto decoder = pixelconvert::CreateJpegDecoder();
    EXPECT_TRUE(decoder);
    if (!decoder) return {};
    const std::int32_t width = pixelconvert::ScaledJpegSide(kWidth, scale);
    const std::int32_t height = pixelconvert::ScaledJpegSide(kHeight, scale);
    Bytes rgb;
    const bool decoded = pixelconvert::DecodeJpegInto(
        *decoder, jpeg.data(), jpeg.size(),
        [&](std::int32_t w, std::int32_t h) {
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            rgb.assign(3 * static_cast<std::size_t>(w) * h, 0);
            return rgb.data();
        },
        [&](std::int32_t, std::int32_t, std::int32_t w, std::int32_t h) {
            return w == width && h == height;
        });
    return decoded ? rgb : Bytes();
}

std::vector<pixelconvert::JpegScale> Scales()
{
    std::vector<pixelconvert::JpegScale> scales{{1, 1}};
    const auto decoder = pixelconvert::CreateJpegDecoder();
    if (decoder) {
        for (const auto scale : decoder->Reductions()) scales.push_back(scale);
    }
    return scales;
}

// Wine's Imaging Component gives no picture of grey frames, even clean ones,
// so there is nothing to compare them with there.
bool GreyUndecodableHere(const std::string& file)
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const bool wine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    return wine && file.starts_with("gray");
#else
    (void)file;
    return false;
#endif
}

class MjpegVariants : public testing::TestWithParam<Variant> {};

TEST_P(MjpegVariants, ShownAsTheCleanFrameOrRefused)
{
    const Variant& variant = GetParam();
    if (GreyUndecodableHere(variant.file)) GTEST_SKIP() << "no grey frames under Wine";
    const Bytes jpeg = ReadVariant(variant.file);
    const Bytes clean = ReadVariant(variant.clean);
    ASSERT_GT(jpeg.size(), 500u);
    ASSERT_GT(clean.size(), 500u);

    // The program's path: the decoder kept between frames.
    const pixelconvert::RgbImage image = pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
    const pixelconvert::RgbImage wanted =
        pixelconvert::DecodeMjpegToRgb(clean.data(), clean.size());
    ASSERT_EQ(wanted.width, kWidth);
    ASSERT_EQ(wanted.height, kHeight);
    if (Expected(variant) == Verdict::Refused) {
        EXPECT_TRUE(image.IsEmpty());
    } else {
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        EXPECT_TRUE(image.pixels == wanted.pixels) << "not the clean frame's picture";
    }

    // Every size the decoder makes.
    for (const auto scale : Scales()) {
        SCOPED_TRACE(std::to_string(scale.numerator) + "/" + std::to_string(scale.denominator));
        const Bytes picture = DecodeAt(jpeg, scale);
        if (Expected(variant) == Verdict::Refused) {
            EXPECT_TRUE(picture.empty());
        } else {
            const Bytes reference = DecodeAt(clean, scale);
            ASSERT_FALSE(reference.empty());
            EXPECT_TRUE(picture == reference) << "not the clean frame's picture";
        }
    }
}

// The scan check in front of the Windows decoder, on every platform: whole
// exactly where the Windows decoder shows the frame, and it knows which
// frames lack their end marker (the Windows decoder adds one).
TEST_P(MjpegVariants, ScanCheckFindsWhatIsMissing)
{
    const Variant& variant = GetParam();
    const Bytes jpeg = ReadVariant(variant.file);
    ASSERT_GT(jpeg.size(), 500u);
    const auto check = pixelconvert::CheckJpegScans(jpeg.data(), jpeg.size());
    using Result = pixelconvert::JpegScanCheck::Result;
    EXPECT_EQ(check.result, variant.imaging == Verdict::Shown ? Result::Whole : Result::Damaged);
    if (check.result == Result::Whole) {
        EXPECT_EQ(check.endMarker, std::string(variant.file).find("no-eoi") == std::string::npos);
    }
}

std::string VariantName(const testing::TestParamInfo<Variant>& info)
{
    return mjpeg_variants::TestName(info.param);
}

INSTANTIATE_TEST_SUITE_P(Frames, MjpegVariants, testing::ValuesIn(mjpeg_variants::kVariants),
                         VariantName);

// Frames whose scan header does not fit the frame although every block of
// the scan data reads as in the clean frame.
constexpr Variant kScanHeaderVariants[] = {
    // Cb named twice, Cr left out: the frame's Cr has no data.
    {"plain-cb-twice.jpg", "plain-clean.jpg", mjpeg_variants::kRefused, mjpeg_variants::kRefused},
};

INSTANTIATE_TEST_SUITE_P(ScanHeaders, MjpegVariants, testing::ValuesIn(kScanHeaderVariants),
                         VariantName);

// The clean frames are the picture they were encoded from (so that "the same
// as the clean frame" means a whole picture, not a grey one): colour frames
// against the source's RGB, the grey one against its luma.
TEST(MjpegVariantSources, CleanFramesShowTheSource)
{
    const Bytes ppm = ReadFixture("mjpeg-variants/source-64x48.ppm");
    const std::string header = "P6\n64 48\n255\n";
    ASSERT_EQ(ppm.size(), header.size() + 3u * kWidth * kHeight);
    const Bytes source(ppm.begin() + static_cast<long>(header.size()), ppm.end());
    for (const char* name : {"rst-clean.jpg", "plain-clean.jpg", "gray-clean.jpg"}) {
        SCOPED_TRACE(name);
        if (GreyUndecodableHere(name)) continue;
        const Bytes jpeg = ReadVariant(name);
        const auto image = pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size());
        ASSERT_EQ(image.pixels.size(), source.size());
        const bool gray = std::string(name).starts_with("gray");
        double total = 0;
        for (std::size_t i = 0; i < source.size(); i += 3) {
            for (std::size_t c = 0; c < 3; ++c) {
                const double want =
                    gray ? 0.299 * source[i] + 0.587 * source[i + 1] + 0.114 * source[i + 2]
                         : source[i + c];
                total += std::abs(image.pixels[i + c] - want);
            }
        }
        // Chroma subsampling blurs the hard colour edges (about 9 levels on
        // average); a picture half grey is off by over 30.
        EXPECT_LT(total / source.size(), 12.0);
    }
}

}  // namespace

#ifndef _WIN32
namespace {

using Result = pixelconvert::JpegScanCheck::Result;

// Where the first scan header starts (its 0xFF).
std::size_t SosOffset(const Bytes& jpeg)
{
    const std::array<std::uint8_t, 2> kSos{0xFF, 0xDA};
    return std::search(jpeg.begin(), jpeg.end(), kSos.begin(), kSos.end()) - jpeg.begin();
}

// Damage of every kind (bytes changed, cut, inserted or removed) at random
// places of the scan data of the clean frames: the scan check and
// libjpeg-turbo agree on which frames hold their whole picture. (Damaged
// headers are not compared: the check reads only what the walk needs; the
// scan header's components are, below.)
TEST(MjpegScanCheck, AgreesWithLibjpegOnDamagedFrames)
{
    std::mt19937 random(7);
    int whole = 0;
    int damaged = 0;
    for (const char* name :
         {"rst-clean.jpg", "plain-clean.jpg", "gray-clean.jpg", "rst-avi1-no-dht.jpg"}) {
        const Bytes clean = ReadVariant(name);
        ASSERT_GT(clean.size(), 500u);
        const std::size_t sos = SosOffset(clean);
        ASSERT_LT(sos + 4, clean.size());
        const std::size_t scan = sos + 2 + (clean[sos + 2] << 8 | clean[sos + 3]);
        for (int round = 0; round < 400; ++round) {
            Bytes jpeg = clean;
            const std::size_t at = scan + random() % (jpeg.size() - scan);
            switch (round % 5) {
            case 0: jpeg[at] ^= static_cast<std::uint8_t>(1 << (random() % 8)); break;
            case 1: jpeg[at] = static_cast<std::uint8_t>(random()); break;
            case 2: jpeg.resize(at); break;
            case 3:
                jpeg.insert(jpeg.begin() + static_cast<long>(at),
                            static_cast<std::uint8_t>(random()));
                break;
            default: jpeg.erase(jpeg.begin() + static_cast<long>(at)); break;
            }
            const auto check = pixelconvert::CheckJpegScans(jpeg.data(), jpeg.size());
            if (check.result == Result::NotWalked) continue;
            const bool shown = !pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size()).IsEmpty();
            EXPECT_EQ(check.result == Result::Whole, shown)
                << name << " round " << round << " at " << at;
            ++(shown ? whole : damaged);
        }
    }
    // Both outcomes are well represented.
    EXPECT_GT(whole, 200);
    EXPECT_GT(damaged, 200);
}

// Every choice of the scan's three components among the frame's ids and one
// it lacks, their tables kept: the scan check and libjpeg-turbo agree, and a
// scan that names a component twice is refused. Cb and Cr have as many
// blocks, so naming one for the other leaves the scan data readable; only
// the frame's own order is whole.
TEST(MjpegScanCheck, AgreesWithLibjpegOnScanComponents)
{
    int whole = 0;
    for (const char* name : {"plain-clean.jpg", "rst-clean.jpg"}) {
        const Bytes clean = ReadVariant(name);
        const std::size_t sos = SosOffset(clean);
        ASSERT_LT(sos + 10, clean.size());
        ASSERT_EQ(clean[sos + 4], 3);  // components in the scan
        for (int choice = 0; choice < 4 * 4 * 4; ++choice) {
            const std::array<std::uint8_t, 3> ids{static_cast<std::uint8_t>(choice % 4 + 1),
                                                  static_cast<std::uint8_t>(choice / 4 % 4 + 1),
                                                  static_cast<std::uint8_t>(choice / 16 + 1)};
            Bytes jpeg = clean;
            for (std::size_t i = 0; i < ids.size(); ++i) jpeg[sos + 5 + 2 * i] = ids[i];
            const bool twice = ids[0] == ids[1] || ids[0] == ids[2] || ids[1] == ids[2];
            const auto check = pixelconvert::CheckJpegScans(jpeg.data(), jpeg.size());
            const bool shown = !pixelconvert::DecodeMjpegToRgb(jpeg.data(), jpeg.size()).IsEmpty();
            SCOPED_TRACE(std::string(name) + " components " + std::to_string(ids[0]) + "," +
                         std::to_string(ids[1]) + "," + std::to_string(ids[2]));
            if (twice) {
                EXPECT_EQ(check.result, Result::Damaged);
            }
            EXPECT_EQ(check.result == Result::Whole, shown);
            whole += shown ? 1 : 0;
        }
    }
    EXPECT_EQ(whole, 2);  // the clean frames
}

}  // namespace
#endif

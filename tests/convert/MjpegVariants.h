// The motion-JPEG variants of data/mjpeg-variants (made by
// data/make-mjpeg-variants.sh): frames as webcams send them, whole or
// damaged, and what each decoder must do with them.
#pragma once

#include <string>

namespace mjpeg_variants {

enum class Verdict {
    Shown,    // decodes to the same picture as its clean frame
    Refused,  // Decode fails: the caller keeps the last picture
};

struct Variant {
    const char* file;   // in data/mjpeg-variants
    const char* clean;  // the frame it was made from
    Verdict libjpeg;    // the Linux decoder (libjpeg-turbo)
    Verdict imaging;    // the Windows decoder (scan check, then the Imaging Component)
};

constexpr Verdict kShown = Verdict::Shown;
constexpr Verdict kRefused = Verdict::Refused;

// rst: 4:2:0 with a restart marker after every macroblock; plain: 4:2:0
// without restart markers; gray: one component, a restart marker after every
// row of blocks.
inline constexpr Variant kVariants[] = {
    // Every pixel comes from the frame's own data.
    {"rst-clean.jpg", "rst-clean.jpg", kShown, kShown},
    {"plain-clean.jpg", "plain-clean.jpg", kShown, kShown},
    {"gray-clean.jpg", "gray-clean.jpg", kShown, kShown},
    // 1 to 10 bytes before every restart marker and the end marker.
    {"rst-stray-zeros.jpg", "rst-clean.jpg", kShown, kShown},
    {"rst-stray-bytes.jpg", "rst-clean.jpg", kShown, kShown},
    {"plain-stray-zeros.jpg", "plain-clean.jpg", kShown, kShown},
    {"plain-stray-bytes.jpg", "plain-clean.jpg", kShown, kShown},
    {"gray-stray-zeros.jpg", "gray-clean.jpg", kShown, kShown},
    {"gray-stray-bytes.jpg", "gray-clean.jpg", kShown, kShown},
    // Zero bytes after the end marker.
    {"rst-padded.jpg", "rst-clean.jpg", kShown, kShown},
    {"plain-padded.jpg", "plain-clean.jpg", kShown, kShown},
    {"gray-padded.jpg", "gray-clean.jpg", kShown, kShown},
    // A capture driver's AVI1 APP0 and no Huffman tables.
    {"rst-avi1-no-dht.jpg", "rst-clean.jpg", kShown, kShown},
    {"plain-avi1-no-dht.jpg", "plain-clean.jpg", kShown, kShown},
    {"gray-avi1-no-dht.jpg", "gray-clean.jpg", kShown, kShown},
    // All scan data, no end marker.
    {"rst-no-eoi.jpg", "rst-clean.jpg", kShown, kShown},
    {"plain-no-eoi.jpg", "plain-clean.jpg", kShown, kShown},
    {"gray-no-eoi.jpg", "gray-clean.jpg", kShown, kShown},

    // The picture is not all there.
    // Cut in the middle of the scan.
    {"rst-cut.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"plain-cut.jpg", "plain-clean.jpg", kRefused, kRefused},
    {"gray-cut.jpg", "gray-clean.jpg", kRefused, kRefused},
    // Cut in the middle of the scan, then an end marker.
    {"rst-cut-eoi.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"plain-cut-eoi.jpg", "plain-clean.jpg", kRefused, kRefused},
    {"gray-cut-eoi.jpg", "gray-clean.jpg", kRefused, kRefused},
    // An end marker in the middle of the scan, the rest after it.
    {"rst-early-eoi.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"plain-early-eoi.jpg", "plain-clean.jpg", kRefused, kRefused},
    {"gray-early-eoi.jpg", "gray-clean.jpg", kRefused, kRefused},
    // A code that no Huffman table has.
    {"rst-bad-code.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"plain-bad-code.jpg", "plain-clean.jpg", kRefused, kRefused},
    {"gray-bad-code.jpg", "gray-clean.jpg", kRefused, kRefused},
    {"plain-bit-flip.jpg", "plain-clean.jpg", kRefused, kRefused},
    // Restart markers out of order: decoding resynchronises, skipping data.
    {"rst-out-of-order.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"gray-out-of-order.jpg", "gray-clean.jpg", kRefused, kRefused},
    // Scan data that runs into a marker before its blocks are complete.
    {"rst-short-interval.jpg", "rst-clean.jpg", kRefused, kRefused},
    {"gray-short-interval.jpg", "gray-clean.jpg", kRefused, kRefused},
    {"plain-stray-rst.jpg", "plain-clean.jpg", kRefused, kRefused},
};

// The test's name of a variant: its file name without ".jpg", '-' as '_'.
inline std::string TestName(const Variant& variant)
{
    std::string name = variant.file;
    name.resize(name.size() - 4);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

}  // namespace mjpeg_variants

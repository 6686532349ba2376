// Writes the two recordings the demo program replays (scripts/make-recordings.sh):
//   grain-1920x1080-30fps.mjpeg  60 frames of a photograph-like picture that
//                                pans there and back, with a camera's grain,
//                                as 4:2:2 JPEGs at quality 85
//   bars-1280x720-30fps.yuyv     30 frames of the demo cameras' moving test
//                                pattern as YUY2
//
//   orvane-make-recordings OUTDIR
#include "PhotoFrame.h"
#include "capture/demo/TestPattern.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Frames are written back to back with no header or index. Once one fwrite falls short, ok stays
// false and the && skips writing the frames after it.
bool Write(const std::string& path, const std::vector<Bytes>& frames)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    std::size_t total = 0;
    bool ok = true;
    for (const Bytes& frame : frames) {
        ok = ok && std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
        total += frame.size();
    }
    // fclose runs even after a failed write, so the file is always closed. A failure reported by
    // the close also counts as a failed write.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) std::fprintf(stderr, "%s: write failed\n", path.c_str());
    if (ok) std::printf("%s: %zu frames, %.1f MB\n", path.c_str(), frames.size(), total / 1e6);
    return ok;
}

// The row pitch of 3 * width means tightly packed RGB rows. On any compression failure the result
// is empty. jpeg is freed either way because turbojpeg allocates that buffer.
Bytes Jpeg422(const Bytes& rgb, int width, int height, tjhandle compressor)
{
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    Bytes out;
    if (tjCompress2(compressor, rgb.data(), width, 3 * width, height, TJPF_RGB, &jpeg, &size,
                    TJSAMP_422, 85, 0) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

std::vector<Bytes> GrainFrames(int width, int height, int count)
{
    // The picture pans 4 pixels a frame there and back, so that the loop
    // has no jump; each frame has grain of its own, as a sensor's.
    const int step = 4;
    // The scene is wider than a frame by the full pan. With count 60 and step 4, pan is 120 and
    // the scene is 2040 wide, so the largest offset of 120 still fits a 1920-wide window.
    const int pan = step * count / 2;
    const Bytes scene = PhotoFrame(width + pan, height, 7, 0.0);
    std::mt19937 random(11);
    std::normal_distribution<float> grain(0.0f, 4.0f);
    tjhandle compressor = tjInitCompress();
    std::vector<Bytes> frames;
    Bytes rgb(3 * static_cast<std::size_t>(width) * height);
    for (int i = 0; i < count && compressor != nullptr; ++i) {
        // The offset rises then falls: i = 0 gives 0, i = 30 gives 120, and i = 59 gives 4. The
        // last frame therefore sits one step from the first.
        const int x0 = step * (i <= count / 2 ? i : count - i);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src =
                &scene[3 * (static_cast<std::size_t>(y) * (width + pan) + x0)];
            std::uint8_t* dst = &rgb[3 * static_cast<std::size_t>(y) * width];
            for (int x = 0; x < 3 * width; x += 3) {
                // One noise value per pixel is added to all three channels, then clamped to
                // 0..255.
                const int n = static_cast<int>(grain(random));
                for (int c = 0; c < 3; ++c) {
                    const int v = src[x + c] + n;
                    dst[x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
        frames.push_back(Jpeg422(rgb, width, height, compressor));
        // An empty JPEG discards every frame and ends the loop, so the caller sees an empty
        // result.
        if (frames.back().empty()) frames.clear(), i = count;
    }
    if (compressor != nullptr) tjDestroy(compressor);
    return frames;
}

std::vector<Bytes> BarFrames(int width, int height, int count)
{
    std::vector<Bytes> frames;
    Bytes rgb;
    for (int i = 0; i < count; ++i) {
        capture::demo::RenderPattern(rgb, width, height, i, 1, 24);
        // YUY2 takes two bytes per pixel, hence a pitch of 2 * width, which is 2560 for 1280.
        frames.push_back(
            capture::demo::PackFrame(capture::kSubtypeYuy2, rgb, width, height, 2 * width, true));
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvane-make-recordings OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<Bytes> grain = GrainFrames(1920, 1080, 60);
    // An empty result means compression failed, either at tjInitCompress or at a frame.
    if (grain.empty()) {
        std::fprintf(stderr, "JPEG compression failed\n");
        return 1;
    }
    // Because of the &&, the bars file is written only if the grain file was. Exit code 2 means
    // bad usage and 1 means failure.
    const bool ok = Write(dir + "/grain-1920x1080-30fps.mjpeg", grain) &&
                    Write(dir + "/bars-1280x720-30fps.yuyv", BarFrames(1280, 720, 30));
    return ok ? 0 : 1;
}

#include "tracking/face_search.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tracking/frontal_detector.h"

namespace qx3d {
namespace {

// The detector's window: faces whose box is about this many pixels wide at
// the scale it looks at.
constexpr float kWindow = 80.0f;
// The finest scale, the frame enlarged: a face whose eyes are 24 pixels
// apart has a detector box of 52 to 60 pixels, about 62 to 72 at this
// scale. At 1.05 those boxes sat at the detector's limit and were found or
// not by how the sampling and the cells fell on them (every 160 pixels the
// same), at 1.15 still missed at some places.
constexpr float kFinestScale = 1.2f;
// Frames larger than 1920 pixels are not enlarged that far: the finest
// scale's longer side stays within this.
constexpr float kLongestScaled = 2688.0f;
// Each scale is the last one times this (dlib's own pyramid step).
constexpr float kScaleStep = 5.0f / 6.0f;
// Tiles of the scaled frame, overlapping by more than a window (with the
// detector's padding) so that every face lies wholly in one of them. Each
// scale is cut into a grid of equal tiles, at most this many a side.
constexpr int kOverlap = 96;
constexpr int kMostTilesASide = 12;
constexpr int kLeastTile = 416;
// Scales whose faces lie between these shares of the likely size come first.
constexpr float kLikelyBelow = 0.75f;
constexpr float kLikelyAbove = 1.3f;
// A frame running the likely scales (the frames after a loss) takes 1.3
// times the budget: a face cut to another place at about its size is found
// on the first of them, and no other work is left for those frames (the
// tracker does not try the face's last place once it looks otherwise, and
// fits a face found there on the next frame). At 1.5 times such a frame
// packed more jobs and cost about a whole drawing of a 1280x720 frame.
constexpr size_t kLikelyTenths = 13;
// The detector's score a face must reach: its own threshold (0) lets
// through round, face-like things (a badge, a clock) now and then.
constexpr double kLeastConfidence = 0.3;

// What a job costs beside its pixels (the detector's set-up, the tile's
// sampling plan), in pixels' worth; and what halving the frame costs, per
// pixel made, against a pixel the detector scans (as measured: the frame
// halved from its channels about an eighth, a grey halved again about a
// sixteenth).
constexpr size_t kJobCost = 4096;
constexpr size_t kFirstHalvingShare = 8;
constexpr size_t kHalvingShare = 16;

struct Job {
    float scale;
    int x, y;           // the tile's corner in the scaled frame's pixels
    int width, height;  // the tile's size, that of its scale's grid
    int halvings;       // the frame's halvings the tile is sampled from
    size_t Cost() const { return static_cast<size_t>(width) * static_cast<size_t>(height) + kJobCost; }
};

// The halvings that jobs sample from: what making the first `n` of them
// costs a frame, for each n.
using HalvingCosts = std::vector<size_t>;

// A job's cost on a frame that has made `made` halvings so far.
size_t CostOn(const Job& job, const HalvingCosts& halving, int made) {
    const size_t making =
        job.halvings > made ? halving[static_cast<size_t>(job.halvings)] - halving[static_cast<size_t>(made)] : 0;
    return job.Cost() + making;
}

// The frames that jobs run in, in order, each frame's jobs costing at most
// `budget` (a job dearer than that alone).
int FramesFor(const std::vector<Job>& jobs, const HalvingCosts& halving, size_t budget) {
    int frames = 0;
    size_t spent = 0;
    int made = 0;
    for (const Job& job : jobs) {
        if (frames == 0 || spent + CostOn(job, halving, made) > budget) {
            ++frames;
            spent = 0;
            made = 0;
        }
        spent += CostOn(job, halving, made);
        made = std::max(made, job.halvings);
    }
    return frames;
}

// The halvings at most twice as fine as `scale` (none above a half), and
// the scale against the finest of them.
int HalvingsFor(float scale, float* at) {
    int halvings = 0;
    *at = scale;
    while (*at <= 0.5f) {
        *at *= 2.0f;
        ++halvings;
    }
    return halvings;
}

}  // namespace

// A grey image of a frame halved one or more times.
struct GreyLevel {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

struct FaceSearch::Impl {
    // One scale per job; its feature pyramid one tile large.
    dlib::frontal_face_detector detector = FrontalDetectorOfScales(1);
    dlib::array2d<unsigned char> tile;
    std::vector<dlib::rect_detection> found;
    std::vector<Job> jobs;
    HalvingCosts halving_costs;
    // The frame halved, quartered, ...: made for each frame that needs them,
    // so that a reduced scale is sampled from a level at most twice as
    // fine (the frame itself serves the enlarged and the nearly full ones).
    std::vector<GreyLevel> halves;
    int halves_made = 0;
    // FillTile's sampling across a tile, kept between tiles.
    struct Column {
        int x;            // the left pixel of the two, -1 outside the level
        unsigned weight;  // the right one's share in 256ths
    };
    std::vector<Column> columns;
    // One row of the level mixed from its two rows that a tile's row
    // samples, in 256ths: the vertical half of the bilinear sampling, done
    // once per level pixel rather than per tile pixel (the frame enlarged
    // has fewer of them, and each costs three channels).
    std::vector<unsigned> mixed_row;
    FrameShape shape{};
    float smallest = 0.0f;
    int frames = 1;
    size_t next = 0;
    // The most a frame's jobs cost: the least that fits the pass into its
    // frames (so that every frame pays about the same), or a whole tile's.
    size_t budget = 1;
    // The jobs of the likely scales, which a frame runs at kLikelyTenths
    // tenths of the budget: a face cut to another place is there again
    // within a few frames.
    size_t likely_jobs = 0;
    bool ran_likely = false;  // the last frame's share was of the likely scales

    // What making the halvings costs, and `scales` (the likely ones first)
    // cut into jobs of tiles that cost at most `budget` each where the
    // scale allows.
    void Plan(const std::vector<float>& scales, size_t likely_scales, size_t budget);
    void MakeHalves(const uint8_t* pixels, int count);
    void FillTile(const uint8_t* pixels, const Job& job);
};

void FaceSearch::Impl::MakeHalves(const uint8_t* pixels, int count) {
    if (halves.size() < static_cast<size_t>(count)) halves.resize(static_cast<size_t>(count));
    const size_t channels = static_cast<size_t>(shape.channels);
    for (int level = halves_made; level < count; ++level) {
        GreyLevel& out = halves[static_cast<size_t>(level)];
        const int fine_w = level == 0 ? shape.width : halves[static_cast<size_t>(level - 1)].width;
        const int fine_h = level == 0 ? shape.height : halves[static_cast<size_t>(level - 1)].height;
        out.width = std::max(1, fine_w / 2);
        out.height = std::max(1, fine_h / 2);
        out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
        // The two rows and columns each pixel averages (the last ones
        // twice where the finer side is odd or one pixel long).
        for (int y = 0; y < out.height; ++y) {
            const size_t y0 = static_cast<size_t>(std::min(2 * y, fine_h - 1));
            const size_t y1 = static_cast<size_t>(std::min(2 * y + 1, fine_h - 1));
            uint8_t* row = &out.pixels[static_cast<size_t>(y) * static_cast<size_t>(out.width)];
            if (level == 0) {
                const size_t stride = static_cast<size_t>(fine_w) * channels;
                const uint8_t* top = pixels + y0 * stride;
                const uint8_t* bottom = pixels + y1 * stride;
                for (int x = 0; x < out.width; ++x) {
                    const size_t x0 = static_cast<size_t>(std::min(2 * x, fine_w - 1)) * channels;
                    const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, fine_w - 1)) * channels;
                    const auto grey = [](const uint8_t* p) { return static_cast<unsigned>(p[0] + p[1] + p[2]) / 3u; };
                    const unsigned sum = grey(top + x0) + grey(top + x1) + grey(bottom + x0) + grey(bottom + x1);
                    row[x] = static_cast<uint8_t>(sum / 4u);
                }
            } else {
                const uint8_t* fine = halves[static_cast<size_t>(level - 1)].pixels.data();
                const uint8_t* top = fine + y0 * static_cast<size_t>(fine_w);
                const uint8_t* bottom = fine + y1 * static_cast<size_t>(fine_w);
                for (int x = 0; x < out.width; ++x) {
                    const size_t x0 = static_cast<size_t>(std::min(2 * x, fine_w - 1));
                    const size_t x1 = static_cast<size_t>(std::min(2 * x + 1, fine_w - 1));
                    row[x] = static_cast<uint8_t>((top[x0] + top[x1] + bottom[x0] + bottom[x1]) / 4u);
                }
            }
        }
    }
    halves_made = std::max(halves_made, count);
}

void FaceSearch::Impl::FillTile(const uint8_t* pixels, const Job& job) {
    // The level to sample: the frame for scales above a half, else the
    // halving at most twice as fine as the scale.
    float at = 0.0f;  // the scale against the level sampled
    const int level = HalvingsFor(job.scale, &at);
    if (level > 0) MakeHalves(pixels, level);
    const GreyLevel* half = level > 0 ? &halves[static_cast<size_t>(level - 1)] : nullptr;
    const int w = half ? half->width : shape.width, h = half ? half->height : shape.height;
    // A sample is the sum of a pixel's channels (the frame) or its grey (a
    // halving), `parts` of them making a grey.
    const uint8_t* base = half ? half->pixels.data() : pixels;
    const size_t step = half ? 1 : static_cast<size_t>(shape.channels);
    const unsigned parts = half ? 1 : 3;
    // The tile fills the top left of an image as large as the largest
    // tile so far (the detector sees just that part): no allocation for
    // each size of tile.
    if (tile.nc() < job.width || tile.nr() < job.height) {
        tile.set_size(std::max<long>(tile.nr(), job.height), std::max<long>(tile.nc(), job.width));
    }
    // Where each column samples, and how far between its two pixels (in
    // 256ths), worked out once for the tile's rows; -1 outside the level.
    columns.resize(static_cast<size_t>(job.width));
    for (int tx = 0; tx < job.width; ++tx) {
        const float fx = (static_cast<float>(job.x + tx) + 0.5f) / at - 0.5f;
        const int x0 = static_cast<int>(std::floor(fx));
        Column& c = columns[static_cast<size_t>(tx)];
        c.x = x0 >= 0 && x0 + 1 < w ? x0 : -1;
        c.weight = static_cast<unsigned>(std::lround((fx - static_cast<float>(x0)) * 256.0f));
    }
    const auto sample = [&](const uint8_t* p) -> unsigned {
        return parts == 1 ? p[0] : static_cast<unsigned>(p[0] + p[1] + p[2]);
    };
    // The level's columns that the tile reads, first to last.
    int first = -1, last = -1;
    for (const Column& c : columns) {
        if (c.x < 0) continue;
        if (first < 0) first = c.x;
        last = c.x + 1;
    }
    if (mixed_row.size() < static_cast<size_t>(w)) mixed_row.resize(static_cast<size_t>(w));
    for (int ty = 0; ty < job.height; ++ty) {
        unsigned char* out = &tile[ty][0];
        const float fy = (static_cast<float>(job.y + ty) + 0.5f) / at - 0.5f;
        const int y0 = static_cast<int>(std::floor(fy));
        if (y0 < 0 || y0 + 1 >= h) {
            std::fill(out, out + job.width, static_cast<unsigned char>(0));
            continue;
        }
        const unsigned ay = static_cast<unsigned>(std::lround((fy - static_cast<float>(y0)) * 256.0f));
        const uint8_t* row0 = base + static_cast<size_t>(y0) * static_cast<size_t>(w) * step;
        const uint8_t* row1 = row0 + static_cast<size_t>(w) * step;
        for (int x = first; x >= 0 && x <= last; ++x) {
            const size_t i = static_cast<size_t>(x) * step;
            mixed_row[static_cast<size_t>(x)] = sample(row0 + i) * (256 - ay) + sample(row1 + i) * ay;
        }
        for (int tx = 0; tx < job.width; ++tx) {
            const Column& c = columns[static_cast<size_t>(tx)];
            if (c.x < 0) {
                out[tx] = 0;
                continue;
            }
            const unsigned* m = &mixed_row[static_cast<size_t>(c.x)];
            const unsigned mixed = (m[0] * (256 - c.weight) + m[1] * c.weight + (1u << 15)) >> 16;
            out[tx] = static_cast<unsigned char>(parts == 1 ? mixed : mixed / 3u);
        }
    }
}

FaceSearch::FaceSearch() : impl_(new Impl) {}
FaceSearch::~FaceSearch() = default;

void FaceSearch::Begin(const FrameShape& shape, float smallest, int frames, float likely) {
    Impl& d = *impl_;
    d.shape = shape;
    d.smallest = smallest;
    d.frames = frames;
    d.next = 0;
    d.ran_likely = false;
    // Scales from the coarsest that still holds a window up to the finest
    // whose faces (up to the next scale's) are as large as `smallest`.
    std::vector<float> scales;
    const float shorter = static_cast<float>(std::min(shape.width, shape.height));
    const float longer = static_cast<float>(std::max(shape.width, shape.height));
    for (float s = std::min(kFinestScale, kLongestScaled / longer); shorter * s >= kWindow; s *= kScaleStep) {
        if (kWindow / (s * kScaleStep) >= smallest) scales.push_back(s);
    }
    // Coarse to fine, those of the likely size first (a stable sort).
    std::reverse(scales.begin(), scales.end());
    const auto is_likely = [&](float scale) {
        const float box = kWindow / scale;
        return likely > 0.0f && box > kLikelyBelow * likely && box < kLikelyAbove * likely;
    };
    const auto likely_end = std::stable_partition(scales.begin(), scales.end(), is_likely);
    const size_t likely_scales = static_cast<size_t>(likely_end - scales.begin());
    // The least budget whose frames hold the pass, each scale cut for it
    // into tiles that each cost about that much or less (so that the jobs
    // pack into frames evenly): a binary search, fewer frames for a larger
    // budget. Twice every scale's pixels holds the whole pass in one frame.
    size_t least = kJobCost + 1, most = kJobCost;
    for (const float s : scales) {
        most += static_cast<size_t>(static_cast<float>(shape.width) * s) *
                    static_cast<size_t>(static_cast<float>(shape.height) * s) +
                kJobCost;
    }
    most = std::max(least, 2 * most);
    const int spread = std::max(1, frames);
    while (least < most) {
        const size_t mid = least + (most - least) / 2;
        d.Plan(scales, likely_scales, mid);
        if (FramesFor(d.jobs, d.halving_costs, mid) <= spread) {
            most = mid;
        } else {
            least = mid + 1;
        }
    }
    // Smaller frames' passes take what a tile of kLeastTile pixels a side
    // costs a frame, and end sooner (a 640x480 pass in 13 frames): a face
    // that appears in a small frame is found again sooner. Frames of
    // 1280x720 and more need a larger budget than that.
    d.budget = std::max(most, static_cast<size_t>(kLeastTile) * static_cast<size_t>(kLeastTile) + kJobCost);
    d.Plan(scales, likely_scales, d.budget);
}

namespace {

// A scaled side of `length` pixels cut into `count` tiles overlapping by
// at least kOverlap: each tile's length (the whole side for one), 0 where
// tiles that short could not overlap that much.
int TileLength(int length, int count) {
    if (count == 1) return length;
    const int tile = (length + (count - 1) * kOverlap + count - 1) / count;
    return tile > kOverlap && tile < length ? tile : 0;
}

size_t TileCost(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height) + kJobCost; }

}  // namespace

void FaceSearch::Impl::Plan(const std::vector<float>& scales, size_t likely_scales, size_t budget) {
    // What making the halvings costs a frame, for as many as the finest
    // scale's tiles need.
    halving_costs.assign(1, 0);
    size_t made_w = static_cast<size_t>(shape.width), made_h = static_cast<size_t>(shape.height);
    for (const float s : scales) {
        float at = 0.0f;
        const size_t halvings = static_cast<size_t>(HalvingsFor(s, &at));
        while (halving_costs.size() <= halvings) {
            made_w = std::max<size_t>(1, made_w / 2);
            made_h = std::max<size_t>(1, made_h / 2);
            const size_t share = halving_costs.size() == 1 ? kFirstHalvingShare : kHalvingShare;
            halving_costs.push_back(halving_costs.back() + made_w * made_h / share);
        }
    }
    jobs.clear();
    likely_jobs = 0;
    for (size_t i = 0; i < scales.size(); ++i) {
        const float s = scales[i];
        if (i == likely_scales) likely_jobs = jobs.size();
        const int w = static_cast<int>(static_cast<float>(shape.width) * s);
        const int h = static_cast<int>(static_cast<float>(shape.height) * s);
        float at = 0.0f;
        const int halvings = HalvingsFor(s, &at);
        // The grid of fewest tiles (then fewest pixels) whose tile fits the
        // budget, with the halvings it is sampled from made for it; where
        // none does, the one of the cheapest tile.
        const size_t making = halving_costs[static_cast<size_t>(halvings)];
        int cols = 1, rows = 1, tile_w = w, tile_h = h;
        for (int nx = 1; nx <= kMostTilesASide; ++nx) {
            const int tw = TileLength(w, nx);
            if (tw == 0) break;
            for (int ny = 1; ny <= kMostTilesASide; ++ny) {
                const int th = TileLength(h, ny);
                if (th == 0) break;
                const size_t cost = TileCost(tw, th), best = TileCost(tile_w, tile_h);
                const bool fits = cost + making <= budget, best_fits = best + making <= budget;
                const int tiles = nx * ny, best_tiles = cols * rows;
                const bool better = fits != best_fits ? fits
                                    : fits            ? tiles < best_tiles || (tiles == best_tiles && cost < best)
                                                      : cost < best;
                if (better) cols = nx, rows = ny, tile_w = tw, tile_h = th;
            }
        }
        // The tiles spread evenly, the first at the scaled frame's start and
        // the last ending with it.
        for (int ty = 0; ty < rows; ++ty) {
            const int y = rows == 1 ? 0 : ty * (h - tile_h) / (rows - 1);
            for (int tx = 0; tx < cols; ++tx) {
                const int x = cols == 1 ? 0 : tx * (w - tile_w) / (cols - 1);
                jobs.push_back(Job{s, x, y, tile_w, tile_h, halvings});
            }
        }
    }
    if (likely_scales >= scales.size()) likely_jobs = jobs.size();
}

bool FaceSearch::Done() const { return impl_->next >= impl_->jobs.size(); }

bool FaceSearch::RanLikely() const { return impl_->ran_likely; }

bool FaceSearch::Continue(const uint8_t* pixels, const FrameShape& shape, FaceBox* found) {
    Impl& d = *impl_;
    // Frames of another size: the same search planned for them, from its start.
    if (shape.width != d.shape.width || shape.height != d.shape.height) Begin(shape, d.smallest, d.frames);
    d.ran_likely = false;
    if (Done()) return false;
    d.shape = shape;
    d.halves_made = 0;
    bool any = false;
    float largest = 0.0f;
    d.ran_likely = d.next < d.likely_jobs;
    const size_t budget = d.ran_likely ? kLikelyTenths * d.budget / 10 : d.budget;
    int made = 0;
    for (size_t spent = 0;
         d.next < d.jobs.size() && (spent == 0 || spent + CostOn(d.jobs[d.next], d.halving_costs, made) <= budget);) {
        const Job job = d.jobs[d.next++];
        spent += CostOn(job, d.halving_costs, made);
        made = std::max(made, job.halvings);
        d.FillTile(pixels, job);
        d.detector(dlib::sub_image(d.tile, dlib::rectangle(0, 0, job.width - 1, job.height - 1)), d.found);
        for (const auto& det : d.found) {
            if (det.detection_confidence < kLeastConfidence) continue;
            const float width = static_cast<float>(det.rect.right() - det.rect.left()) / job.scale;
            if (width <= largest) continue;
            largest = width;
            const float s = job.scale;
            found->centre_x =
                (static_cast<float>(job.x) + 0.5f * static_cast<float>(det.rect.left() + det.rect.right()) + 0.5f) / s -
                0.5f;
            found->centre_y =
                (static_cast<float>(job.y) + 0.5f * static_cast<float>(det.rect.top() + det.rect.bottom()) + 0.5f) / s -
                0.5f;
            found->width = width;
            found->height = static_cast<float>(det.rect.bottom() - det.rect.top()) / s;
            found->angle = 0.0f;
            any = true;
        }
    }
    return any;
}

}  // namespace qx3d

/*
 * Reads dlib's example photographs with their landmark points and derives from those points a
 * face's centre, width and eye distance. A photo is looked up by file name in a landmark file, its
 * pixels are copied into an RGB image, and its boxes become faces. Cutting around a face then
 * gives a smaller photo of the same form, whose points are shifted to match its pixels.
 */
#include "marked_faces.h"

#include <dlib/data_io/image_dataset_metadata.h>
#include <dlib/image_io.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace qx3d_test {
namespace {

constexpr char kFacesDir[] = "/usr/share/doc/libdlib19.1/examples/faces";

// Both ends count: 36 to 41 averages six points.
MarkedPoint Mean(const std::array<MarkedPoint, 68>& points, int first, int last) {
    MarkedPoint mean;
    for (int i = first; i <= last; ++i) {
        mean.x += points[i].x;
        mean.y += points[i].y;
    }
    mean.x /= static_cast<float>(last - first + 1);
    mean.y /= static_cast<float>(last - first + 1);
    return mean;
}

}  // namespace

// The two eyes are averaged first and the mouth then weighs as much as both together, however many
// points each has. Eyes at (100, 100) and (160, 100) with a mouth at (130, 160) give (130, 130).
MarkedPoint MarkedFace::Centre() const {
    const MarkedPoint left = Mean(points, 36, 41), right = Mean(points, 42, 47), mouth = Mean(points, 48, 67);
    return MarkedPoint{0.5f * (0.5f * (left.x + right.x) + mouth.x), 0.5f * (0.5f * (left.y + right.y) + mouth.y)};
}

// A straight distance rather than a difference in x, so a tilted head keeps its width.
float MarkedFace::Width() const { return std::hypot(points[16].x - points[0].x, points[16].y - points[0].y); }

float MarkedFace::EyeDistance() const {
    const MarkedPoint left = Mean(points, 36, 41), right = Mean(points, 42, 47);
    return std::hypot(right.x - left.x, right.y - left.y);
}

std::string MarkedFacesDir() { return std::filesystem::is_directory(kFacesDir) ? kFacesDir : std::string(); }

// The first entry with this file name decides the result. On false the photo may already be partly
// filled, so its contents count only on true.
bool LoadMarkedPhoto(const std::string& xml, const std::string& file, MarkedPhoto* photo) {
    const std::string dir = MarkedFacesDir();
    if (dir.empty()) return false;
    dlib::image_dataset_metadata::dataset data;
    try {
        dlib::image_dataset_metadata::load_image_dataset_metadata(data, dir + "/" + xml + "_with_face_landmarks.xml");
        for (const auto& image : data.images) {
            if (image.filename != file) continue;
            dlib::array2d<dlib::rgb_pixel> pixels;
            dlib::load_image(pixels, dir + "/" + file);
            photo->file = file;
            photo->image.width = static_cast<int>(pixels.nc());
            photo->image.height = static_cast<int>(pixels.nr());
            photo->image.channels = 3;
            photo->image.pixels.clear();
            for (long y = 0; y < pixels.nr(); ++y) {
                for (long x = 0; x < pixels.nc(); ++x) {
                    photo->image.pixels.insert(photo->image.pixels.end(),
                                               {pixels[y][x].red, pixels[y][x].green, pixels[y][x].blue});
                }
            }
            photo->faces.clear();
            for (const auto& box : image.boxes) {
                // Boxes without the full set of points are passed over; a photo left with no face
                // at all gives false.
                if (box.parts.size() != 68) continue;
                MarkedFace face;
                for (const auto& part : box.parts) {
                    // The part's name is its point number, so the order in which the parts are
                    // stored does not matter. A name that is not a number throws and ends in the
                    // catch below.
                    const int i = std::stoi(part.first);
                    if (i < 0 || i >= 68) return false;
                    face.points[i] =
                        MarkedPoint{static_cast<float>(part.second.x()), static_cast<float>(part.second.y())};
                }
                photo->faces.push_back(face);
            }
            return !photo->faces.empty();
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

// The face index must be valid. With points from x = 200 to 300, a width of 100 and a margin of
// 0.5, the cut runs from 150 to 350, the right end excluded, and a point at 200 moves to 50.
MarkedPhoto CutAroundFace(const MarkedPhoto& photo, size_t face, float margin) {
    const MarkedFace& marked = photo.faces[face];
    float left = marked.points[0].x, right = left, top = marked.points[0].y, bottom = top;
    for (const MarkedPoint& p : marked.points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const float reach = margin * marked.Width();
    const int x0 = std::max(0, static_cast<int>(left - reach)), y0 = std::max(0, static_cast<int>(top - reach));
    const int x1 = std::min(photo.image.width, static_cast<int>(right + reach));
    const int y1 = std::min(photo.image.height, static_cast<int>(bottom + reach));
    MarkedPhoto cut;
    cut.file = photo.file;
    cut.image.width = x1 - x0;
    cut.image.height = y1 - y0;
    cut.image.channels = 3;
    for (int y = y0; y < y1; ++y) {
        // Three bytes per pixel are assumed here, as LoadMarkedPhoto stores them.
        const auto row = photo.image.pixels.begin() + (static_cast<size_t>(y) * photo.image.width + x0) * 3;
        cut.image.pixels.insert(cut.image.pixels.end(), row, row + static_cast<size_t>(x1 - x0) * 3);
    }
    MarkedFace moved = marked;
    for (MarkedPoint& p : moved.points) {
        p.x -= static_cast<float>(x0);
        p.y -= static_cast<float>(y0);
    }
    cut.faces.push_back(moved);
    return cut;
}

}  // namespace qx3d_test

#include "tracking/landmark_model.h"

#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <map>
#include <mutex>
#include <streambuf>

#include "core/error_codes.h"
#include "core/text_file.h"
#include "core/tracking_config.h"

namespace qx3d {
namespace {

// The serialised model's own version number.
constexpr int kModelFormatVersion = 1;
// Trees of more than this many levels, or more levels of the cascade, are
// not a landmark model of ours (Debian's has 15 levels of trees 4 deep).
constexpr int kMaxTreeDepth = 16;
constexpr size_t kMaxCascades = 100;

// A read-only stream over bytes in memory that tells how many are left, so
// that no count read from the file can make us reserve more than it holds.
class MemoryBuffer : public std::streambuf {
public:
    MemoryBuffer(const uint8_t* data, size_t size) {
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(begin, begin, begin + size);
    }
    size_t Left() const { return static_cast<size_t>(egptr() - gptr()); }
};

// Thrown for a model that reads but is not what we need; dlib throws its
// serialization_error for bytes that do not read at all. Both end in kErrGltf.
struct BadModel {
    std::string why;
};

class ModelReader {
public:
    ModelReader(const uint8_t* data, size_t size) : buffer_(data, size), in_(&buffer_) {}

    template <typename T>
    T Scalar() {
        T value{};
        dlib::deserialize(value, in_);
        return value;
    }
    float Finite() {
        const float value = Scalar<float>();
        if (!std::isfinite(value)) throw BadModel{"a value that is not a number"};
        return value;
    }
    // A count of items each at least `min_bytes` long in the file.
    size_t Count(size_t min_bytes) {
        const unsigned long count = Scalar<unsigned long>();
        if (count > buffer_.Left() / min_bytes) throw BadModel{"a count larger than the file"};
        return static_cast<size_t>(count);
    }
    // A column of floats (dlib's matrix: rows then columns, either sign).
    size_t Column(std::vector<float>* values) {
        long rows = Scalar<long>();
        long columns = Scalar<long>();
        rows = rows < 0 ? -rows : rows;
        columns = columns < 0 ? -columns : columns;
        if (columns != 1 || rows < 0 || static_cast<unsigned long>(rows) > buffer_.Left())
            throw BadModel{"a malformed shape vector"};
        for (long i = 0; i < rows; ++i) values->push_back(Finite());
        return static_cast<size_t>(rows);
    }
    size_t Left() const { return buffer_.Left(); }
    bool AtEnd() const { return buffer_.Left() == 0; }

private:
    MemoryBuffer buffer_;
    std::istream in_;
};

void ReadTrees(ModelReader& reader, LandmarkModel::Cascade* cascade) {
    const size_t trees = reader.Count(2);
    if (trees == 0) throw BadModel{"a cascade without trees"};
    cascade->tree_count = static_cast<int>(trees);
    for (size_t t = 0; t < trees; ++t) {
        const size_t splits = reader.Count(3);
        if (t == 0) {
            int depth = 0;
            while ((size_t{1} << depth) - 1 < splits && depth <= kMaxTreeDepth) ++depth;
            if (depth > kMaxTreeDepth || (size_t{1} << depth) - 1 != splits) throw BadModel{"a tree that is not full"};
            cascade->splits_per_tree = static_cast<int>(splits);
            // Room for what the file can hold (a float takes two bytes or
            // more), so that a count read from it reserves no more.
            const size_t floats = reader.Left() / 2;
            cascade->splits.reserve(std::min(trees * splits, floats));
            cascade->leaves.reserve(std::min(trees * (splits + 1) * 2 * kLandmarkCount, floats));
        } else if (splits != static_cast<size_t>(cascade->splits_per_tree)) {
            throw BadModel{"trees of different depths"};
        }
        for (size_t s = 0; s < splits; ++s) {
            LandmarkModel::Split split;
            const unsigned long idx1 = reader.Scalar<unsigned long>();
            const unsigned long idx2 = reader.Scalar<unsigned long>();
            split.threshold = reader.Finite();
            if (idx1 > UINT32_MAX || idx2 > UINT32_MAX) throw BadModel{"a feature index out of range"};
            split.idx1 = static_cast<uint32_t>(idx1);
            split.idx2 = static_cast<uint32_t>(idx2);
            cascade->splits.push_back(split);
        }
        const size_t leaves = reader.Count(3);
        if (leaves != splits + 1) throw BadModel{"a tree whose leaves do not match its splits"};
        for (size_t l = 0; l < leaves; ++l) {
            if (reader.Column(&cascade->leaves) != 2 * kLandmarkCount)
                throw BadModel{"a leaf of another number of landmarks"};
        }
    }
}

void ReadModel(ModelReader& reader, LandmarkModel* model) {
    if (reader.Scalar<int>() != kModelFormatVersion) throw BadModel{"not a landmark model of a known version"};
    std::vector<float> mean;
    if (reader.Column(&mean) != 2 * kLandmarkCount) throw BadModel{"not a 68-point landmark model"};
    std::copy(mean.begin(), mean.end(), model->mean_shape);

    const size_t levels = reader.Count(2);
    if (levels == 0) throw BadModel{"a model without trees"};
    if (levels > kMaxCascades) throw BadModel{"more cascade levels than a landmark model has"};
    model->cascades.resize(levels);
    for (auto& cascade : model->cascades) ReadTrees(reader, &cascade);

    if (reader.Count(1) != levels) throw BadModel{"feature anchors for another number of cascades"};
    for (auto& cascade : model->cascades) {
        const size_t count = reader.Count(1);
        for (size_t i = 0; i < count; ++i) {
            const unsigned long anchor = reader.Scalar<unsigned long>();
            if (anchor >= static_cast<unsigned long>(kLandmarkCount)) throw BadModel{"an anchor out of range"};
            cascade.anchor.push_back(static_cast<uint32_t>(anchor));
        }
    }
    if (reader.Count(1) != levels) throw BadModel{"feature offsets for another number of cascades"};
    for (auto& cascade : model->cascades) {
        const size_t count = reader.Count(2);
        if (count != cascade.anchor.size()) throw BadModel{"feature offsets that do not match the anchors"};
        for (size_t i = 0; i < count; ++i) {
            cascade.delta_x.push_back(reader.Finite());
            cascade.delta_y.push_back(reader.Finite());
        }
        for (const auto& split : cascade.splits) {
            if (split.idx1 >= count || split.idx2 >= count) throw BadModel{"a split on a feature not there"};
        }
        if (count > model->max_features) model->max_features = count;
    }
    if (!reader.AtEnd()) throw BadModel{"bytes after the model"};
}

}  // namespace

int32_t ParseLandmarkModel(const uint8_t* data, size_t size, LandmarkModel* model, std::string* why) {
    *model = LandmarkModel();
    try {
        ModelReader reader(data, size);
        ReadModel(reader, model);
        return kOk;
    } catch (const BadModel& bad) {
        *why = bad.why;
    } catch (const dlib::serialization_error&) {
        *why = "not a landmark model, or cut short";
    } catch (const std::bad_alloc&) {
        *why = "too large to hold";
    } catch (const std::exception&) {
        *why = "not a landmark model";
    }
    *model = LandmarkModel();
    return kErrGltf;
}

int32_t SharedLandmarkModel(const std::string& path, std::shared_ptr<const LandmarkModel>* model, std::string* error) {
    // Models already read, by path; kept for the life of the process so
    // that handles made one after another never read the file again.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const LandmarkModel>> models;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = models.find(path);
    if (found != models.end()) {
        *model = found->second;
        return kOk;
    }
    std::string bytes;
    std::string why;
    if (!ReadWholeFile(path, &bytes, &why)) {
        // Where the package puts it, say which; a file of the user's is theirs.
        *error = "the face landmark model " + path + " cannot be read (" + why + ")" +
                 (path == kDefaultLandmarkModel ? "; Debian's package libdlib-data installs it" : "");
        return kErrFile;
    }
    auto read = std::make_shared<LandmarkModel>();
    if (ParseLandmarkModel(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read.get(), &why) != kOk) {
        *error = "the face landmark model " + path + " is not usable: " + why;
        return kErrGltf;
    }
    models.emplace(path, read);
    *model = std::move(read);
    return kOk;
}

}  // namespace qx3d

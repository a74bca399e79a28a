// Where a row of a frame starts in each of its planes, for the formats whose
// planes can be cut into bands of whole rows: the conversion back after the
// render converts only the bands the avatar changed, on plane pointers moved
// down to the band's first row.
#pragma once

#include <cstdint>

#include <media-io/video-io.h>

namespace qxavatar_obs {

// How many planes frames of the format have and, for each, how many frame
// rows share one plane row (as a shift: 1 for the chroma of 4:2:0 formats).
// False for a format not known here: it is converted back whole.
bool plane_row_shifts(video_format format, int* planes, uint32_t shifts[4]);

}  // namespace qxavatar_obs

// The moving test picture used when no input is given: a vertical colour
// gradient with diagonal stripes that drift a few pixels per frame, so that
// consecutive frames differ and a static overlay stands out.
#pragma once

#include <cstdint>

void draw_test_pattern(uint8_t* pixels, int width, int height, int channels, int64_t frame);

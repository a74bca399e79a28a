// Counts in messages: "1 frame", "2 frames".
#pragma once

#include <cstdint>
#include <string>

// "<count> <singular>" or "<count> <plural>"; plural defaults to singular + "s".
std::string counted(int64_t count, const std::string& singular, const std::string& plural = "");

// The option that a mistyped one meant, for the message about it:
// "--model-dir" for "--modeldir", "--model_dir" or "--mdoel-dir".
#pragma once

#include <string>
#include <vector>

// The long option of known ("--name") nearest to typed (its "=value" part
// ignored) when it is near enough to be meant: at most two letters added,
// dropped, changed or swapped, and at most a third of the name. "" when
// typed is known itself, is not a long option, or nothing is near.
std::string closest_option(const std::string& typed, const std::vector<std::string>& known);

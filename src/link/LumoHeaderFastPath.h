#pragma once

#include "link/LumoFrame.h"

#include <QByteArray>

#include <optional>

namespace tavrel {

// Reads the plain headers that every peer sends (a flat object of ASCII strings without
// escapes, integers, null and booleans) without building a JSON document. Returns nothing
// for anything else, and the caller then reads the bytes with the full JSON parser, so the
// two always agree on what they accept.
std::optional<LumoHeader> readPlainHeader(const QByteArray& json);

// Writes a header whose texts are printable ASCII without quotes or backslashes, byte for byte
// as the JSON writer writes it (compact, keys in order), without building a JSON document.
// Returns nothing for any other header, which the caller then writes with the JSON writer.
std::optional<QByteArray> writePlainHeader(const LumoHeader& header);

}  // namespace tavrel

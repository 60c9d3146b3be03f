#pragma once

#include <QString>

namespace tavrel {

// A fresh random UUID as 36 upper-case characters, 8-4-4-4-12.
QString uuidString();

// The same form without its four hyphens: 32 upper-case hexadecimal characters.
QString uuidStringWithoutHyphens();

}  // namespace tavrel

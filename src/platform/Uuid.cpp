/*
 * Formats a newly created QUuid as text, upper-cased because QUuid itself writes lower-case
 * digits.
 */
#include "platform/Uuid.h"

#include <QUuid>

namespace tavrel {

QString uuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString uuidStringWithoutHyphens() {
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

}  // namespace tavrel

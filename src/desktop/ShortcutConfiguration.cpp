#include "desktop/ShortcutConfiguration.h"

#include "desktop/MacPasteboardActions.h"
#include "link/LumoJson.h"
#include "platform/KeyboardLayout.h"
#include "platform/MacKeyCodes.h"
#include "platform/SettingsWriter.h"

#include <QJsonObject>
#include <QKeyEvent>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <limits>

namespace tavrel {
namespace {

const QString storageKey = QStringLiteral("globalShortcutBindings_v3");
constexpr std::uint32_t commandControl = platform::carbonCommandKey | platform::carbonControlKey;

std::uint32_t requiredUInt32(const QJsonObject& object, QStringView key) {
    const qint64 value = json::requiredInteger(object, key);
    if (value < 0 || value > qint64(std::numeric_limits<std::uint32_t>::max()))
        throw json::JsonError("number out of range");
    return std::uint32_t(value);
}

ShortcutBinding bindingFromJson(const QJsonValue& value) {
    if (!value.isObject()) throw json::JsonError("binding is not an object");
    const QJsonObject object = value.toObject();
    ShortcutBinding binding;
    binding.keyCode = requiredUInt32(object, u"keyCode");
    binding.modifiers = requiredUInt32(object, u"modifiers");
    binding.display = json::requiredString(object, u"display");
    return binding;
}

QJsonObject bindingToJson(const ShortcutBinding& binding) {
    return QJsonObject{{QStringLiteral("keyCode"), qint64(binding.keyCode)},
                       {QStringLiteral("modifiers"), qint64(binding.modifiers)},
                       {QStringLiteral("display"), binding.display}};
}

// Super is this platform's Command key, Alt its Option key. The display order is fixed.
struct ModifierSymbol {
    Qt::KeyboardModifier flag;
    std::uint32_t carbonMask;
    const char16_t* symbol;
};
constexpr ModifierSymbol modifierOrder[] = {
    {Qt::MetaModifier, platform::carbonCommandKey, u"⌘"},
    {Qt::ControlModifier, platform::carbonControlKey, u"⌃"},
    {Qt::AltModifier, platform::carbonOptionKey, u"⌥"},
    {Qt::ShiftModifier, platform::carbonShiftKey, u"⇧"},
};

// A member name as a decimal unsigned 32-bit number; anything else counts as 0.
std::uint32_t memberNumber(const QString& name) {
    QStringView digits(name);
    if (digits.startsWith(u'+')) digits = digits.mid(1);
    if (digits.isEmpty()) return 0;
    quint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return 0;
        value = value * 10 + quint64(c.unicode() - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return std::uint32_t(value);
}

QString firstCharacter(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

bool containsAlphanumeric(const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
            category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            return true;
    }
    return false;
}

// A digit typed on the keypad, for an event that carries no scan code: Qt marks keypad keys,
// and the keypad's digits are keys of their own. Other keypad keys never get this far: they
// carry no letter or digit.
std::optional<std::uint32_t> keypadKeysym(const QKeyEvent& event) {
    if (!(event.modifiers() & Qt::KeypadModifier) || event.key() < Qt::Key_0 || event.key() > Qt::Key_9)
        return std::nullopt;
    constexpr std::uint32_t keypad0 = 0xffb0;
    return keypad0 + std::uint32_t(event.key() - Qt::Key_0);
}

// The hardware key as a Mac key code: the first of the key's symbols in the keyboard mapping
// that the Mac table knows (a keypad key's digit sits in its second column), or for an event
// without a native scan code, the symbol that Qt reports. A key none of whose symbols has a
// Mac key code has none, rather than that of some other key printing the same character.
std::optional<std::uint32_t> macKeyCode(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0) {
        for (const auto keysym : platform::keysymsForScanCode(event.nativeScanCode()))
            if (const auto code = platform::macKeyCodeForKeysym(keysym)) return code;
        return std::nullopt;
    }
    if (const auto keysym = keypadKeysym(event)) return platform::macKeyCodeForKeysym(*keysym);
    if (event.key() > 0 && event.key() < 0x80) return platform::macKeyCodeForKeysym(std::uint32_t(event.key()));
    return std::nullopt;
}

}  // namespace

const ShortcutBindings& ShortcutConfiguration::defaults() {
    static const ShortcutBindings bindings{
        {GlobalShortcutAction::remotePaste, {9, commandControl, QStringLiteral("⌘ ⌃ V")}},
        {GlobalShortcutAction::capturePaste, {0, commandControl, QStringLiteral("⌘ ⌃ A")}},
        {GlobalShortcutAction::pushClipboard, {8, commandControl, QStringLiteral("⌘ ⌃ C")}},
        {GlobalShortcutAction::pushCurrentClipboard, {40, commandControl, QStringLiteral("⌘ ⌃ K")}},
    };
    return bindings;
}

ShortcutBindings ShortcutConfiguration::load() {
    const QVariant stored = storedSetting(storageKey);
    if (!stored.isValid() || stored.typeId() != QMetaType::QByteArray) return defaults();
    return decode(stored.toByteArray());
}

void ShortcutConfiguration::save(const ShortcutBindings& bindings) {
    storeSettings({{storageKey, encode(bindings)}});
}

QByteArray ShortcutConfiguration::encode(const ShortcutBindings& bindings) {
    QJsonObject object;
    for (const auto& [action, binding] : bindings)
        object.insert(QString::number(rawValue(action)), bindingToJson(binding));
    return json::write(object);
}

ShortcutBindings ShortcutConfiguration::decode(const QByteArray& stored) {
    std::map<QString, ShortcutBinding> members;
    try {
        const QJsonObject object = json::parseObject(stored);
        for (auto it = object.begin(); it != object.end(); ++it)
            members.emplace(it.key(), bindingFromJson(it.value()));
    } catch (const json::JsonError&) {
        return defaults();
    }
    ShortcutBindings result = defaults();
    // A stored chord that the program types itself would start its action from the program's
    // own paste or copy: that action keeps its default, as one the object does not name.
    for (const auto& [name, binding] : members) {
        const auto action = globalShortcutActionFromRawValue(memberNumber(name));
        if (action && !MacPasteboardActions::postsChord(binding.keyCode, binding.modifiers)) result[*action] = binding;
    }
    return result;
}

// Qt gives printable keys as their (upper-case) character and every other key as a code of its
// own above the Unicode range.
QString ShortcutConfiguration::charactersIgnoringModifiers(const QKeyEvent& event) {
    const int key = event.key();
    if (key <= 0 || key >= Qt::Key_Escape) return {};
    const char32_t codePoint = char32_t(key);
    return QString::fromUcs4(&codePoint, 1);
}

std::optional<ShortcutBinding> ShortcutConfiguration::binding(const QKeyEvent& event) {
    const QString characters = charactersIgnoringModifiers(event);
    if (characters.isEmpty()) return std::nullopt;
    const QString keyText = firstCharacter(characters).toUpper();
    if (!containsAlphanumeric(keyText)) return std::nullopt;

    std::uint32_t mask = 0;
    QStringList parts;
    for (const auto& modifier : modifierOrder) {
        if (!(event.modifiers() & modifier.flag)) continue;
        mask |= modifier.carbonMask;
        parts << QString::fromUtf16(modifier.symbol);
    }
    if (mask == 0) return std::nullopt;

    const auto keyCode = macKeyCode(event);
    if (!keyCode) return std::nullopt;
    parts << keyText;
    return ShortcutBinding{*keyCode, mask, parts.join(u' ')};
}

}  // namespace tavrel

#include "support/ini_file.h"

#include "support/file_io.h"
#include "support/ini_document.h"
#include "support/ini_number.h"

#include <filesystem>
#include <system_error>

namespace {

// The platform's reads came back in a buffer of 2048 characters.
constexpr std::size_t MaxValueLength = 2047;

std::optional<std::string> CutToBuffer(std::optional<std::string> value) {
    if (value && value->size() > MaxValueLength)
        value->resize(MaxValueLength);
    return value;
}

std::optional<std::string> ReadText(const IniDocument& document, const IniFileItem& item) {
    return CutToBuffer(document.Value(item.Section, item.Key));
}

std::int32_t ReadInteger(const IniDocument& document, const IniFileItem& item,
                         std::int32_t current) {
    const auto text = ReadText(document, item);
    return text ? ParseIniInteger(*text).value_or(current) : current;
}

void Read(const IniDocument& document, const IniFileItem& item, bool& value) {
    value = ReadInteger(document, item, value ? 1 : 0) != 0;
}

template <typename Integer>
requires std::is_integral_v<Integer>
void Read(const IniDocument& document, const IniFileItem& item, Integer& value) {
    // Narrower kinds keep the low bits, as a cast of the 32-bit read.
    value = static_cast<Integer>(ReadInteger(document, item, value));
}

template <typename Float>
requires std::is_floating_point_v<Float>
void Read(const IniDocument& document, const IniFileItem& item, Float& value) {
    const auto text = ReadText(document, item);
    if (text)
        value = ParseIniFloat<Float>(*text).value_or(value);
}

void Read(const IniDocument& document, const IniFileItem& item, std::string& value) {
    value = ReadText(document, item).value_or(value);
}

std::string Printed(bool value) {
    return value ? "1" : "0";
}
std::string Printed(const std::string& value) {
    return value;
}

template <typename Integer>
requires std::is_integral_v<Integer> std::string Printed(Integer value) {
    return std::to_string(value);
}

template <typename Float>
requires std::is_floating_point_v<Float> std::string Printed(Float value) {
    return FormatIniFloat(value);
}

} // namespace

IniFile::IniFile(std::string fileName, std::int32_t capacity)
    : FFileName(std::move(fileName)), FCapacity(capacity > 0 ? std::size_t(capacity) : 0) {
    FItems.reserve(FCapacity);
}

void IniFile::Load() {
    const IniDocument document(ReadWholeFile(FFileName).value_or(std::string()));
    for (const IniFileItem& item : FItems)
        std::visit([&](auto* value) { Read(document, item, *value); }, item.Value);
}

void IniFile::Save() {
    std::error_code error;
    const auto old = ReadWholeFile(FFileName);
    // Writing over a file that exists but could not be read would lose all of its other keys.
    if (!old && std::filesystem::exists(FFileName, error))
        throw IniFileError("Cannot read " + FFileName + " before writing it");
    IniDocument document(old.value_or(std::string()));
    for (const IniFileItem& item : FItems) {
        std::visit([&](auto* value) { document.SetValue(item.Section, item.Key, Printed(*value)); },
                   item.Value);
    }
    try {
        ReplaceFileAtomically(FFileName, document.Text());
    } catch (const std::system_error& failure) {
        throw IniFileError(failure.what());
    }
}

std::string IniFile::ReadValue(const std::string& section, const std::string& key) const {
    const std::string text = ReadWholeFile(FFileName).value_or(std::string());
    return CutToBuffer(IniDocument::Lookup(text, section, key)).value_or(std::string());
}

/*
 * Binds caller variables to section/key pairs and moves their values through IniDocument. Load
 * asks the document for every bound key in one call, cuts each found text to MaxValueLength
 * characters and passes it to the Read overload picked by the variant's pointer type. Save reads
 * the current file, prints each variable with the matching Printed overload, applies them all in
 * one SetValues and replaces the file whole. ReadValue reads the file afresh on each call, apart
 * from any Load.
 */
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

std::int32_t ReadInteger(const std::optional<std::string>& text, std::int32_t current) {
    // A missing key or unparseable text gives back current, which is how each Read leaves the
    // variable as it was.
    return text ? ParseIniInteger(*text).value_or(current) : current;
}

void Read(const std::optional<std::string>& text, bool& value) {
    // Any nonzero integer is true: "2" or "-1" sets it, "0" clears it, and "yes" leaves it
    // unchanged, since the current state goes in as 1 or 0.
    value = ReadInteger(text, value ? 1 : 0) != 0;
}

template <typename Integer>
requires std::is_integral_v<Integer>
void Read(const std::optional<std::string>& text, Integer& value) {
    // Narrower kinds keep the low bits, as a cast of the 32-bit read.
    value = static_cast<Integer>(ReadInteger(text, value));
}

template <typename Float>
requires std::is_floating_point_v<Float>
void Read(const std::optional<std::string>& text, Float& value) {
    if (text)
        value = ParseIniFloat<Float>(*text).value_or(value);
}

void Read(const std::optional<std::string>& text, std::string& value) {
    value = text.value_or(value);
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
    Load(IniDocument(ReadWholeFile(FFileName).value_or(std::string())));
}

void IniFile::Load(const IniDocument& document) {
    std::vector<IniKey> keys;
    keys.reserve(FItems.size());
    for (const IniFileItem& item : FItems)
        keys.push_back({item.Section, item.Key});
    // values[i] answers FItems[i], so both loops share one index.
    const auto values = document.Values(keys);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const auto text = CutToBuffer(values[i]);
        std::visit([&](auto* value) { Read(text, *value); }, FItems[i].Value);
    }
}

void IniFile::Save() {
    std::error_code error;
    auto old = ReadWholeFile(FFileName);
    // Writing over a file that exists but could not be read would lose all of its other keys.
    if (!old && std::filesystem::exists(FFileName, error))
        throw IniFileError("Cannot read " + FFileName + " before writing it");
    IniDocument document(std::move(old).value_or(std::string()));
    std::vector<std::string> printed;
    // The printed strings live in their own vector because IniEntry holds only views, which must
    // stay valid until SetValues has run.
    printed.reserve(FItems.size());
    for (const IniFileItem& item : FItems)
        printed.push_back(std::visit([](auto* value) { return Printed(*value); }, item.Value));
    std::vector<IniEntry> entries;
    entries.reserve(FItems.size());
    for (std::size_t i = 0; i < FItems.size(); ++i)
        entries.push_back({FItems[i].Section, FItems[i].Key, printed[i]});
    document.SetValues(entries);
    try {
        ReplaceFile(FFileName, document.Text());
    } catch (const std::system_error& failure) {
        throw IniFileError(failure.what());
    }
}

std::string IniFile::ReadValue(const std::string& section, const std::string& key) const {
    const std::string text = ReadWholeFile(FFileName).value_or(std::string());
    // Cut to the same length as Load's values, so both see the same text.
    return CutToBuffer(IniDocument::Lookup(text, section, key)).value_or(std::string());
}

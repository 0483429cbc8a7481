#pragma once
// Program variables bound to keys of an INI settings file: register each once, then Load fills
// them all from the file and Save writes them all back. Keys that nothing binds, comments and the
// order of the file survive a Save.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// A Save that could not write the file.
class IniFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniDocument;

using IniValueRef = std::variant<bool*, std::int8_t*, std::uint8_t*, std::int16_t*, std::int32_t*,
                                 float*, double*, long double*, std::string*>;

template <typename T, typename Refs> struct IsIniValueType : std::false_type {};
template <typename T, typename... Refs>
struct IsIniValueType<T, std::variant<Refs...>>
    : std::bool_constant<(std::is_same_v<T*, Refs> || ...)> {};

// The variable types that Load and Save handle.
template <typename T>
concept IniBindable = IsIniValueType<T, IniValueRef>::value;

struct IniFileItem {
    std::string Section;
    std::string Key;
    IniValueRef Value; // belongs to the caller and must outlive every Load and Save
};

class IniFile {
public:
    IniFile(std::string fileName, std::int32_t capacity);

    // Sets value to def, then binds it unless all slots are taken (then silently unbound).
    // Binding the same key twice makes two items; both are loaded and saved, the later one last.
    template <IniBindable T>
    void AddItem(const std::string& section, const std::string& key, T& value,
                 std::type_identity_t<T> def) {
        value = std::move(def);
        if (FItems.size() < FCapacity)
            FItems.push_back({section, key, &value});
    }

    // Each bound variable takes its key's value; a missing file, section or key, or a value that
    // is no number for a number, leaves it as it is.
    void Load();
    // The same from a text already read.
    void Load(const IniDocument& document);

    // Writes every bound variable to its key. Throws IniFileError when the file cannot be
    // written; the file is then left as it was, unless it had to be rewritten in place and the
    // machine failed midway (see ReplaceFile).
    void Save();

    // The key's value straight from the file; empty when absent.
    std::string ReadValue(const std::string& section, const std::string& key) const;

    std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
    std::int32_t Capacity() const { return static_cast<std::int32_t>(FCapacity); }
    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    std::size_t FCapacity;
    std::vector<IniFileItem> FItems;
};

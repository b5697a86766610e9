// The text of a settings file of sections ("[name]") and values ("name=value"), edited line
// by line so that whatever else the file holds stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

class CIniText {
public:
    explicit CIniText(std::string_view text);

    // Section and value names compare without regard to case, like registry keys.
    bool HasSection(std::string_view section) const;
    void AddSection(std::string_view section);

    // Sets the value in the section, adding the section and the value when missing. The
    // first line of that name holds the value; no second line is made.
    void SetValue(std::string_view section, std::string_view name, std::string_view value);

    // The value of the first line of that name in the section, blanks around it removed;
    // nullopt when the section or the name is missing.
    std::optional<std::string> GetValue(std::string_view section, std::string_view name) const;

    std::string ToText() const;

private:
    // Index of the section's header line, or npos.
    size_t FindSection(std::string_view section) const;

    std::vector<std::string> m_lines;
};

} // namespace kvo

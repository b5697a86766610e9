/*
 * Keeps a settings file as its list of lines, so that edits work on whole lines and every
 * untouched line is written back as it was. Lookups trim blanks and compare names without regard
 * to case. A section runs from its header to the next line that looks like a header.
 */
#include "kvo/IniText.h"

#include <cctype>

namespace kvo {
namespace {

constexpr size_t npos = std::string::npos;

// The cast to unsigned char keeps std::isspace defined for bytes above 127.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Compares byte by byte through std::tolower, so "Veltrane" matches "VELTRANE".
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsHeader(std::string_view line) {
    line = Trimmed(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

} // namespace

// Splits at each "\n" and drops one "\r" before it, so "a\r\nb\n" gives "a" and "b" and no empty
// last line.
CIniText::CIniText(std::string_view text) {
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        text.remove_prefix(lf == npos ? text.size() : lf + 1);
    }
}

size_t CIniText::FindSection(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view line = Trimmed(m_lines[i]);
        // The name between the brackets is trimmed too, so "[ Software ]" is found for "software";
        // the first matching header wins.
        if (IsHeader(line) && SameName(Trimmed(line.substr(1, line.size() - 2)), section))
            return i;
    }
    return npos;
}

bool CIniText::HasSection(std::string_view section) const {
    return FindSection(section) != npos;
}

void CIniText::AddSection(std::string_view section) {
    if (HasSection(section))
        return;
    // A blank line goes before the new header unless the file is empty or already ends with one.
    if (!m_lines.empty() && !Trimmed(m_lines.back()).empty())
        m_lines.emplace_back();
    std::string header = "[";
    header += section;
    header += ']';
    m_lines.push_back(std::move(header));
}

void CIniText::SetValue(std::string_view section, std::string_view name, std::string_view value) {
    AddSection(section);
    const size_t header = FindSection(section);
    size_t end = header + 1;
    while (end < m_lines.size() && !IsHeader(m_lines[end]))
        ++end;
    std::string line = std::string(name) + "=" + std::string(value);
    size_t lastValue = header;
    for (size_t i = header + 1; i < end; ++i) {
        std::string_view current = m_lines[i];
        size_t equals = current.find('=');
        // The matching line is rewritten whole as name=value, spelt as given, and its old spacing
        // is lost.
        if (equals != npos && SameName(Trimmed(current.substr(0, equals)), name)) {
            m_lines[i] = line;
            return;
        }
        if (!Trimmed(current).empty())
            lastValue = i;
    }
    // The new line follows the section's last non-blank line: with "[s]", "a=1", "", "[t]" it
    // lands between "a=1" and the blank line.
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastValue + 1), line);
}

std::optional<std::string> CIniText::GetValue(std::string_view section,
                                              std::string_view name) const {
    const size_t header = FindSection(section);
    if (header == npos)
        return std::nullopt;
    for (size_t i = header + 1; i < m_lines.size() && !IsHeader(m_lines[i]); ++i) {
        std::string_view line = m_lines[i];
        const size_t equals = line.find('=');
        if (equals != npos && SameName(Trimmed(line.substr(0, equals)), name))
            return std::string(Trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Every line, the last included, ends with "\n", so CRLF endings come back as LF.
std::string CIniText::ToText() const {
    std::string text;
    for (const std::string& line : m_lines)
        text += line + "\n";
    return text;
}

} // namespace kvo

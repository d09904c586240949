#pragma once
// The INI text of the catalogue file, kept whole in memory: sections of "key=value" lines,
// read and written by name. It behaves as the private-profile functions the catalogue file
// was always written with: section and key names match without regard to (ASCII) case, a
// section is erased as a whole, values are stored without any escaping (a value with blanks
// at either end, or wrapped in double quotes itself, is written in double quotes, which a
// read takes off again). Lines starting with ';' are comments.
//
// Two names that differ only in case are one name to such a file. Folders on Linux may
// differ only in case, so a lookup first looks for the name as it is spelled and only then
// for another spelling; and a file built with exactNames keeps each spelling apart, so that
// the catalogue's own sections never fold into each other.
//
// No Qt: the text is bytes (the catalogue keeps paths as the file system's bytes and names
// as UTF-8). Parse takes any bytes; nothing in it throws.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace catalogue {

class TIniFile {
public:
    struct TLine {
        std::string key, value;
    };
    struct TSection {
        std::string name;
        std::vector<TLine> lines;
    };

    explicit TIniFile(bool exactNames = false) : exact_(exactNames) {}

    // Replaces the contents by the sections of text. Lines before the first section, lines
    // without '=' and lines that are empty or comments are passed over.
    void Parse(std::string_view text);
    // The text of the contents: "[name]" lines, each followed by its "key=value" lines.
    // Line breaks inside a name, a key or a value cannot be written: such a section or line
    // is left out (and counted in Dropped), a value's breaks become blanks.
    std::string Serialize() const;
    size_t Dropped() const { return dropped_; }

    bool SectionExists(std::string_view section) const { return Find(section) != nullptr; }
    // Names of the sections in file order.
    std::vector<std::string> SectionNames() const;
    // The lines of a section in file order (keys and values as read); empty when absent.
    std::vector<TLine> ReadSectionValues(std::string_view section) const;
    // The value, or def when the section or the key is absent.
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Creates the section and the key when absent.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void EraseSection(std::string_view section);

    // Adds a whole section at the end; with exactNames a section of the same spelling is
    // replaced (erased, the new one at the end).
    void AppendSection(TSection section);

    // The live sections in file order.
    std::vector<const TSection*> Sections() const;
    size_t SectionCount() const { return live_; }

    // ASCII case folding, as the names are compared.
    static std::string Fold(std::string_view s);
    static bool EqualNoCase(std::string_view a, std::string_view b);

private:
    struct TSlot {
        TSection section;
        bool erased = false;
    };
    const TSection* Find(std::string_view section) const;
    TSection* FindMutable(std::string_view section);
    size_t FindIndex(std::string_view section) const;  // npos when absent
    void Index(size_t i);
    static const TLine* FindLine(const TSection& s, std::string_view key);

    bool exact_;
    std::vector<TSlot> slots_;
    size_t live_ = 0;
    // Spelling -> first live slot; folded spelling -> live slots in order.
    std::unordered_map<std::string, size_t> byName_;
    std::unordered_map<std::string, std::vector<size_t>> byFolded_;
    mutable size_t dropped_ = 0;
};

}  // namespace catalogue

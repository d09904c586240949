#include "catalogue/ini_file.h"

#include <algorithm>

namespace catalogue {
namespace {

constexpr size_t npos = static_cast<size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A key that reads back as itself: no break, no '=', no blanks at its ends, not a comment
// or a section line.
bool KeyWritable(std::string_view k) {
    return !k.empty() && !HasBreak(k) && k.find('=') == std::string_view::npos && Trim(k) == k && k.front() != ';' &&
           k.front() != '[';
}

// A section line "[name]" reads back as name when the name has no break and the line,
// trimmed, still starts with '[' (a name with blanks at its ends keeps them: they sit
// inside the brackets).
bool NameWritable(std::string_view n) { return !HasBreak(n); }

std::string QuoteValue(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    const bool wrapped = out.size() >= 2 && out.front() == '"' && out.back() == '"';
    if (!out.empty() && (IsBlank(out.front()) || IsBlank(out.back()) || wrapped))
        return '"' + out + '"';
    return out;
}

std::string UnquoteValue(std::string_view v) {
    v = Trim(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

}  // namespace

std::string TIniFile::Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool TIniFile::EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

void TIniFile::Index(size_t i) {
    const std::string& name = slots_[i].section.name;
    byName_.try_emplace(name, i);
    byFolded_[Fold(name)].push_back(i);
    ++live_;
}

size_t TIniFile::FindIndex(std::string_view section) const {
    if (auto it = byName_.find(std::string(section)); it != byName_.end())
        return it->second;
    if (exact_)
        return npos;
    auto it = byFolded_.find(Fold(section));
    return it == byFolded_.end() || it->second.empty() ? npos : it->second.front();
}

const TIniFile::TSection* TIniFile::Find(std::string_view section) const {
    const size_t i = FindIndex(section);
    return i == npos ? nullptr : &slots_[i].section;
}

TIniFile::TSection* TIniFile::FindMutable(std::string_view section) {
    const size_t i = FindIndex(section);
    return i == npos ? nullptr : &slots_[i].section;
}

const TIniFile::TLine* TIniFile::FindLine(const TSection& s, std::string_view key) {
    const TLine* folded = nullptr;
    for (const TLine& l : s.lines) {
        if (l.key == key)
            return &l;
        if (!folded && EqualNoCase(l.key, key))
            folded = &l;
    }
    return folded;
}

void TIniFile::Parse(std::string_view text) {
    slots_.clear();
    byName_.clear();
    byFolded_.clear();
    live_ = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    TSection* current = nullptr;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trim(line);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const size_t close = line.rfind(']');
            if (close == std::string_view::npos || close == 0) {
                current = nullptr;  // no valid section: its lines belong nowhere
                continue;
            }
            slots_.push_back({TSection{std::string(line.substr(1, close - 1)), {}}, false});
            Index(slots_.size() - 1);
            current = &slots_.back().section;
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string_view::npos)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty())
            continue;
        // A repeated key keeps its first value, as a read would find it.
        if (FindLine(*current, key) && FindLine(*current, key)->key == key)
            continue;
        current->lines.push_back({std::string(key), UnquoteValue(line.substr(eq + 1))});
    }
}

std::string TIniFile::Serialize() const {
    dropped_ = 0;
    std::string out;
    for (const TSlot& slot : slots_) {
        if (slot.erased)
            continue;
        const TSection& s = slot.section;
        if (!NameWritable(s.name)) {
            ++dropped_;
            continue;
        }
        out += '[';
        out += s.name;
        out += "]\n";
        for (const TLine& l : s.lines) {
            if (!KeyWritable(l.key)) {
                ++dropped_;
                continue;
            }
            out += l.key;
            out += '=';
            out += QuoteValue(l.value);
            out += '\n';
        }
    }
    return out;
}

std::vector<std::string> TIniFile::SectionNames() const {
    std::vector<std::string> out;
    out.reserve(live_);
    for (const TSlot& s : slots_)
        if (!s.erased)
            out.push_back(s.section.name);
    return out;
}

std::vector<const TIniFile::TSection*> TIniFile::Sections() const {
    std::vector<const TSection*> out;
    out.reserve(live_);
    for (const TSlot& s : slots_)
        if (!s.erased)
            out.push_back(&s.section);
    return out;
}

std::vector<TIniFile::TLine> TIniFile::ReadSectionValues(std::string_view section) const {
    const TSection* s = Find(section);
    return s ? s->lines : std::vector<TLine>{};
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    if (const TSection* s = Find(section))
        if (const TLine* l = FindLine(*s, key))
            return l->value;
    return std::string(def);
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
    const TSection* s = Find(section);
    return s && FindLine(*s, key);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    TSection* s = FindMutable(section);
    if (!s) {
        slots_.push_back({TSection{std::string(section), {}}, false});
        Index(slots_.size() - 1);
        s = &slots_.back().section;
    }
    if (const TLine* l = FindLine(*s, key)) {
        const_cast<TLine*>(l)->value = std::string(value);
        return;
    }
    s->lines.push_back({std::string(key), std::string(value)});
}

void TIniFile::EraseSection(std::string_view section) {
    const size_t i = FindIndex(section);
    if (i == npos)
        return;
    TSlot& slot = slots_[i];
    slot.erased = true;
    --live_;
    const std::string& name = slot.section.name;
    std::vector<size_t>& folded = byFolded_[Fold(name)];
    folded.erase(std::remove(folded.begin(), folded.end(), i), folded.end());
    // The next live section of the same spelling takes the name over.
    byName_.erase(name);
    for (size_t j : folded)
        if (slots_[j].section.name == name) {
            byName_.emplace(name, j);
            break;
        }
    if (folded.empty())
        byFolded_.erase(Fold(name));
    slot.section.lines.clear();
    slot.section.lines.shrink_to_fit();
}

void TIniFile::AppendSection(TSection section) {
    if (exact_)
        while (byName_.count(section.name))
            EraseSection(section.name);
    slots_.push_back({std::move(section), false});
    Index(slots_.size() - 1);
}

}  // namespace catalogue

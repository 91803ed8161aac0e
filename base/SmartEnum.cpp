/*
 * Keeps a growing table of names in which looking up an unknown name adds it. The entries sit in a
 * deque and a hash index points into it, so both have to grow together under the exclusive lock. A
 * lookup takes the shared lock first and goes on to the exclusive one only when the name is
 * missing.
 */
#include "SmartEnum.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace base::detail {

struct EnumTable::Impl {
    std::deque<EnumEntry> entries;   // a deque never moves its elements
    std::unordered_map<std::wstring, const EnumEntry*> byName;
    mutable std::shared_mutex lock;
};

EnumTable::EnumTable(const char* const* names, std::size_t count)
    : m_impl(new Impl), m_predefined(static_cast<int>(count))
{
    m_impl->byName.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The predefined names are ASCII: each byte becomes the character of the same value.
        std::wstring wide;
        for (const char* p = names[i]; *p; ++p)
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        m_impl->entries.push_back(EnumEntry{static_cast<int>(m_impl->entries.size()), wide});
        // The entry already holds its own copy of the name, so the key can take this one over. If
        // a name occurs twice, the index keeps the first entry.
        m_impl->byName.emplace(std::move(wide), &m_impl->entries.back());
    }
}

EnumTable::~EnumTable()
{
    delete m_impl;
}

const EnumEntry* EnumTable::predefined(int position) const
{
    // Needed although entries stay put: a concurrent push_back may reallocate the deque's internal
    // block map, which operator[] reads.
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    return &m_impl->entries[static_cast<std::size_t>(position)];
}

const EnumEntry* EnumTable::findOrEnter(const std::wstring& name)
{
    {
        std::shared_lock<std::shared_mutex> guard(m_impl->lock);
        auto it = m_impl->byName.find(name);
        if (it != m_impl->byName.end())
            return it->second;
    }
    std::unique_lock<std::shared_mutex> guard(m_impl->lock);
    // Another thread may have entered the name between the two locks.
    auto it = m_impl->byName.find(name);
    if (it != m_impl->byName.end())
        return it->second;
    m_impl->entries.push_back(EnumEntry{m_predefined, name});
    const EnumEntry* entry = &m_impl->entries.back();
    m_impl->byName.emplace(name, entry);
    return entry;
}

std::size_t EnumTable::size() const
{
    std::shared_lock<std::shared_mutex> guard(m_impl->lock);
    return m_impl->entries.size();
}

} // namespace base::detail

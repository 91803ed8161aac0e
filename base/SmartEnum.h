#pragma once
// An enumeration whose values carry names. Each kind E owns one process-wide
// table, built once from E's predefined names; a value refers to one entry of
// that table, or is none. A name the table does not know is entered when it is
// first asked for, with the index N (the number of predefined names), so text
// read from files always maps to a value. Entries never move or die, so values
// are plain pointers that any thread may copy and read without a lock.
//
// A kind is a tag class with the predefined names, in index order:
//     struct EColourBase { static constexpr const char* kNames[] = {"red", "green"}; };
//     using EColour = base::SmartEnum<EColourBase>;
// and, so its table exists before main, one BASE_SMART_ENUM_BUILD_AT_STARTUP(EColourBase)
// in a source file.
//
// Tables are never destroyed: they stay until the process ends, so values held
// by statics that are destroyed late, or read by threads still running at
// exit, keep reading their names. Each table is reached from a static pointer,
// so leak checkers do not count it as a leak.

#include <cstddef>
#include <iterator>
#include <new>
#include <string>

namespace base {

struct EnumEntry {
    int index;
    std::wstring name;
};

namespace detail {

// The table behind one enumeration kind: entries in the order entered, a hash
// index by exact name and a reader-writer lock.
class EnumTable {
public:
    EnumTable(const char* const* names, std::size_t count);
    ~EnumTable();
    EnumTable(const EnumTable&) = delete;
    EnumTable& operator=(const EnumTable&) = delete;

    // The predefined entry at `position` (0 <= position < predefinedCount()).
    const EnumEntry* predefined(int position) const;
    // The entry of `name`, entered with index predefinedCount() when absent.
    const EnumEntry* findOrEnter(const std::wstring& name);
    // Every entry, the run-time ones included.
    std::size_t size() const;
    int predefinedCount() const noexcept { return m_predefined; }

private:
    struct Impl;
    Impl* m_impl;
    int m_predefined;
};

} // namespace detail

template <class E>
class SmartEnum {
public:
    SmartEnum() noexcept = default;

    static constexpr int predefinedCount() noexcept { return static_cast<int>(std::size(E::kNames)); }

    // The predefined value at position i; none outside 0..N-1. Run-time entries
    // are never returned by position.
    static SmartEnum fromIndex(int i)
    {
        if (static_cast<unsigned>(i) >= static_cast<unsigned>(predefinedCount()))
            return SmartEnum();
        return SmartEnum(table().predefined(i));
    }

    // The value of `name`; none for an empty name (the table is not touched).
    static SmartEnum fromString(const std::wstring& name)
    {
        if (name.empty())
            return SmartEnum();
        return SmartEnum(table().findOrEnter(name));
    }

    // Builds the table if that has not happened yet.
    static void buildTable() { (void)table(); }
    // Number of entries, run-time ones included.
    static std::size_t tableSize() { return table().size(); }

    bool isNone() const noexcept { return m_entry == nullptr; }
    explicit operator bool() const noexcept { return m_entry != nullptr; }

    // Index of the entry; -1 for none.
    int index() const noexcept { return m_entry ? m_entry->index : -1; }
    // Name of the entry; empty text for none.
    const std::wstring& name() const noexcept { return m_entry ? m_entry->name : emptyName(); }
    const EnumEntry* entry() const noexcept { return m_entry; }

    // Values are equal when they refer to the same entry: two names entered at
    // run time share an index but are different values.
    friend bool operator==(const SmartEnum& a, const SmartEnum& b) noexcept { return a.m_entry == b.m_entry; }
    friend bool operator!=(const SmartEnum& a, const SmartEnum& b) noexcept { return a.m_entry != b.m_entry; }

protected:
    explicit SmartEnum(const EnumEntry* entry) noexcept : m_entry(entry) {}

private:
    static detail::EnumTable& table()
    {
        // A function-local static is built exactly once, and a second thread
        // waits until the first has finished building. The table itself is
        // left to the end of the process on purpose (no destructor runs at
        // exit); the static pointer keeps it reachable.
        static detail::EnumTable* const t = new detail::EnumTable(E::kNames, std::size(E::kNames));
        return *t;
    }
    static const std::wstring& emptyName() noexcept
    {
        // Empty names outlive static destruction just as the tables do: built
        // in static storage and never destroyed (nothing to free, and no
        // allocation that could throw here).
        alignas(std::wstring) static unsigned char storage[sizeof(std::wstring)];
        static const std::wstring* const empty = new (storage) std::wstring;
        return *empty;
    }

    const EnumEntry* m_entry = nullptr;
};

} // namespace base

#define BASE_SMART_ENUM_CONCAT2(a, b) a##b
#define BASE_SMART_ENUM_CONCAT(a, b) BASE_SMART_ENUM_CONCAT2(a, b)
// Builds the table of the kind before main runs.
#define BASE_SMART_ENUM_BUILD_AT_STARTUP(Tag)                                              \
    namespace {                                                                             \
    const bool BASE_SMART_ENUM_CONCAT(kSmartEnumBuilt_, __LINE__) =                        \
        (::base::SmartEnum<Tag>::buildTable(), true);                                       \
    }

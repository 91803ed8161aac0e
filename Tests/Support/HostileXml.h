#pragma once
// XML documents that cost a careless parser hours or gigabytes, for the tests
// of every XML reader: internal entities nested into a billion copies of a
// word, elements nested far deeper than any real document, and entities just
// past or within the parser's bounds.

#include <string>

namespace lxtest {

// Ten levels of entities, each ten references to the one below: 10^9 copies of
// "lol" inside the root element `root`.
inline std::string billionLaughs(const std::string& root = "r")
{
    std::string text = "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY e0 \"lol\">";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            text += "&e" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "]><" + root + ">&e9;</" + root + ">";
}

// `references` references to one small internal entity inside the root `r`.
inline std::string entityReferences(int references)
{
    std::string text = "<!DOCTYPE r [<!ENTITY w \"word\">]><r>";
    for (int i = 0; i < references; ++i)
        text += "&w;";
    return text + "</r>";
}

// An entity whose replacement text has `characters` characters, used once.
inline std::string longEntity(std::size_t characters)
{
    return "<!DOCTYPE r [<!ENTITY big \"" + std::string(characters, 'x') + "\">]><r>&big;</r>";
}

// `levels` elements, each inside the one before (the root counts as one).
inline std::string nestedElements(std::size_t levels, const std::string& root = "r")
{
    std::string text = "<" + root + ">";
    for (std::size_t i = 1; i < levels; ++i)
        text += "<a>";
    for (std::size_t i = 1; i < levels; ++i)
        text += "</a>";
    return text + "</" + root + ">";
}

} // namespace lxtest

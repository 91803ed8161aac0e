#pragma once
// XML documents that cost a careless parser hours or gigabytes, for the tests
// of every XML reader: internal entities nested into a billion copies of a
// word, elements nested far deeper than any real document, entities just
// past or within the parser's bounds, and document type declarations whose
// content models, parameter entities or sheer number of declarations
// overflow a validating parser's stack, memory or time.

#include <string>
#include <vector>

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

// A content model of `branches` alternatives, (a|a|...): a validating parser
// that counts its leaves by recursion overflows the stack.
inline std::string longContentModel(const std::string& root = "r", int branches = 200000)
{
    std::string text = "<!DOCTYPE " + root + " [<!ELEMENT " + root + " (a";
    for (int i = 1; i < branches; ++i)
        text += "|a";
    return text + ")><!ELEMENT a EMPTY>]><" + root + "><a/></" + root + ">";
}

// ((a|b)*,a,(a|b),...) with 24 (a|b) after the a: the deterministic
// automaton of this content model has 2^24 states.
inline std::string automatonBlowUp(const std::string& root = "r")
{
    std::string text = "<!DOCTYPE " + root + " [<!ELEMENT " + root + " ((a|b)*,a";
    for (int i = 0; i < 24; ++i)
        text += ",(a|b)";
    return text + ")><!ELEMENT a EMPTY><!ELEMENT b EMPTY>]><" + root + "><a/></" + root + ">";
}

// Billion laughs through parameter entities: nine levels, each ten
// references to the one below, the top one referenced in the internal subset
// (10^9 expansions, out of reach of a limit on general entities).
inline std::string parameterEntityLaughs(const std::string& root = "r")
{
    std::string text = "<!DOCTYPE " + root + " [<!ENTITY % p0 \" \">";
    for (int level = 1; level <= 9; ++level) {
        text += "<!ENTITY % p" + std::to_string(level) + " \"";
        for (int copy = 0; copy < 10; ++copy)
            text += "&#37;p" + std::to_string(level - 1) + ";";
        text += "\">";
    }
    return text + "%p9;]><" + root + "/>";
}

// `count` attributes declared for the root element.
inline std::string manyAttributeDeclarations(const std::string& root = "r", int count = 100000)
{
    std::string text = "<!DOCTYPE " + root + " [<!ATTLIST " + root;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + " CDATA #IMPLIED";
    return text + ">]><" + root + "/>";
}

// `count` general entities declared, none used.
inline std::string manyEntityDeclarations(const std::string& root = "r", int count = 200000)
{
    std::string text = "<!DOCTYPE " + root + " [";
    for (int i = 0; i < count; ++i)
        text += "<!ENTITY e" + std::to_string(i) + " \"x\">";
    return text + "]><" + root + "/>";
}

// The root element with `count` attributes of its own (no document type).
inline std::string manyAttributes(const std::string& root = "r", int count = 100000)
{
    std::string text = "<" + root;
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

// Each document above that carries a document type declaration, by name.
struct HostileDocument {
    std::string name;
    std::string text;
};
inline std::vector<HostileDocument> documentTypeAttacks(const std::string& root = "r")
{
    return {{"200000 alternatives", longContentModel(root)},
            {"automaton of 2^24 states", automatonBlowUp(root)},
            {"parameter entity laughs", parameterEntityLaughs(root)},
            {"100000 attribute declarations", manyAttributeDeclarations(root)},
            {"200000 entity declarations", manyEntityDeclarations(root)}};
}

} // namespace lxtest

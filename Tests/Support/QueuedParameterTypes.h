#pragma once
// What a queued connection to or from a class could not carry: the parameter
// types of its own signals and slots (not those of its bases) that QMetaType
// does not know by the name the signature spells. Qt then refuses the queued
// call at run time with nothing but a warning, so a registration that misses
// a name shows here instead. Parameters taken by non-const reference are left
// out (no queued connection can carry those in any case), and so are Qt's own
// classes (named Q...), which Qt registers as its own classes need them.

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>

#include <initializer_list>
#include <string>
#include <vector>

// Each as "<class>::<signature>: <type>"; empty when every class's own
// signals and slots can be queued.
inline std::vector<std::string> unknownQueuedParameterTypes(std::initializer_list<const QMetaObject*> classes)
{
    std::vector<std::string> unknown;
    for (const QMetaObject* meta : classes) {
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal && method.methodType() != QMetaMethod::Slot)
                continue;
            for (const QByteArray& type : method.parameterTypes()) {
                if (type.endsWith('&') || type.startsWith('Q') ||
                    QMetaType::type(type.constData()) != QMetaType::UnknownType)
                    continue;
                unknown.push_back(std::string(meta->className()) + "::" + method.methodSignature().toStdString() +
                                  ": " + type.toStdString());
            }
        }
    }
    return unknown;
}

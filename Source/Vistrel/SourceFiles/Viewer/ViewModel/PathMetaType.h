#pragma once
// Folder paths travel in queued calls and signals: every unit that names the
// path's meta-type sees this one declaration of it.

#include <boost/filesystem/path.hpp>

#include <QMetaType>

Q_DECLARE_METATYPE(boost::filesystem::path)

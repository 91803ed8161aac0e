/*
 * Turns a failure of the engine's OBJ reader into an exception that can be shown to the user. The
 * reader's message is logged in full, then matched by its ending against a fixed list of known
 * texts, and the sentence found is translated and put into a format error naming the file. Nothing
 * is thrown here: the caller gets the exception by value and throws it.
 */
#include <Libraries/ViewerLibrary/Control/Controllers/ObjectFileErrors.h>

#include <base/Logging.h>

#include <QCoreApplication>

#include <string_view>

namespace Libraries::ViewerLibrary::Control::Controllers {

namespace {

// The translation context of the texts (the scene's object loader, which
// already names a file without objects).
const char* const kContext = "Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController";

// Case-sensitive suffix test: "mesh.cpp:10: Invalid vertex index" ends with "Invalid vertex
// index", while "invalid vertex index" does not.
bool endsWith(std::string_view text, std::string_view end)
{
    // The size comparison has to come first: for a text shorter than the ending the unsigned
    // subtraction would wrap around and substr would throw std::out_of_range.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The user's sentence for a reader text, by the text's end (the reader puts
// its source location in front); the general one for texts not known here.
const char* userText(std::string_view reader)
{
    // QT_TRANSLATE_NOOP only marks the literal for Qt's extraction tool and yields it
    // untranslated; objectFileError looks it up later. The context is spelled out here because the
    // tool reads literals, and it must stay equal to kContext or the lookup finds no translation.
    if (endsWith(reader, "Invalid vertex index"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "an index points past the vertices");
    if (endsWith(reader, "Invalid texcoord index"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "an index points past the texture coordinates");
    if (endsWith(reader, "Invalid normal index"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "an index points past the normals");
    if (endsWith(reader, "Vertex not finite"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "a vertex is not a finite number");
    if (endsWith(reader, "Normal not finite"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "a normal is not a finite number");
    if (endsWith(reader, "Texcoord not finite"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "a texture coordinate is not a finite number");
    // Same context and sentence as loadFile uses for an empty result, so both cases share one
    // translation.
    if (endsWith(reader, "TriMesh is empty"))
        return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                                 "no object");
    return QT_TRANSLATE_NOOP("Libraries::ViewerLibrary::Control::Controllers::LoadObjectsController",
                             "its content cannot be read as an object");
}

} // namespace

Basics::Exceptions::FileFormatException objectFileError(const std::wstring& file, const std::exception& readerError)
{
    BASE_LOG(base::logging::defaultLogger(), base::logging::SeverityLevel::warning)
        << "OBJ file " << QString::fromStdWString(file).toStdString() << ": " << readerError.what();
    return Basics::Exceptions::FileFormatException(
        file, QCoreApplication::translate(kContext, userText(readerError.what())).toStdWString());
}

} // namespace Libraries::ViewerLibrary::Control::Controllers

/*
 * Calls the reader it is given and turns two of its exceptions into one that carries the path.
 */
#include "ImageBudget.h"

#include <Libraries/Basics/Exceptions/FilesystemException.h>

#include <LUMERIX/utils/ImageFileScreen.h>

#include <new>

namespace Libraries::Basics::Images {

void readWithinPixelBudget(const std::wstring& path, const std::function<void()>& read)
{
    using Exceptions::FilesystemException;
    using Exceptions::FilesystemExceptionCode;
    try {
        read();
    } catch (const LUMERIX::utils::ImageBeyondPixelBudget&) {
        throw FilesystemException(FilesystemExceptionCode::FileTooLarge, path);
    } catch (const std::bad_alloc&) {
        // Running out of memory gets the same code as a refusal by budget, so the user reads one
        // reason for both.
        throw FilesystemException(FilesystemExceptionCode::FileTooLarge, path);
    }
}

} // namespace Libraries::Basics::Images

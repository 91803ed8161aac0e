#pragma once
// The language of the user interface, kept in the application's settings under
// "Language". The running program keeps the language it started with: a change
// takes effect when the application restarts.

#include <string>

namespace Libraries::View::Helpers {

// The stored language code (default: the system locale's name, such as
// "de_DE"), read once and kept until the process ends. GUI thread only.
std::wstring currentLanguage();
// Stores the code for the next start; currentLanguage() is unchanged.
void setCurrentLanguage(const std::wstring& language);

} // namespace Libraries::View::Helpers
